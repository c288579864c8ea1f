/*
 * Turns an AiReply's failure kind into a sentence for the user, sorts failures into permanent and
 * retryable, and reads retry delays from a Retry-After header or a RetryInfo entry in an error
 * body. The same message templates are compiled into whole-string patterns, so isAiFailureMessage
 * can tell when a string handed back as an answer is really one of these failure sentences.
 * withoutThinkBlocks strips reasoning sections from answer text. A new template is recognised only
 * if it is also added to the list in messagePatterns().
 */
#include "ai/core/AiReply.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

// %1 is the provider, %2 the status or seconds, %3 the detail.
const char* const kNoKey = "Enter the API key for %1 in Settings.";
const char* const kUnusableSetup = "%1 cannot be called: %3";
const char* const kKeyRefused = "%1 refused the API key (HTTP %2). Check the key in Settings.";
const char* const kRateLimitedWait = "%1 is limiting requests (HTTP 429). Try again in %2 seconds.";
const char* const kRateLimited = "%1 is limiting requests (HTTP 429). Try again later.";
const char* const kServiceFailed = "%1 failed on its side (HTTP %2). Try again later.";
const char* const kRejected = "%1 rejected the request (HTTP %2): %3";
const char* const kRedirected =
    "%1 redirected the request elsewhere (HTTP %2); it was not followed, so the key was not sent there.";
const char* const kTimedOut = "%1 did not answer in time.";
const char* const kNoConnection = "Cannot reach %1: %3. Check the internet connection.";
const char* const kNotApi =
    "The answer did not come from the %1 API (HTTP %2); a proxy or captive portal may be in the way.";
const char* const kRefused = "%1 declined to translate this text.";
const char* const kEmpty = "%1 returned no text.";
const char* const kEmptyWhy = "%1 returned no text: %3.";
const char* const kIncomplete = "%1 did not answer for every cue: %3.";
const char* const kSpendLimit =
    "%1 stopped the request: the account's spending limit or quota is used up (HTTP %2). Raise it in the provider's console or wait for it to reset.";

// Placeholders are replaced in the order %1, %2, %3, and a blank value gets a default. Example:
// provider "Groq" with status 401 through kKeyRefused gives "Groq refused the API key (HTTP 401).
// Check the key in Settings."; an empty provider reads "The AI service".
QString fill(const char* tpl, const AiReply& r, const QString& second = {})
{
    QString out = QString::fromLatin1(tpl);
    out.replace(QLatin1String("%1"), r.provider.isEmpty() ? QStringLiteral("The AI service") : r.provider);
    out.replace(QLatin1String("%2"), second.isEmpty() ? QString::number(r.status) : second);
    out.replace(QLatin1String("%3"), r.detail.isEmpty() ? QStringLiteral("no details") : r.detail);
    return out;
}

const QList<QRegularExpression>& messagePatterns()
{
    // Built once on first use. escape() also escapes the percent sign, so each slot is escaped the
    // same way before it is swapped for ".*". kTimedOut, for instance, becomes "^.* did not answer
    // in time\.$".
    static const QList<QRegularExpression> patterns = [] {
        QList<QRegularExpression> list;
        for (const char* tpl : {kNoKey, kUnusableSetup, kKeyRefused, kRateLimitedWait, kRateLimited, kServiceFailed,
                                kRejected, kRedirected, kTimedOut, kNoConnection, kNotApi, kRefused, kEmpty, kEmptyWhy,
                                kIncomplete, kSpendLimit}) {
            QString pattern = QRegularExpression::escape(QString::fromLatin1(tpl));
            for (const char* slot : {"%1", "%2", "%3"})
                pattern.replace(QRegularExpression::escape(QString::fromLatin1(slot)), QStringLiteral(".*"));
            // The ^ and $ anchors force a whole-string match. DotMatchesEverythingOption lets a
            // detail that spans several lines still fill a slot.
            list << QRegularExpression(QStringLiteral("^") + pattern + QStringLiteral("$"),
                                       QRegularExpression::DotMatchesEverythingOption);
        }
        return list;
    }();
    return patterns;
}

} // namespace

QString AiReply::message() const
{
    switch (failure) {
    case AiFailure::none: return {};
    case AiFailure::noKey: return fill(kNoKey, *this);
    case AiFailure::unusableSetup: return fill(kUnusableSetup, *this);
    case AiFailure::keyRefused: return fill(kKeyRefused, *this);
    case AiFailure::rateLimited:
        // A delay of 0 is still shown, as "Try again in 0 seconds"; only -1 selects the wording
        // without a wait.
        return retryAfterSeconds >= 0 ? fill(kRateLimitedWait, *this, QString::number(retryAfterSeconds))
                                      : fill(kRateLimited, *this);
    case AiFailure::serviceFailed: return fill(kServiceFailed, *this);
    case AiFailure::requestRejected: return fill(kRejected, *this);
    case AiFailure::redirected: return fill(kRedirected, *this);
    case AiFailure::timedOut: return fill(kTimedOut, *this);
    case AiFailure::noConnection: return fill(kNoConnection, *this);
    case AiFailure::notApiAnswer: return fill(kNotApi, *this);
    case AiFailure::refused: return fill(kRefused, *this);
    // The wording with a reason is chosen only when a detail is present.
    case AiFailure::emptyAnswer: return fill(detail.isEmpty() ? kEmpty : kEmptyWhy, *this);
    case AiFailure::incompleteAnswer: return fill(kIncomplete, *this);
    case AiFailure::spendLimit: return fill(kSpendLimit, *this);
    }
    // Reached only for a value outside the enum, which yields an empty message.
    return {};
}

