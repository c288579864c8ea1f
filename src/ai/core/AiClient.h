#pragma once
// The chat client: sends one prompt to the provider chosen in the drawer and
// returns the answer as plain text. It never throws; every failure comes back
// as one of three short replies ("API Key Missing", "Error: <status>",
// "AI Failed"), which callers recognise with _looksLikeAIError.

#include "platform/core/Services.h"

#include <QCoro/QCoroTask>
#include <QJsonValue>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <optional>

class HomeScreenState;

// One request ready to post.
struct AiRequest {
    QUrl url;
    HttpHeaders headers;
    QByteArray body;
};

// Builds the request for a provider. nullopt when the provider is not one of
// the six, the key holds a control character or line break, or the provider's
// host setting is not a usable address (https, or http to this machine only).
std::optional<AiRequest> buildAiRequest(const QString& provider, const QString& apiKey, const QString& prompt);
// Reads the answer text at the provider's answer path; nullopt when a field is
// missing or of the wrong type.
std::optional<QString> readAiAnswer(const QString& provider, const QJsonValue& answer);
// The text with every occurrence of the key (as typed and percent-encoded)
// masked, for anything that may reach the debug log.
QString maskApiKey(QString text, const QString& apiKey);

class AiClient {
public:
    explicit AiClient(HomeScreenState& state);

    // Provider and key are read from the state at this moment.
    QCoro::Task<QString> _callAIWithPrompt(const QString& prompt) const;
    static bool _looksLikeAIError(const QString& reply);

    // The same call with provider and key given.
    static QCoro::Task<QString> callProvider(QString provider, QString apiKey, QString prompt);

    // Overall bound of one exchange; 45 s. Tests shorten it.
    static int requestTimeoutMs();
    static void setRequestTimeoutMs(int ms);

private:
    QPointer<HomeScreenState> _state;
};
