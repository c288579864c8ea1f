/*
 * Turns a prompt into a provider-specific HTTP request, sends it, and maps the response to an
 * AiReply. buildAiRequest chooses the address, the auth header and a hand-written JSON body for
 * one of three API families: "gemini", "claude" and the OpenAI-style chat endpoint used by every
 * other provider. The body includes reasoning settings and, for cue lists, a JSON schema.
 * request() posts the body through Services::http with the shared time-out, and classify() sorts
 * the status and body into failure kinds before readAiAnswer extracts text and token counts per
 * family. Error details pass through maskApiKey, so the key never appears in a message.
 */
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

// Shared by every AiClient, in milliseconds, and read at each request; setRequestTimeoutMs changes
// it for later calls.
int g_requestTimeoutMs = 45000;

// Standard JSON string literal (the keys of the bodies must keep their order,
// so the bodies are written by hand rather than through QJsonObject).
QByteArray jsonString(const QString& text)
{
    QByteArray out;
    // Two extra bytes for the quotes; escapes can grow the buffer beyond this.
    out.reserve(text.size() + 2);
    out.append('"');
    const QByteArray utf8 = text.toUtf8();
    // Works on UTF-8 bytes: bytes at or above 0x80 are copied unchanged, so multibyte characters
    // stay intact inside the literal.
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
    // For the prompt Hi "x" this yields [{"role":"user","content":"Hi \"x\""}].
    return QByteArrayLiteral("[{\"role\":\"user\",\"content\":") + jsonString(prompt) + QByteArrayLiteral("}]");
}

