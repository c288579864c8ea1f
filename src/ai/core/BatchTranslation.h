#pragma once
// Translating cues with the chat client: one cue for the edit dialog, one
// batch from the active cue, or every batch from the active cue to the end.
// Batch lines carry their cue index as a tag ("[L:12] ...") and the answer is
// read back by those tags, so dropped or reordered lines land in the right
// cues. The neighbouring cues go along as story context.

#include "document/core/SubtitleItem.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QPair>
#include <QPointer>
#include <QString>

#include "ai/core/AiParts.h"

// Cue index -> translated text; empty when the batch failed.
using BatchMapping = QMap<int, QString>;

// How a "translate all" run ended.
struct BatchRunSummary {
    bool started = false;          // false when nothing was sent (no key, no cues, already running)
    bool cancelled = false;
    bool stoppedEarly = false;     // a refused key ended the run
    int linesTranslated = 0;
    QList<QPair<int, int>> failedCues;  // cue indexes (first, last) of failed batches
    QString failureMessage;        // the last failure in words, key masked
};

class BatchTranslation {
public:
    explicit BatchTranslation(AiParts state);

    static constexpr int retryDelayMs = 700;
    // A Retry-After longer than this is not waited for: the batch fails.
    static constexpr int maxRetryAfterSeconds = 60;

    // The dialog's "START": from the active cue (or 0) to the end of the list.
    QCoro::Task<BatchRunSummary> translateAllInBatches(int batchSize, bool onlyUntranslated);
    // The dialog's "CURRENT BATCH": one batch from startIndex (clamped).
    QCoro::Task<void> translateBatchAI(int startIndex, int batchSize, bool onlyUntranslated);
    // Two attempts, 700 ms apart (or the service's Retry-After); empty mapping
    // after two failures, or after one that a retry cannot mend.
    QCoro::Task<BatchMapping> translateBatchMappingWithRetry(QString batchText, int start, int end,
                                                              QString storyContext);
    // One cue's text for the edit dialog: the provider's reply, error replies
    // included, unchanged.
    QCoro::Task<QString> translateAI(QString text);

    QString buildBatchPrompt(const QString& batchText, const QString& storyContext, int start, int end) const;
    QString buildBatchStoryContext(int start, int end) const;
    // The tagged lines of cues start..end-1 (untranslated ones only when asked), trimmed.
    QString buildBatchText(int start, int end, bool onlyUntranslated) const;
    static BatchMapping parseBatchResult(const QString& answer, int start, int end);
    QString buildSingleCuePrompt(const QString& text) const;

    // Translated text and source text equal once trimmed.
    static bool isUntranslated(const SubtitleItem& item);

private:
    AiParts _state;
};
