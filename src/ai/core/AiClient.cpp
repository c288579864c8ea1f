#include "ai/core/AiClient.h"

#include "ai/core/AiProviders.h"
#include "ai/core/AiParts.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cstdio>
#include <exception>

namespace {

int g_requestTimeoutMs = 45000;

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


// Output room for a batch of 20 lines plus whatever thinking the model still
// does: Claude counts thinking inside max_tokens.
constexpr int kClaudeMaxTokens = 16000;

bool has(const QString& model, const char* part)
{
    return model.contains(QLatin1String(part), Qt::CaseInsensitive);
}

// Reasoning turned down or off where the API allows it, so a batch fits the
// time-out. Each fragment starts with a comma and goes after "messages".
QByteArray claudeReasoning(const QString& model)
{
    // Models whose thinking is always on refuse "disabled"; they take a low effort.
    if (has(model, "fable") || has(model, "mythos") || has(model, "opus-5"))
        return QByteArrayLiteral(",\"output_config\":{\"effort\":\"low\"}");
    return QByteArrayLiteral(",\"thinking\":{\"type\":\"disabled\"}");
}

QByteArray geminiReasoning(const QString& model)
{
    if (model.startsWith(QLatin1String("gemini-2")))
        return has(model, "flash") ? QByteArrayLiteral(",\"generationConfig\":{\"thinkingConfig\":{\"thinkingBudget\":0}}")
                                   : QByteArray();
    // Gemini 3 and later: levels; Pro models know only low and high.
    return has(model, "flash") ? QByteArrayLiteral(",\"generationConfig\":{\"thinkingConfig\":{\"thinkingLevel\":\"minimal\"}}")
                               : QByteArrayLiteral(",\"generationConfig\":{\"thinkingConfig\":{\"thinkingLevel\":\"low\"}}");
}

QByteArray chatReasoning(const QString& providerId, const QString& model)
{
    if (providerId == QLatin1String("deepseek"))
        return QByteArrayLiteral(",\"thinking\":{\"type\":\"disabled\"}");
    if (providerId == QLatin1String("groq")) {
        if (has(model, "gpt-oss"))
            return QByteArrayLiteral(",\"reasoning_effort\":\"low\",\"include_reasoning\":false");
        if (has(model, "qwen3"))
            return QByteArrayLiteral(",\"reasoning_effort\":\"none\"");
        return {};
    }
    if (providerId == QLatin1String("openai")) {
        if (model.startsWith(QLatin1String("gpt-6")))
            return QByteArrayLiteral(",\"reasoning_effort\":\"none\"");
        if (model.startsWith(QLatin1String("gpt-5")) || QRegularExpression(QStringLiteral("^o\\d")).match(model).hasMatch())
            return QByteArrayLiteral(",\"reasoning_effort\":\"low\"");
    }
    return {};
}

QJsonValue step(const QJsonValue& v, const char* key)
{
    if (!v.isObject())
        return QJsonValue(QJsonValue::Undefined);
    return v.toObject().value(QLatin1String(key));
}

QJsonValue first(const QJsonValue& v)
{
    if (!v.isArray() || v.toArray().isEmpty())
        return QJsonValue(QJsonValue::Undefined);
    return v.toArray().at(0);
}

AiReply failed(const QString& provider, AiFailure failure, const QString& detail = {})
{
    AiReply reply;
    reply.failure = failure;
    reply.provider = aiProviderName(provider);
    reply.detail = detail;
    return reply;
}

AiReply answered(const QString& provider, const QString& text, AiFailure whenEmpty, const QString& detail)
{
    if (text.trimmed().isEmpty())
        return failed(provider, whenEmpty, detail);
    AiReply reply;
    reply.provider = aiProviderName(provider);
    reply.text = text.trimmed();
    return reply;
}

// Claude: the text of every text block; thinking and redacted thinking blocks
// are skipped whatever their position.
AiReply readClaude(const QString& provider, const QJsonValue& answer)
{
    const QJsonValue content = step(answer, "content");
    if (!content.isArray())
        return failed(provider, AiFailure::notApiAnswer);
    QString text;
    for (const QJsonValue& block : content.toArray()) {
        if (step(block, "type").toString() == QLatin1String("text") && step(block, "text").isString())
            text += step(block, "text").toString();
    }
    const QString stop = step(answer, "stop_reason").toString();
    if (stop == QLatin1String("refusal") && text.trimmed().isEmpty())
        return failed(provider, AiFailure::refused);
    return answered(provider, text, AiFailure::emptyAnswer,
                    stop == QLatin1String("max_tokens") ? QStringLiteral("the answer was cut short") : QString());
}

// Gemini: the text of every part of the first candidate that is not a thought.
AiReply readGemini(const QString& provider, const QJsonValue& answer)
{
    static const QStringList blocked = {QStringLiteral("SAFETY"), QStringLiteral("PROHIBITED_CONTENT"),
                                        QStringLiteral("BLOCKLIST"), QStringLiteral("SPII"),
                                        QStringLiteral("RECITATION")};
    const QJsonValue candidates = step(answer, "candidates");
    if (!candidates.isArray() || candidates.toArray().isEmpty()) {
        if (step(step(answer, "promptFeedback"), "blockReason").isString())
            return failed(provider, AiFailure::refused);
        return failed(provider, answer.isObject() && candidates.isArray() ? AiFailure::emptyAnswer
                                                                          : AiFailure::notApiAnswer);
    }
    const QJsonValue candidate = first(candidates);
    QString text;
    for (const QJsonValue& part : step(step(candidate, "content"), "parts").toArray()) {
        if (step(part, "thought").toBool(false) || !step(part, "text").isString())
            continue;
        text += step(part, "text").toString();
    }
    const QString finish = step(candidate, "finishReason").toString();
    if (text.trimmed().isEmpty() && blocked.contains(finish))
        return failed(provider, AiFailure::refused);
    return answered(provider, text, AiFailure::emptyAnswer,
                    finish == QLatin1String("MAX_TOKENS") ? QStringLiteral("the answer was cut short") : QString());
}

// OpenAI-style: message.content only; reasoning, reasoning_content and the
// like are never read.
AiReply readChat(const QString& provider, const QJsonValue& answer)
{
    const QJsonValue choices = step(answer, "choices");
    if (!choices.isArray())
        return failed(provider, AiFailure::notApiAnswer);
    const QJsonValue choice = first(choices);
    const QJsonValue message = step(choice, "message");
    const QJsonValue content = step(message, "content");
    const bool refusal = step(message, "refusal").isString() ||
                         step(choice, "finish_reason").toString() == QLatin1String("content_filter");
    const QString text = content.isString() ? content.toString() : QString();
    if (refusal && text.trimmed().isEmpty())
        return failed(provider, AiFailure::refused);
    return answered(provider, text, AiFailure::emptyAnswer,
                    step(choice, "finish_reason").toString() == QLatin1String("length")
                        ? QStringLiteral("the answer was cut short")
                        : QString());
}

// The service's own error text ({"error":{"message":…}} for all six), short.
QString errorDetail(const QJsonValue& body)
{
    QJsonValue message = step(step(body, "error"), "message");
    if (!message.isString())
        message = step(body, "message");
    return message.toString().simplified().left(200);
}

} // namespace

