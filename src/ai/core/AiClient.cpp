#include "ai/core/AiClient.h"

#include "ai/core/AiProviders.h"
#include "shell/core/HomeScreenState.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <exception>

namespace {

int g_requestTimeoutMs = 45000;

const QString kApiKeyMissing = QStringLiteral("API Key Missing");
const QString kAiFailed = QStringLiteral("AI Failed");

// Standard JSON string literal (the keys of the bodies must keep their order,
// so the bodies are written by hand rather than through QJsonObject).
QByteArray jsonString(const QString& text)
{
    QByteArray out;
    out.reserve(text.size() + 2);
    out.append('"');
    const QByteArray utf8 = text.toUtf8();
    for (const char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        default:
            if (u < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", u);
                out.append(buf);
            } else {
                out.append(c);
            }
        }
    }
    out.append('"');
    return out;
}

QByteArray userMessages(const QString& prompt)
{
    return QByteArrayLiteral("[{\"role\":\"user\",\"content\":") + jsonString(prompt) + QByteArrayLiteral("}]");
}

// A key that would break a header line (or hide one inside it) is refused.
bool keyIsSendable(const QString& key)
{
    for (const QChar c : key) {
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return false;
    }
    return true;
}


const QJsonValue step(const QJsonValue& v, const char* key)
{
    if (!v.isObject())
        return QJsonValue(QJsonValue::Undefined);
    return v.toObject().value(QLatin1String(key));
}

const QJsonValue first(const QJsonValue& v)
{
    if (!v.isArray() || v.toArray().isEmpty())
        return QJsonValue(QJsonValue::Undefined);
    return v.toArray().at(0);
}

} // namespace

std::optional<AiRequest> buildAiRequest(const QString& provider, const QString& apiKey, const QString& prompt)
{
    const AiProviderInfo* info = aiProviderByName(provider);
    if (!info || !keyIsSendable(apiKey))
        return std::nullopt;
    const std::optional<QString> base = aiProviderBaseAddress(aiProviderHost(*info));
    if (!base)
        return std::nullopt;
    const QString model = aiProviderModel(*info);
    const QByteArray modelJson = jsonString(model);
    const QByteArray key = apiKey.toUtf8();

    AiRequest request;
    request.headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
    QString address;
    if (info->id == QLatin1String("gemini")) {
        // The key travels in the query, percent-encoded so that no character of
        // it can end the parameter or add another; the model is one path segment.
        address = *base + QStringLiteral("/v1beta/models/") +
                  QString::fromLatin1(QUrl::toPercentEncoding(model)) + QStringLiteral(":generateContent?key=") +
                  QString::fromLatin1(QUrl::toPercentEncoding(apiKey));
        request.body = QByteArrayLiteral("{\"contents\":[{\"parts\":[{\"text\":") + jsonString(prompt) +
                       QByteArrayLiteral("}]}]}");
    } else if (info->id == QLatin1String("claude")) {
        address = *base + QStringLiteral("/v1/messages");
        request.headers.append({QByteArrayLiteral("x-api-key"), key});
        request.headers.append({QByteArrayLiteral("anthropic-version"), QByteArrayLiteral("2023-06-01")});
        request.body = QByteArrayLiteral("{\"model\":") + modelJson + QByteArrayLiteral(",\"max_tokens\":2048,\"messages\":") +
                       userMessages(prompt) + QByteArrayLiteral("}");
    } else {
        QString path;
        if (info->id == QLatin1String("openai") || info->id == QLatin1String("grok"))
            path = QStringLiteral("/v1/chat/completions");
        else if (info->id == QLatin1String("deepseek"))
            path = QStringLiteral("/chat/completions");
        else
            path = QStringLiteral("/openai/v1/chat/completions");
        address = *base + path;
        request.headers.append({QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + key});
        request.body = QByteArrayLiteral("{\"model\":") + modelJson + QByteArrayLiteral(",\"messages\":") +
                       userMessages(prompt) + QByteArrayLiteral("}");
    }
    request.url = QUrl(address, QUrl::StrictMode);
    if (!request.url.isValid())
        return std::nullopt;
    return request;
}

std::optional<QString> readAiAnswer(const QString& provider, const QJsonValue& answer)
{
    const AiProviderInfo* info = aiProviderByName(provider);
    if (!info)
        return std::nullopt;
    QJsonValue text;
    if (info->id == QLatin1String("gemini"))
        text = step(first(step(step(first(step(answer, "candidates")), "content"), "parts")), "text");
    else if (info->id == QLatin1String("claude"))
        text = step(first(step(answer, "content")), "text");
    else
        text = step(step(first(step(answer, "choices")), "message"), "content");
    if (!text.isString())
        return std::nullopt;
    return text.toString();
}

QString maskApiKey(QString text, const QString& apiKey)
{
    if (apiKey.trimmed().isEmpty())
        return text;
    const QString mask = QStringLiteral("[api key]");
    text.replace(apiKey, mask);
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(apiKey));
    if (encoded != apiKey)
        text.replace(encoded, mask);
    return text;
}

AiClient::AiClient(HomeScreenState& state) : _state(&state) {}

QCoro::Task<QString> AiClient::_callAIWithPrompt(const QString& prompt) const
{
    // Provider and key are taken once, now; changing them in the drawer while
    // the request is in flight only affects later calls.
    const QString provider = _state ? _state->selectedAi : QString();
    const QString key = _state ? _state->apiKeyController : QString();
    return callProvider(provider, key, prompt);
}

QCoro::Task<QString> AiClient::callProvider(QString provider, QString apiKey, QString prompt)
{
    if (apiKey.isEmpty())
        co_return kApiKeyMissing;
    try {
        const std::optional<AiRequest> request = buildAiRequest(provider, apiKey, prompt);
        if (!request)
            co_return kAiFailed;
        const HttpResponse response =
            co_await Services::http().postJson(request->url, request->headers, request->body, g_requestTimeoutMs);
        if (response.timedOut || response.status <= 0)
            co_return kAiFailed;
        // The body is decoded before the status is looked at: an error page
        // that is not JSON is a failure, not an "Error: " reply. Wrapping it in
        // an array lets a bare JSON value through as well.
        QJsonParseError parseError{};
        const QJsonDocument doc = QJsonDocument::fromJson("[" + response.body + "]", &parseError);
        if (parseError.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
            co_return kAiFailed;
        if (response.status != 200)
            co_return QStringLiteral("Error: ") + QString::number(response.status);
        const std::optional<QString> text = readAiAnswer(provider, doc.array().at(0));
        if (!text)
            co_return kAiFailed;
        co_return text->trimmed();
    } catch (const std::exception&) {
        co_return kAiFailed;
    } catch (...) {
        co_return kAiFailed;
    }
}

bool AiClient::_looksLikeAIError(const QString& reply)
{
    const QString r = reply.trimmed().toLower();
    return r.isEmpty() || r == QLatin1String("ai failed") || r.startsWith(QLatin1String("error:")) ||
           r.contains(QLatin1String("api key missing"));
}

int AiClient::requestTimeoutMs()
{
    return g_requestTimeoutMs;
}

void AiClient::setRequestTimeoutMs(int ms)
{
    g_requestTimeoutMs = ms;
}