bool AiReply::isPermanent() const
{
    // Exactly these four kinds are permanent. isRetryable excludes them and refused, so it is true
    // for none as well.
    return failure == AiFailure::noKey || failure == AiFailure::keyRefused || failure == AiFailure::unusableSetup ||
           failure == AiFailure::spendLimit;
}

bool AiReply::isRetryable() const
{
    return !isPermanent() && failure != AiFailure::refused;
}

int retryInfoSeconds(const QByteArray& body)
{
    // A body that is not JSON, or that lacks error.details, gives an empty array and so -1.
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    const QJsonArray details = doc.object().value(QLatin1String("error")).toObject().value(QLatin1String("details")).toArray();
    for (const QJsonValue& entry : details) {
        const QJsonObject o = entry.toObject();
        // Only the first RetryInfo entry is read; later ones are ignored.
        if (!o.value(QLatin1String("@type")).toString().endsWith(QLatin1String("google.rpc.RetryInfo")))
            continue;
        QString delay = o.value(QLatin1String("retryDelay")).toString().trimmed();
        if (!delay.endsWith(QLatin1Char('s')))
            return -1;
        delay.chop(1);
        bool ok = false;
        const double seconds = delay.toDouble(&ok);
        if (!ok || seconds < 0)
            return -1;
        // Fractions round up and the result is capped at a day: "12.5s" gives 13, and "100000s"
        // gives 86400.
        return int(std::min(std::ceil(seconds), 24.0 * 3600));
    }
    return -1;
}

// Keeps the text outside each <think>/<thinking> pair, matching tags in any case. The opening and
// closing patterns are independent, so "<think>" may be closed by "</thinking>". Examples:
// "a<think>x</think>b" gives "ab"; an unclosed "a<think>x" gives "a", because everything from the
// opening tag onward is dropped.
QString withoutThinkBlocks(const QString& text)
{
    static const QRegularExpression open(QStringLiteral("<think(ing)?>"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression close(QStringLiteral("</think(ing)?>"), QRegularExpression::CaseInsensitiveOption);
    QString out;
    qsizetype at = 0;
    for (;;) {
        const QRegularExpressionMatch o = open.match(text, at);
        if (!o.hasMatch()) {
            out += text.mid(at);
            break;
        }
        out += text.mid(at, o.capturedStart() - at);
        const QRegularExpressionMatch c = close.match(text, o.capturedEnd());
        if (!c.hasMatch())
            break;
        at = c.capturedEnd();
    }
    // A lone closing tag: what stands before it was reasoning whose opening tag
    // the provider left out.
    const QRegularExpressionMatch stray = close.match(out);
    if (stray.hasMatch())
        out = out.mid(stray.capturedEnd());
    return out;
}

int retryAfterSeconds(const HttpResponse& response)
{
    // Header names compare case-insensitively, and the first Retry-After header decides the
    // result.
    for (const auto& [name, value] : response.headers) {
        if (name.compare("Retry-After", Qt::CaseInsensitive) != 0)
            continue;
        const QByteArray text = value.trimmed();
        bool number = false;
        const qint64 seconds = text.toLongLong(&number);
        // Integer seconds are capped at a day, and a negative value gives -1.
        if (number)
            return seconds < 0 ? -1 : int(std::min<qint64>(seconds, 24 * 3600));
        const QDateTime at = QDateTime::fromString(QString::fromLatin1(text), Qt::RFC2822Date);
        if (at.isValid())
            return int(std::clamp<qint64>(QDateTime::currentDateTimeUtc().secsTo(at), 0, 24 * 3600));
        return -1;
    }
    return -1;
}

QString missingKeyMessage(const QString& provider)
{
    // Built through message() so the wording matches kNoKey and is recognised by
    // isAiFailureMessage.
    AiReply reply;
    reply.failure = AiFailure::noKey;
    reply.provider = provider;
    return reply.message();
}

bool isAiFailureMessage(const QString& text)
{
    const QString t = text.trimmed();
    const QString lower = t.toLower();
    // Checked in lower case: the exact text "ai failed", an "error:" prefix, or "api key missing"
    // anywhere.
    if (lower == QLatin1String("ai failed") || lower.startsWith(QLatin1String("error:")) ||
        lower.contains(QLatin1String("api key missing")))
        return true;
    // Each slot stands for any text, so any string shaped like a template matches. "Groq returned
    // no text." and an answer that simply reads "It returned no text." are both treated as
    // failures.
    for (const QRegularExpression& pattern : messagePatterns()) {
        if (pattern.match(t).hasMatch())
            return true;
    }
    return false;
}