std::optional<AiRequest> buildAiRequest(const QString& provider, const QString& apiKey, const QString& prompt)
{
    const AiProviderInfo* info = aiProviderById(provider);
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
                       QByteArrayLiteral("}]}]") + geminiReasoning(model) + QByteArrayLiteral("}");
    } else if (info->id == QLatin1String("claude")) {
        address = *base + QStringLiteral("/v1/messages");
        request.headers.append({QByteArrayLiteral("x-api-key"), key});
        request.headers.append({QByteArrayLiteral("anthropic-version"), QByteArrayLiteral("2023-06-01")});
        request.body = QByteArrayLiteral("{\"model\":") + modelJson + QByteArrayLiteral(",\"max_tokens\":") +
                       QByteArray::number(kClaudeMaxTokens) + QByteArrayLiteral(",\"messages\":") +
                       userMessages(prompt) + claudeReasoning(model) + QByteArrayLiteral("}");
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
                       userMessages(prompt) + chatReasoning(info->id, model) + QByteArrayLiteral("}");
    }
    request.url = QUrl(address, QUrl::StrictMode);
    if (!request.url.isValid())
        return std::nullopt;
    return request;
}

AiReply readAiAnswer(const QString& provider, const QJsonValue& answer)
{
    const AiProviderInfo* info = aiProviderById(provider);
    if (!info)
        return failed(provider, AiFailure::unusableSetup, QStringLiteral("unknown provider"));
    if (info->id == QLatin1String("gemini"))
        return readGemini(provider, answer);
    if (info->id == QLatin1String("claude"))
        return readClaude(provider, answer);
    return readChat(provider, answer);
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

namespace {

AiReply classify(const QString& provider, const QString& apiKey, const HttpResponse& response)
{
    if (response.timedOut)
        return failed(provider, AiFailure::timedOut);
    if (response.status <= 0)
        return failed(provider, AiFailure::noConnection, maskApiKey(response.error, apiKey));

    // Wrapped in an array so that a bare JSON value decodes as well.
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson("[" + response.body + "]", &parseError);
    const bool json = parseError.error == QJsonParseError::NoError && doc.isArray() && doc.array().size() == 1 &&
                      doc.array().at(0).isObject();
    const QJsonValue body = json ? doc.array().at(0) : QJsonValue();
    const int status = response.status;
    AiReply reply;
    if (status >= 300 && status < 400) {
        reply = failed(provider, AiFailure::redirected);
    } else if (status == 401 || status == 403) {
        reply = failed(provider, AiFailure::keyRefused);
    } else if (status == 429) {
        reply = failed(provider, AiFailure::rateLimited);
        reply.retryAfterSeconds = retryAfterSeconds(response);
    } else if (status >= 500) {
        reply = failed(provider, AiFailure::serviceFailed);
    } else if (!json) {
        reply = failed(provider, AiFailure::notApiAnswer);
    } else if (status != 200) {
        reply = failed(provider, AiFailure::requestRejected, maskApiKey(errorDetail(body), apiKey));
    } else {
        reply = readAiAnswer(provider, body);
    }
    reply.status = status;
    return reply;
}

} // namespace

AiClient::AiClient(AiParts state) : _state(std::move(state)) {}

QCoro::Task<QString> AiClient::callAIWithPrompt(const QString& prompt) const
{
    // Provider and key are taken once, now; changing them in the drawer while
    // the request is in flight only affects later calls.
    const QString provider = _state.ai ? _state.ai->provider() : QString();
    const QString key = _state.ai ? _state.ai->apiKey() : QString();
    return callProvider(provider, key, prompt);
}

QCoro::Task<QString> AiClient::callProvider(QString provider, QString apiKey, QString prompt)
{
    const AiReply reply = co_await request(std::move(provider), std::move(apiKey), std::move(prompt));
    co_return reply.ok() ? reply.text : reply.message();
}

QCoro::Task<AiReply> AiClient::request(QString provider, QString apiKey, QString prompt)
{
    if (apiKey.isEmpty())
        co_return failed(provider, AiFailure::noKey);
    try {
        if (!aiProviderById(provider))
            co_return failed(provider, AiFailure::unusableSetup, QStringLiteral("it is not a known provider"));
        const std::optional<AiRequest> built = buildAiRequest(provider, apiKey, prompt);
        if (!built)
            co_return failed(provider, AiFailure::unusableSetup,
                             QStringLiteral("the API key holds characters that cannot be sent, or the host setting "
                                            "is not a usable address"));
        const HttpResponse response =
            co_await Services::http().postJson(built->url, built->headers, built->body, g_requestTimeoutMs);
        co_return classify(provider, apiKey, response);
    } catch (const std::exception& e) {
        co_return failed(provider, AiFailure::noConnection, maskApiKey(QString::fromUtf8(e.what()), apiKey));
    } catch (...) {
        co_return failed(provider, AiFailure::noConnection);
    }
}

bool AiClient::looksLikeAIError(const QString& reply)
{
    return reply.trimmed().isEmpty() || isAiFailureMessage(reply);
}

int AiClient::requestTimeoutMs()
{
    return g_requestTimeoutMs;
}

void AiClient::setRequestTimeoutMs(int ms)
{
    g_requestTimeoutMs = ms;
}
