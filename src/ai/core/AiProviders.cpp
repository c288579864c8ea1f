/*
 * Holds the fixed table of chat providers and resolves each provider's host, chat model and
 * transcription model from preferences, falling back to the table's defaults. The lookups by
 * display name or id scan that table and hand out pointers into it, so callers may keep those
 * pointers for the life of the program. Every getter goes through storedOr, so it still answers
 * when no preference store is registered. aiProviderBaseAddress is the gate that turns a host
 * setting into a usable base address.
 */
#include "ai/core/AiProviders.h"

#include "platform/core/PreferenceSchema.h"
#include "platform/core/Services.h"

#include <QHostAddress>
#include <QUrl>

#include <stdexcept>

// The table is a function-local static built once on first call; the pointers returned by
// aiProviderByName and aiProviderById point into it and stay valid.
const QList<AiProviderInfo>& aiProviderTable()
{
    // Models: the providers retire models regularly; each default is the
    // provider's documented cheap, fast model where it names one (checked
    // 2026-12-16). OpenAI's gpt-4o shuts down on 2027-01-14; gpt-6-luna is its
    // documented replacement. A model stored by the user is kept.
    static const QList<AiProviderInfo> table = {
        {QStringLiteral("Gemini"), QStringLiteral("gemini"),
         QStringLiteral("https://generativelanguage.googleapis.com"), QStringLiteral("gemini-3.5-flash-lite")},
        {QStringLiteral("OpenAI (GPT-4)"), QStringLiteral("openai"), QStringLiteral("https://api.openai.com"),
         QStringLiteral("gpt-6-luna")},
        {QStringLiteral("DeepSeek"), QStringLiteral("deepseek"), QStringLiteral("https://api.deepseek.com"),
         QStringLiteral("deepseek-flash")},
        {QStringLiteral("Claude AI"), QStringLiteral("claude"), QStringLiteral("https://api.anthropic.com"),
         QStringLiteral("claude-haiku-5-5")},
        {QStringLiteral("Groq"), QStringLiteral("groq"), QStringLiteral("https://api.groq.com"),
         QStringLiteral("openai/gpt-oss-20b")},
        {QStringLiteral("Grok"), QStringLiteral("grok"), QStringLiteral("https://api.x.ai"), QStringLiteral("grok-4.3")},
    };
    return table;
}

const AiProviderInfo* aiProviderByName(const QString& name)
{
    // Exact, case-sensitive comparison of the display name; the first match is returned, so
    // "gemini" finds nothing while "Gemini" does.
    for (const AiProviderInfo& p : aiProviderTable()) {
        if (p.name == name)
            return &p;
    }
    return nullptr;
}

const AiProviderInfo* aiProviderById(const QString& id)
{
    for (const AiProviderInfo& p : aiProviderTable()) {
        if (p.id == id)
            return &p;
    }
    return nullptr;
}

QString aiProviderName(const QString& id)
{
    const AiProviderInfo* info = aiProviderById(id);
    // An unknown id falls back to itself, e.g. "foo" gives "foo", so messages still show something
    // readable.
    return info ? info->name : id;
}

QString aiHostPreferenceKey(const AiProviderInfo& provider)
{
    return PreferenceSchema::name(PreferenceKey::AiHostOfProvider, provider.id);
}

QString aiModelPreferenceKey(const AiProviderInfo& provider)
{
    return PreferenceSchema::name(PreferenceKey::AiModelOfProvider, provider.id);
}

namespace {
// A stored value counts only when it is non-blank after trimming: "  x  " gives "x", while "   "
// or an absent key gives the fallback.
QString storedOr(const QString& key, const QString& fallback)
{
    try {
        // Only std::logic_error is caught here; any other exception from the store reaches the
        // caller.
        const std::optional<QString> v = Services::preferences().getString(key);
        if (v && !v->trimmed().isEmpty())
            return v->trimmed();
    } catch (const std::logic_error&) {
        // No preference store registered (command-line tools, some tests).
    }
    return fallback;
}
} // namespace

QString aiProviderHost(const AiProviderInfo& provider)
{
    return storedOr(aiHostPreferenceKey(provider), provider.defaultHost);
}

QString aiProviderModel(const AiProviderInfo& provider)
{
    return storedOr(aiModelPreferenceKey(provider), provider.defaultModel);
}

void setAiProviderModel(const AiProviderInfo& provider, const QString& model)
{
    // This call sits outside any try, so unlike the getters, whatever Services::preferences()
    // throws when no store is registered is not caught here.
    Preferences& prefs = Services::preferences();
    if (model.trimmed().isEmpty())
        prefs.remove(aiModelPreferenceKey(provider));
    else
        prefs.setString(aiModelPreferenceKey(provider), model.trimmed());
}

QString aiTranscriptionModelPreferenceKey(const AiProviderInfo& provider)
{
    return PreferenceSchema::name(PreferenceKey::AiTranscriptionModelOfProvider, provider.id);
}

QString defaultAiTranscriptionModel(const AiProviderInfo& provider)
{
    // whisper-1 shuts down on 2027-02-26; its documented replacement
    // (gpt-transcribe) does not return timed segments yet, and cues need them.
    if (provider.id == QLatin1String("groq"))
        return QStringLiteral("whisper-large-v3");
    return QStringLiteral("whisper-1");
}

QString aiTranscriptionModel(const AiProviderInfo& provider)
{
    return storedOr(aiTranscriptionModelPreferenceKey(provider), defaultAiTranscriptionModel(provider));
}

bool isLoopbackHost(const QString& host)
{
    // "localhost" matches in any case; other host names are not resolved, so a name such as
    // "myhost" is not loopback even if it points here.
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

std::optional<QString> aiProviderBaseAddress(const QString& hostSetting)
{
    QString text = hostSetting.trimmed();
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    const QUrl base(text, QUrl::StrictMode);
    // StrictMode rejects malformed encodings; the address must have a host and no query, fragment
    // or user info, so a credential written into the URL is refused.
    if (!base.isValid() || base.host().isEmpty() || base.hasQuery() || base.hasFragment() ||
        !base.userInfo().isEmpty())
        return std::nullopt;
    const QString scheme = base.scheme().toLower();
    if (scheme == QLatin1String("https") || (scheme == QLatin1String("http") && isLoopbackHost(base.host())))
        return base.toString(QUrl::FullyEncoded);
    return std::nullopt;
}
