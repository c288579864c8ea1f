#pragma once
// Translating cues with the chat client: one cue for the edit dialog, one
// batch from the active cue, or every batch from the active cue to the end.
// Each cue travels as one item with its id and its rows; the answer is read
// back by those ids (see CueAnswer.h) and checked whole. Cues an answer left
// out or cut off are asked again in a smaller batch, then named as failed;
// no cue ever receives another cue's text. The neighbouring cues go along
// once as story context.

#include "document/core/SubtitleItem.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QPair>
#include <QPointer>
#include <QString>

#include "ai/core/AiParts.h"
#include "ai/core/CueAnswer.h"
#include "ai/core/Glossary.h"

#include <optional>

// How a "translate all" run ended.
struct BatchRunSummary {
    bool started = false;          // false when nothing was sent (no key, no cues, already running)
    bool cancelled = false;
    bool stoppedEarly = false;     // a refused key or a spent limit ended the run
    int linesTranslated = 0;
    int requests = 0;              // requests sent, retries included
    QList<QPair<int, int>> failedCues;  // cue indexes (first, last) of the cues named as failed
    QString failureMessage;        // the last failure in words, key masked
    int inputTokens = 0;           // usage the provider reported, summed
    int outputTokens = 0;
    QList<QPair<int, QString>> glossaryMisses;  // cue index, glossary term its translation lacks
};

// What a run would send, said before it starts (characters / 4 per token).
struct BatchEstimate {
    int cues = 0;
    int requests = 0;
    int inputTokens = 0;

    // "30 cues in 3 requests, about 950 input tokens (characters / 4, an estimate)."
    QString text() const;
};

class BatchTranslation {
public:
    // Without a glossary given, a run uses the document's own (see Glossary.h).
    explicit BatchTranslation(AiParts state, std::optional<Glossary> glossary = std::nullopt);

    static constexpr int retryDelayMs = 700;
    // A Retry-After longer than this is not waited for: the batch fails.
    static constexpr int maxRetryAfterSeconds = 60;
    // Neighbours sent as story context before and after the cues asked for:
    // what leads into a batch matters more than what follows it.
    static constexpr int contextBefore = 6;
    static constexpr int contextAfter = 3;
    // Requests for one batch's cues when answers come back incomplete: the
    // first, then the cues still missing (halved after a cut-off answer).
    static constexpr int maxAnswerRounds = 3;

    // The dialog's "START": from the active cue (or 0) to the end of the list.
    QCoro::Task<BatchRunSummary> translateAllInBatches(int batchSize, bool onlyUntranslated);
    // The dialog's "CURRENT BATCH": one batch from startIndex (clamped).
    QCoro::Task<void> translateBatchAI(int startIndex, int batchSize, bool onlyUntranslated);
    // One cue's text for the edit dialog: the provider's reply, error replies
    // included, unchanged.
    QCoro::Task<QString> translateAI(QString text);

    // The cues of start..end-1 to send (untranslated ones only when asked).
    QList<int> cuesToSend(int start, int end, bool onlyUntranslated) const;
    // The items of those cues: id and source rows, markup removed.
    QList<CueRequestItem> requestItems(const QList<int>& ids) const;
    // The glossary a run uses: the one given, else the file beside the document.
    Glossary glossary() const;
    // The prompt for those items: rules, the glossary terms they contain and
    // the context once, then the cues.
    QString buildBatchPrompt(const QList<CueRequestItem>& items) const;
    // Up to contextBefore / contextAfter neighbours of the items, none of them asked for.
    QString buildBatchStoryContext(const QList<int>& ids) const;
    QString buildSingleCuePrompt(const QString& text) const;
    // What START would send from the active cue with this size and option.
    BatchEstimate estimate(int batchSize, bool onlyUntranslated) const;

    // Whether a cue still waits for a translation into targetLanguage: its
    // text equals its source, unless (Burmese) that text is already in
    // Myanmar script (a file read without its translation record).
    static bool isUntranslated(const SubtitleItem& item, const QString& targetLanguage);

private:
    AiParts _state;
    std::optional<Glossary> _glossary;
};