// A key that would break a header line (or hide one inside it) is refused.
bool keyIsSendable(const QString& key)
{
    for (const QChar c : key) {
        // Other_Control covers CR, LF and the other C0 and C1 controls; the two Unicode separators
        // are refused as well.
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
    // Case-insensitive substring test on the model name.
    return model.contains(QLatin1String(part), Qt::CaseInsensitive);
}

// The cue list every structured answer follows. Strict schemas need every
// property listed as required and no others allowed.
const QByteArray kCueSchema = QByteArrayLiteral(
    "{\"type\":\"object\",\"properties\":{\"translations\":{\"type\":\"array\",\"items\":{\"type\":\"object\","
    "\"properties\":{\"id\":{\"type\":\"integer\"},\"text\":{\"type\":\"string\"}},\"required\":[\"id\",\"text\"],"
    "\"additionalProperties\":false}}},\"required\":[\"translations\"],\"additionalProperties\":false}");

// Gemini's response schema is an OpenAPI subset without additionalProperties.
QByteArray geminiCueSchema()
{
    return QByteArrayLiteral(
        "{\"type\":\"OBJECT\",\"properties\":{\"translations\":{\"type\":\"ARRAY\",\"items\":{\"type\":\"OBJECT\","
        "\"properties\":{\"id\":{\"type\":\"INTEGER\"},\"text\":{\"type\":\"STRING\"}},\"required\":[\"id\",\"text\"]}}},"
        "\"required\":[\"translations\"]}");
}

QByteArray claudeOutputConfig(bool lowEffort, AiAnswerShape shape)
{
    // With lowEffort and a cue list the result is
    // ,"output_config":{"effort":"low","format":{...}}; with neither the fragment is empty and
    // nothing is added.
    QByteArrayList parts;
    if (lowEffort)
        parts << QByteArrayLiteral("\"effort\":\"low\"");
    if (shape == AiAnswerShape::CueList)
        parts << QByteArrayLiteral("\"format\":{\"type\":\"json_schema\",\"schema\":") + kCueSchema + "}";
    if (parts.isEmpty())
        return {};
    return QByteArrayLiteral(",\"output_config\":{") + parts.join(',') + QByteArrayLiteral("}");
}

// OpenAI-style response_format: a strict JSON schema where the provider
// documents one, plain JSON mode where it has only that.
QByteArray chatResponseFormat(const QString& providerId, const QString& model, AiAnswerShape shape)
{
    // Only cue-list answers request a format; plain text answers add nothing to the body.
    if (shape != AiAnswerShape::CueList)
        return {};
    const bool schema = providerId == QLatin1String("openai") || providerId == QLatin1String("grok") ||
                        (providerId == QLatin1String("groq") && has(model, "gpt-oss"));
    if (!schema)
        return QByteArrayLiteral(",\"response_format\":{\"type\":\"json_object\"}");
    return QByteArrayLiteral(",\"response_format\":{\"type\":\"json_schema\",\"json_schema\":{\"name\":\"cue_translations\","
                             "\"strict\":true,\"schema\":") +
           kCueSchema + QByteArrayLiteral("}}");
}

// Reasoning turned down or off where the API allows it, so a batch fits the
// time-out. Each fragment starts with a comma and goes after "messages".

QByteArray claudeReasoning(const QString& model, AiAnswerShape shape)
{
    // Models whose thinking is always on refuse "disabled"; they take a low effort.
    if (has(model, "fable") || has(model, "mythos") || has(model, "opus-5"))
        return claudeOutputConfig(true, shape);
    // Sonnet 5.5 answers 400 to "disabled"; its lowest setting is "between_tools",
    // which without tools answers with text only.
    if (has(model, "sonnet-5-5"))
        return QByteArrayLiteral(",\"thinking\":{\"type\":\"between_tools\"}") + claudeOutputConfig(true, shape);
    // Every other model gets thinking disabled and, for cue lists, only the schema format.
    return QByteArrayLiteral(",\"thinking\":{\"type\":\"disabled\"}") + claudeOutputConfig(false, shape);
}

QByteArray geminiGenerationConfig(const QString& model, AiAnswerShape shape)
{
    QByteArray thinking;
    // A gemini-2 flash model gets a zero thinking budget and other gemini-2 models get no thinking
    // setting. So for a gemini-2 pro model asked for plain text, both parts are empty and no
    // generationConfig is written.
    if (model.startsWith(QLatin1String("gemini-2")))
        thinking = has(model, "flash") ? QByteArrayLiteral("\"thinkingConfig\":{\"thinkingBudget\":0}") : QByteArray();
    else  // Gemini 3 and later: levels; Pro models know only low and high.
        thinking = has(model, "flash") ? QByteArrayLiteral("\"thinkingConfig\":{\"thinkingLevel\":\"minimal\"}")
                                       : QByteArrayLiteral("\"thinkingConfig\":{\"thinkingLevel\":\"low\"}");
    QByteArrayList parts;
    if (shape == AiAnswerShape::CueList)
        parts << QByteArrayLiteral("\"responseMimeType\":\"application/json\",\"responseSchema\":") + geminiCueSchema();
    if (!thinking.isEmpty())
        parts << thinking;
    if (parts.isEmpty())
        return {};
    return QByteArrayLiteral(",\"generationConfig\":{") + parts.join(',') + QByteArrayLiteral("}");
}

QByteArray chatReasoning(const QString& providerId, const QString& model)
{
    // Each provider branch returns its own fragment, and providers not listed get none.
    if (providerId == QLatin1String("deepseek"))
        return QByteArrayLiteral(",\"thinking\":{\"type\":\"disabled\"}");
    if (providerId == QLatin1String("groq")) {
        if (has(model, "gpt-oss"))
            return QByteArrayLiteral(",\"reasoning_effort\":\"low\",\"include_reasoning\":false");
        if (has(model, "qwen3"))
            return QByteArrayLiteral(",\"reasoning_effort\":\"none\"");
        return {};
    }
    if (providerId == QLatin1String("grok")) {
        // Grok 4.3 documents "none" (no reasoning tokens); later models go no lower than "low".
        if (model.startsWith(QLatin1String("grok-4.3")))
            return QByteArrayLiteral(",\"reasoning_effort\":\"none\"");
        if (model.startsWith(QLatin1String("grok-4.")))
            return QByteArrayLiteral(",\"reasoning_effort\":\"low\"");
        return {};
    }
    if (providerId == QLatin1String("openai")) {
        if (model.startsWith(QLatin1String("gpt-6")))
            return QByteArrayLiteral(",\"reasoning_effort\":\"none\"");
        // The pattern matches model names that start with "o" followed by a digit.
        if (model.startsWith(QLatin1String("gpt-5")) || QRegularExpression(QStringLiteral("^o\\d")).match(model).hasMatch())
            return QByteArrayLiteral(",\"reasoning_effort\":\"low\"");
    }
    return {};
}

// Returns Undefined instead of failing, so chains like step(step(x, "usage"), "input_tokens") are
// harmless when a level is missing.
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

AiReply answered(const QString& provider, const QString& rawText, bool cutShort)
{
    // Think blocks are removed before trimming. An empty result becomes emptyAnswer, with a detail
    // only when the answer was cut short.
    const QString text = withoutThinkBlocks(rawText).trimmed();
    if (text.isEmpty()) {
        AiReply reply = failed(provider, AiFailure::emptyAnswer,
                               cutShort ? QStringLiteral("the answer was cut short") : QString());
        reply.cutShort = cutShort;
        return reply;
    }
    AiReply reply;
    reply.provider = aiProviderName(provider);
    reply.text = text;
    reply.cutShort = cutShort;
    return reply;
}

int tokenCount(const QJsonValue& v)
{
    // -1 marks a count that is missing or not a number.
    return v.isDouble() ? v.toInt() : -1;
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
    // A "max_tokens" stop marks the reply as cut short, while any text is still kept.
    const QString stop = step(answer, "stop_reason").toString();
    // Text before a refusal is a fragment, never a translation.
    AiReply reply = stop == QLatin1String("refusal") ? failed(provider, AiFailure::refused)
                                                    : answered(provider, text, stop == QLatin1String("max_tokens"));
    reply.inputTokens = tokenCount(step(step(answer, "usage"), "input_tokens"));
    reply.outputTokens = tokenCount(step(step(answer, "usage"), "output_tokens"));
    return reply;
}

// Gemini: the text of every part of the first candidate that is not a thought.
AiReply readGemini(const QString& provider, const QJsonValue& answer)
{
    static const QStringList blocked = {QStringLiteral("SAFETY"), QStringLiteral("PROHIBITED_CONTENT"),
                                        QStringLiteral("BLOCKLIST"), QStringLiteral("SPII"),
                                        QStringLiteral("RECITATION")};
    const QJsonValue candidates = step(answer, "candidates");
    // Without candidates, a blockReason means refusal and an empty array in an object means an
    // empty answer; any other shape is not an API answer.
    if (!candidates.isArray() || candidates.toArray().isEmpty()) {
        if (step(step(answer, "promptFeedback"), "blockReason").isString())
            return failed(provider, AiFailure::refused);
        return failed(provider, answer.isObject() && candidates.isArray() ? AiFailure::emptyAnswer
                                                                          : AiFailure::notApiAnswer);
    }
    const QJsonValue candidate = first(candidates);
    QString text;
    for (const QJsonValue& part : step(step(candidate, "content"), "parts").toArray()) {
        // Parts flagged as thoughts and parts without string text are skipped.
        if (step(part, "thought").toBool(false) || !step(part, "text").isString())
            continue;
        text += step(part, "text").toString();
    }
    const QString finish = step(candidate, "finishReason").toString();
    AiReply reply = blocked.contains(finish) ? failed(provider, AiFailure::refused)
                                             : answered(provider, text, finish == QLatin1String("MAX_TOKENS"));
    reply.inputTokens = tokenCount(step(step(answer, "usageMetadata"), "promptTokenCount"));
    reply.outputTokens = tokenCount(step(step(answer, "usageMetadata"), "candidatesTokenCount"));
    return reply;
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
    // Either an explicit refusal field or a content_filter finish counts as refused.
    const bool refusal = step(message, "refusal").isString() ||
                         step(choice, "finish_reason").toString() == QLatin1String("content_filter");
    // Content that is not a string yields empty text, which answered() turns into emptyAnswer.
    const QString text = content.isString() ? content.toString() : QString();
    AiReply reply = refusal ? failed(provider, AiFailure::refused)
                            : answered(provider, text, step(choice, "finish_reason").toString() == QLatin1String("length"));
    reply.inputTokens = tokenCount(step(step(answer, "usage"), "prompt_tokens"));
    reply.outputTokens = tokenCount(step(step(answer, "usage"), "completion_tokens"));
    return reply;
}

// The service's own error text ({"error":{"message":…}} for all six), short.
QString errorDetail(const QJsonValue& body)
{
    QJsonValue message = step(step(body, "error"), "message");
    if (!message.isString())
        message = step(body, "message");
    // Falls back to a top-level "message"; whitespace is collapsed and the text cut to 200
    // characters.
    return message.toString().simplified().left(200);
}

// A 429 that says money or quota ran out, where retrying fails until the
// account changes: Anthropic's enforced_spend_limit_reached, OpenAI-style
// billing codes (insufficient_quota, *_spend_limit_exceeded, …).
bool isSpendLimit(const QJsonValue& body)
{
    const QJsonValue error = step(body, "error");
    // enforced_, contract_, linked_organization_spend_limit_reached
    if (step(step(error, "details"), "error_code").toString().endsWith(QLatin1String("spend_limit_reached")))
        return true;
    static const QStringList billing = {QStringLiteral("insufficient_quota"), QStringLiteral("credit_balance_exhausted"),
                                        QStringLiteral("organization_spend_limit_exceeded"),
                                        QStringLiteral("project_spend_limit_exceeded"),
                                        QStringLiteral("organization_usage_limit_exceeded")};
    // Both the code and the type field are checked against the billing list.
    return billing.contains(step(error, "code").toString()) || billing.contains(step(error, "type").toString());
}

} // namespace

