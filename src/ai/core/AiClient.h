#pragma once
// The chat client: sends one prompt to the provider chosen in the drawer and
// returns the answer text. It never throws; a failure comes back as an
// AiReply that says in words what went wrong (see AiReply.h).

#include "ai/core/AiReply.h"
#include "platform/core/Services.h"

#include <QCoro/QCoroTask>
#include <QJsonValue>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <optional>

#include "ai/core/AiParts.h"

// One request ready to post.
struct AiRequest {
    QUrl url;
    HttpHeaders headers;
    QByteArray body;
};

// What the answer should look like: free text, or a JSON object
// {"translations":[{"id":…,"text":…}]} enforced through the provider's own
// structured output where it documents one.
enum class AiAnswerShape { Text, CueList };

// Builds the request for a provider. nullopt when the provider is not one of
// the six, the key holds a control character or line break, or the provider's
// host setting is not a usable address (https, or http to this machine only).
std::optional<AiRequest> buildAiRequest(const QString& provider, const QString& apiKey, const QString& prompt,
                                       AiAnswerShape shape = AiAnswerShape::Text);
// Reads the answer of a provider by block type: Claude's text blocks, Gemini's
// parts that are not thoughts, the message content of OpenAI-style answers
// (never their reasoning fields), with <think> blocks removed. A refusal comes
// back as such a failure even after some text; an answer stopped at the token
// limit keeps its text and says so (cutShort); an answer of another shape is
// notApiAnswer.
AiReply readAiAnswer(const QString& provider, const QJsonValue& answer);
// The text with every occurrence of the key (as typed and percent-encoded)
// masked, for anything that may reach the debug log.
QString maskApiKey(QString text, const QString& apiKey);

class AiClient {
public:
    explicit AiClient(AiParts state);

    // Provider and key are read from the state at this moment. The answer
    // text, or the failure in words.
    QCoro::Task<QString> callAIWithPrompt(const QString& prompt) const;
    static bool looksLikeAIError(const QString& reply);

    // The same call with provider and key given.
    static QCoro::Task<QString> callProvider(QString provider, QString apiKey, QString prompt);
    // The exchange with its outcome spelled out.
    static QCoro::Task<AiReply> request(QString provider, QString apiKey, QString prompt,
                                        AiAnswerShape shape = AiAnswerShape::Text);

    // Overall bound of one exchange; 45 s. Tests shorten it.
    static int requestTimeoutMs();
    static void setRequestTimeoutMs(int ms);

private:
    AiParts _state;
};
