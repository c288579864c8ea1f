#pragma once
// The outcome of one exchange with a chat provider: the answer text, or why
// there is none, in words the user can act on. The same words reach the
// dialogs, the batch summary and the command line.

#include "platform/core/Services.h"

#include <QString>

enum class AiFailure {
    none,
    noKey,            // nothing was sent
    unusableSetup,    // unknown provider, key with control characters, host setting not usable
    keyRefused,       // 401 / 403
    rateLimited,      // 429
    serviceFailed,    // 5xx
    requestRejected,  // any other 4xx (or an unexpected status)
    redirected,       // a 3xx that was not followed (another host, or a loop)
    timedOut,
    noConnection,
    notApiAnswer,     // a body that is not the provider's JSON: proxy, captive portal
    refused,          // the model declined (whatever text came before the refusal)
    emptyAnswer,      // an answer without text (or cut short before any)
    incompleteAnswer, // an answer that left cues out, gave one twice or was cut off (detail says which)
    spendLimit,       // a 429 that says the account's money or quota ran out: waiting does not help
};

struct AiReply {
    AiFailure failure = AiFailure::none;
    QString text;             // the answer, when failure is none
    QString provider;         // display name, for the messages
    int status = 0;           // HTTP status, 0 when none arrived
    int retryAfterSeconds = -1;  // from Retry-After on a 429; -1 when absent or unreadable
    QString detail;           // the service's own error text or the network error, key masked
    bool cutShort = false;    // the answer stopped at the output token limit
    int inputTokens = -1;     // usage the provider reported; -1 when it said nothing
    int outputTokens = -1;

    bool ok() const { return failure == AiFailure::none; }
    // The failure in words (empty when ok).
    QString message() const;
    // A failure that no retry can mend and that ends a whole run (no key, key
    // refused, unusable setup, spending limit reached).
    bool isPermanent() const;
    // Whether asking again may help: not after a permanent failure or a refusal.
    bool isRetryable() const;
};

// Seconds from a Retry-After header (delta-seconds or an HTTP date); -1 when
// absent or unreadable.
int retryAfterSeconds(const HttpResponse& response);
// Seconds from a google.rpc.RetryInfo entry of an error body's "details"
// ("retryDelay": "46s", "1.5s"), rounded up; -1 when there is none.
int retryInfoSeconds(const QByteArray& body);
// The text with <think>…</think> reasoning removed; an opened block that is
// never closed takes the rest of the text with it.
QString withoutThinkBlocks(const QString& text);
// The message shown when no key is entered for the provider.
QString missingKeyMessage(const QString& provider);
// True for a text that one of the messages above produced (or the replies of
// earlier versions: "AI Failed", "Error: …", "API Key Missing").
bool isAiFailureMessage(const QString& text);