std::optional<AiRequest> buildAiRequest(const QString& provider, const QString& apiKey, const QString& prompt,
                                       AiAnswerShape shape)
{
    const AiProviderInfo* info = aiProviderById(provider);
    // An unknown provider or a key with forbidden characters gives no request at all.
    if (!info || !keyIsSendable(apiKey))
        return std::nullopt;
    // The host setting is turned into a base address, and an unusable one stops the build.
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
        // The key travels in the x-goog-api-key header, as Google documents it,
        // so it never stands in an address that proxies and logs keep; the
        // model is one path segment.
        address = *base + QStringLiteral("/v1beta/models/") +
                  QString::fromLatin1(QUrl::toPercentEncoding(model)) + QStringLiteral(":generateContent");
        request.headers.append({QByteArrayLiteral("x-goog-api-key"), key});
        request.body = QByteArrayLiteral("{\"contents\":[{\"parts\":[{\"text\":") + jsonString(prompt) +
                       QByteArrayLiteral("}]}]") + geminiGenerationConfig(model, shape) + QByteArrayLiteral("}");
    } else if (info->id == QLatin1String("claude")) {
        address = *base + QStringLiteral("/v1/messages");
        request.headers.append({QByteArrayLiteral("x-api-key"), key});
        request.headers.append({QByteArrayLiteral("anthropic-version"), QByteArrayLiteral("2023-06-01")});
        request.body = QByteArrayLiteral("{\"model\":") + modelJson + QByteArrayLiteral(",\"max_tokens\":") +
                       QByteArray::number(kClaudeMaxTokens) + QByteArrayLiteral(",\"messages\":") +
                       userMessages(prompt) + claudeReasoning(model, shape) + QByteArrayLiteral("}");
    } else {
        // Any provider other than openai, grok and deepseek gets the /openai/v1 prefix.
        QString path;
        if (info->id == QLatin1String("openai") || info->id == QLatin1String("grok"))
            path = QStringLiteral("/v1/chat/completions");
        else if (info->id == QLatin1String("deepseek"))
            path = QStringLiteral("/chat/completions");
        else
            path = QStringLiteral("/openai/v1/chat/completions");
        address = *base + path;
        request.headers.append({QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + key});
        // Fragments follow "messages" in a fixed order: reasoning first, then the response format.
        request.body = QByteArrayLiteral("{\"model\":") + modelJson + QByteArrayLiteral(",\"messages\":") +
                       userMessages(prompt) + chatReasoning(info->id, model) + chatResponseFormat(info->id, model, shape) +
                       QByteArrayLiteral("}");
    }
    // StrictMode rejects addresses with invalid characters, and an invalid URL gives no request.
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
    // Dispatch is by the provider's registered id; anything that is not gemini or claude is read
    // as an OpenAI-style chat answer.
    if (info->id == QLatin1String("gemini"))
        return readGemini(provider, answer);
    if (info->id == QLatin1String("claude"))
        return readClaude(provider, answer);
    return readChat(provider, answer);
}

QString maskApiKey(QString text, const QString& apiKey)
{
    // A blank or whitespace-only key leaves the text unchanged.
    if (apiKey.trimmed().isEmpty())
        return text;
    const QString mask = QStringLiteral("[api key]");
    text.replace(apiKey, mask);
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(apiKey));
    // The percent-encoded form is masked too when it differs, as with a key containing "+", which
    // encodes to %2B.
    if (encoded != apiKey)
        text.replace(encoded, mask);
    return text;
}

namespace {

AiReply classify(const QString& provider, const QString& apiKey, const HttpResponse& response)
{
    // A time-out is checked first; a status of 0 or below means no HTTP answer arrived, and the
    // transport error is kept with the key masked.
    if (response.timedOut)
        return failed(provider, AiFailure::timedOut);
    if (response.status <= 0)
        return failed(provider, AiFailure::noConnection, maskApiKey(response.error, apiKey));

    // Wrapped in an array so that a bare JSON value decodes as well.
    QJsonParseError parseError{};
    // JSON is accepted only as a single object, so bodies such as [1] or "text" count as non-JSON.
    const QJsonDocument doc = QJsonDocument::fromJson("[" + response.body + "]", &parseError);
    const bool json = parseError.error == QJsonParseError::NoError && doc.isArray() && doc.array().size() == 1 &&
                      doc.array().at(0).isObject();
    const QJsonValue body = json ? doc.array().at(0) : QJsonValue();
    const int status = response.status;
    AiReply reply;
    // The order decides overlaps. A 429 whose body names insufficient_quota is spendLimit; any
    // other 429 is rateLimited, with its wait taken from the Retry-After header or else from the
    // body. A 500 is serviceFailed whatever its body, a 200 without a JSON object is notApiAnswer,
    // and a 201 with JSON is requestRejected.
    if (status >= 300 && status < 400) {
        reply = failed(provider, AiFailure::redirected);
    } else if (status == 401 || status == 403) {
        reply = failed(provider, AiFailure::keyRefused);
    } else if (status == 429 && isSpendLimit(body)) {
        reply = failed(provider, AiFailure::spendLimit, maskApiKey(errorDetail(body), apiKey));
    } else if (status == 429) {
        reply = failed(provider, AiFailure::rateLimited);
        reply.retryAfterSeconds = retryAfterSeconds(response);
        if (reply.retryAfterSeconds < 0)
            reply.retryAfterSeconds = retryInfoSeconds(response.body);
    } else if (status >= 500) {
        reply = failed(provider, AiFailure::serviceFailed);
    } else if (!json) {
        reply = failed(provider, AiFailure::notApiAnswer);
    } else if (status != 200) {
        reply = failed(provider, AiFailure::requestRejected, maskApiKey(errorDetail(body), apiKey));
    } else {
        reply = readAiAnswer(provider, body);
    }
    // Every reply, success or failure, records the HTTP status.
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
    // Failures come back as their message text instead of a translation; looksLikeAIError tells
    // such text apart.
    co_return reply.ok() ? reply.text : reply.message();
}

QCoro::Task<AiReply> AiClient::request(QString provider, QString apiKey, QString prompt, AiAnswerShape shape)
{
    // Checked before anything else, so a missing key never reaches the provider lookup or the
    // network.
    if (apiKey.isEmpty())
        co_return failed(provider, AiFailure::noKey);
    // Exceptions from building or sending become noConnection, with the key masked out of the
    // exception text.
    try {
        if (!aiProviderById(provider))
            co_return failed(provider, AiFailure::unusableSetup, QStringLiteral("it is not a known provider"));
        const std::optional<AiRequest> built = buildAiRequest(provider, apiKey, prompt, shape);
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
    // Blank replies count as errors as well.
    return reply.trimmed().isEmpty() || isAiFailureMessage(reply);
}

int AiClient::requestTimeoutMs()
{
    return g_requestTimeoutMs;
}

void AiClient::setRequestTimeoutMs(int ms)
{
    // Accepted without checks, and applies to every later request from any AiClient.
    g_requestTimeoutMs = ms;
}
