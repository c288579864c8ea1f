/*
 * Translates the subtitle document with a chat provider, either the whole list from the current
 * cue in fixed-size batches or one batch. Each batch goes through translateCueSet, which sends a
 * prompt through exchange (with one retry), checks the answer with readCueAnswer, applies the
 * accepted translations at once and queues the missing cues for further rounds. translateAll and
 * translateOneBatch drive the batch state: they call start before the work and finish after, then
 * report through messages, and a merge key shared by a run's changes makes it one step for Undo.
 * After awaits, the code checks that the AiParts state is still alive before it touches the
 * document.
 */
#include "ai/core/AiProviders.h"
#include "ai/core/BatchTranslation.h"

#include "ai/core/AiClient.h"
#include "ai/core/AiSettings.h"
#include "document/core/SubtitleDocumentOps.h"
#include "document/core/MyanmarText.h"
#include "document/core/SubtitleMarkup.h"
#include "document/core/TranslationRecord.h"
#include "document/core/ZawgyiDetector.h"
#include "ai/core/AiParts.h"

#include <QCoro/QCoroTimer>
#include <QDebug>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>

namespace {

// Applies a mapping to the list as it is now; indexes that no longer exist
// (the list was shortened meanwhile) are skipped. The batches of one run share
// `runKey`, so the run is one step for Undo.
void applyMapping(AiParts state, const BatchMapping& mapping, int runKey)
{
    QList<CueChange> changes;
    changes.reserve(mapping.size());
    for (auto it = mapping.constBegin(); it != mapping.constEnd(); ++it) {
        if (!state.document->contains(it.key()))
            continue;
        // The cue is copied from the document as it is now and only its translated text replaced,
        // so its other fields keep their current values.
        SubtitleItem cue = state.document->cue(it.key());
        // Myanmar normalisation runs on every answer, whatever the target language.
        cue.translated = normalizeMyanmarUnicodeText(it.value());
        changes.append({it.key(), std::move(cue)});
    }
    // One changeCues call per mapping, so each answer lands as a single change.
    state.document->changeCues(changes, QStringLiteral("Batch translation"), runKey);
}

void saveSnapshot(AiParts state)
{
    // The helper is built on the spot over the shared document, history and messages; snapshots
    // are saved after each applied answer and at the end of a run.
    SubtitleDocumentOps document(*state.document, *state.history, *state.messages);
    document.saveToHistory();
}

// Cue numbers as the list shows them (from 1).
QString arrowRange(int start, int last)
{
    // The indexes are zero-based: arrowRange(0, 9) gives "1 → 10".
    return QString::number(start + 1) + QStringLiteral(" \u2192 ") + QString::number(last + 1);
}

QString cueRange(int start, int last)
{
    // cueRange(4, 4) gives "5" and cueRange(4, 6) gives "5–7".
    return start == last ? QString::number(start + 1)
                         : QString::number(start + 1) + QStringLiteral("\u2013") + QString::number(last + 1);
}

// Sorted ids as runs of neighbours: {3,4,5,9} -> (3,5), (9,9).
QList<QPair<int, int>> idRanges(QList<int> ids)
{
    // The list is taken by value, so sorting does not reorder the caller's ids.
    std::sort(ids.begin(), ids.end());
    QList<QPair<int, int>> ranges;
    for (const int id : ids) {
        // An id extends the last run only when it is exactly one past that run's end.
        if (!ranges.isEmpty() && ranges.last().second + 1 == id)
            ranges.last().second = id;
        else
            ranges.append({id, id});
    }
    return ranges;
}

QString idList(const QList<int>& ids)
{
    QStringList parts;
    // {3,4,5,9} gives "4–6, 10".
    for (const auto& [first, last] : idRanges(ids))
        parts << cueRange(first, last);
    return parts.join(QStringLiteral(", "));
}

// The wait before asking again after a failed exchange: the service's retry
// hint when it gives a reasonable one, else the short fixed pause; nullopt
// when a retry cannot help (a refused key, a spent limit, a refusal).
std::optional<int> retryDelayMs(const AiReply& reply)
{
    if (!reply.isRetryable())
        return std::nullopt;
    // The Retry-After hint is used only for rate limits; other retryable failures wait the fixed
    // pause.
    if (reply.failure == AiFailure::rateLimited && reply.retryAfterSeconds >= 0) {
        // A hint beyond maxRetryAfterSeconds means no retry at all rather than a long wait.
        if (reply.retryAfterSeconds > BatchTranslation::maxRetryAfterSeconds)
            return std::nullopt;
        // The wait is never shorter than the fixed pause, so a Retry-After of 0 still waits
        // retryDelayMs.
        return std::max(reply.retryAfterSeconds * 1000, BatchTranslation::retryDelayMs);
    }
    return BatchTranslation::retryDelayMs;
}

// What became of a set of cues: translated ones are applied as they arrive.
struct CueSetOutcome {
    // Pairs of cue id and glossary source term for accepted translations that lack the term's
    // target.
    QList<QPair<int, QString>> glossaryMisses;
    int translated = 0;
    int requests = 0;
    QList<int> failed;
    // Only the latest failure is kept, so the report gives one reason even when several kinds
    // occurred.
    AiReply failure;     // why the last cues failed
    bool gone = false;   // the state went away during a wait
    bool cancelled = false;
    // These are sums of provider-reported counts; replies reporting none (-1) or zero add nothing.
    int inputTokens = 0;
    int outputTokens = 0;
};

// One exchange with a second attempt after a failure a retry can mend.
QCoro::Task<AiReply> exchange(AiParts state, QString prompt, int first, int end, CueSetOutcome& outcome)
{
    AiReply reply;
    // At most two requests per exchange.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        if (!state.alive())
            co_return reply;
        // The key is read on each attempt, so a key changed during the wait is the one sent on the
        // retry.
        const QString key = state.ai->apiKey();
        // Every request counts, failed ones included, for the usage line.
        ++outcome.requests;
        reply = co_await AiClient::request(state.ai->provider(), key, prompt, AiAnswerShape::CueList);
        if (reply.inputTokens > 0)
            outcome.inputTokens += reply.inputTokens;
        if (reply.outputTokens > 0)
            outcome.outputTokens += reply.outputTokens;
        if (reply.ok())
            co_return reply;
        // The message is masked with the key that was actually sent.
        qDebug().noquote() << QStringLiteral("Batch %1-%2 AI error on attempt %3: %4")
                                  .arg(first)
                                  .arg(end)
                                  .arg(attempt)
                                  .arg(maskApiKey(reply.message(), key));
        const std::optional<int> delay = retryDelayMs(reply);
        // There is no wait after the second attempt, and a reply that retryDelayMs rejects ends
        // the exchange at once.
        if (attempt == 2 || !delay)
            break;
        // The state can go away during the sleep; the check at the top of the loop catches that.
        co_await QCoro::sleepFor(std::chrono::milliseconds(*delay));
    }
    co_return reply;
}

AiReply incomplete(const AiReply& reply, const QList<int>& missing)
{
    // Status, provider and usage are kept from the reply. Cues {3,4} missing from a cut-off answer
    // give "the answer was cut short; no text for cues 4–5".
    AiReply why = reply;
    why.failure = AiFailure::incompleteAnswer;
    why.detail = (reply.cutShort ? QStringLiteral("the answer was cut short; no text for cues ")
                                 : QStringLiteral("no usable text for cues ")) +
                 idList(missing);
    return why;
}

struct CueJob {
    QList<int> ids;
    // How many answers have already been tried for these ids; the first request is round 0.
    int round = 0;
};

// Translates the cues `ids`: each answer is checked whole, what it holds is
// applied at once, and the cues it lacks are asked for again (halved after a
// cut-off answer) until maxAnswerRounds; the rest are named as failed.
QCoro::Task<CueSetOutcome> translateCueSet(AiParts state, QList<int> ids, int runKey, Glossary glossary)
{
    CueSetOutcome outcome;
    // The whole set starts as one job at round 0.
    QList<CueJob> queue{{std::move(ids), 0}};
    while (!queue.isEmpty()) {
        if (!state.alive()) {
            outcome.gone = true;
            co_return outcome;
        }
        // Jobs come off the front and retries are prepended below, so a set's retries (halves in
        // order) run before anything queued after it.
        const CueJob job = queue.takeFirst();
        // The helper is rebuilt for each job so the items reflect the document as it is now.
        BatchTranslation ops(state, glossary);
        const QList<CueRequestItem> items = ops.requestItems(job.ids);
        // If every id has left the document there is nothing to send.
        if (items.isEmpty())
            continue;
        const int first = items.first().id;
        // first and end appear only in log lines; end is one past the last id.
        const int end = items.last().id + 1;
        const AiReply reply = co_await exchange(state, ops.buildBatchPrompt(items), first, end, outcome);
        if (!state.alive()) {
            outcome.gone = true;
            co_return outcome;
        }
        // Cancel is checked only after an exchange, so an answer already in flight is awaited and
        // then dropped without being applied.
        if (state.batch->isCancelRequested()) {
            outcome.cancelled = true;
            co_return outcome;
        }
        if (!reply.ok()) {
            // The whole job fails. After a retryable failure the remaining queued jobs are still
            // tried; a permanent failure returns at once and leaves them unsent.
            outcome.failed += job.ids;
            outcome.failure = reply;
            if (reply.isPermanent())
                co_return outcome;
            continue;
        }
        // The answer passes through ZawgyiDetector::unicodeText before readCueAnswer checks it
        // against the items sent.
        const CueAnswerCheck check = readCueAnswer(ZawgyiDetector::unicodeText(reply.text), items, reply.cutShort);
        // A partial answer is still applied; only the cues it lacks go round again.
        if (!check.accepted.isEmpty()) {
            for (const CueRequestItem& item : items) {
                if (!check.accepted.contains(item.id))
                    continue;
                for (const GlossaryTerm& term : glossary.missingIn(item.text, check.accepted.value(item.id)))
                    outcome.glossaryMisses.append({item.id, term.source});
            }
            applyMapping(state, check.accepted, runKey);
            outcome.translated += int(check.accepted.size());
            // A snapshot follows each applied answer, so a later failure or cancel keeps what has
            // already arrived.
            saveSnapshot(state);
        }
        if (check.missing.isEmpty())
            continue;
        if (!check.readable)
            qDebug().noquote() << QStringLiteral("Batch %1-%2 parse failed on attempt %3.").arg(first).arg(end).arg(job.round + 1);
        else
            qDebug().noquote() << QStringLiteral("Batch %1-%2 answer incomplete on attempt %3: cues %4 missing%5.")
                                      .arg(first)
                                      .arg(end)
                                      .arg(job.round + 1)
                                      .arg(idList(check.missing),
                                           reply.cutShort ? QStringLiteral(" (cut short)") : QString());
        // Round r is the (r+1)th answer for these cues; once maxAnswerRounds answers have been
        // tried, the missing cues fail with the incomplete reason.
        if (job.round + 1 >= BatchTranslation::maxAnswerRounds) {
            outcome.failed += check.missing;
            outcome.failure = incomplete(reply, check.missing);
            continue;
        }
        // A cut-off answer means the batch was too long for the output room.
        if (reply.cutShort && check.missing.size() > 1) {
            // The first half is rounded up: 5 missing cues split into 3 then 2. Prepending the
            // second half first puts the first half at the front, so it is sent next.
            const qsizetype half = (check.missing.size() + 1) / 2;
            queue.prepend({check.missing.mid(half), job.round + 1});
            queue.prepend({check.missing.mid(0, half), job.round + 1});
        } else {
            // An answer that was not cut off, or a single missing cue, sends the same missing set
            // again.
            queue.prepend({check.missing, job.round + 1});
        }
    }
    co_return outcome;
}

// No request is sent without a key; the user is told where to enter it.
bool reportMissingKey(AiParts state)
{
    // This is called before batch->start, so a missing key starts nothing and shows an info
    // message, not an error.
    if (!state.ai->apiKey().isEmpty())
        return false;
    state.messages->info(missingKeyMessage(aiProviderName(state.ai->provider())));
    return true;
}

QString summaryMessage(const BatchRunSummary& summary)
{
    // Cancel takes precedence over any failures recorded before it.
    if (summary.cancelled)
        return QStringLiteral("Batch translation cancelled.");
    if (summary.failedCues.isEmpty())
        return QStringLiteral("Batch translated %1 lines.").arg(summary.linesTranslated);
    QStringList ranges;
    for (const auto& [first, last] : summary.failedCues)
        ranges << cueRange(first, last);
    QString text = QStringLiteral("Translated %1 lines. Failed cues: ").arg(summary.linesTranslated) +
                   ranges.mid(0, 3).join(QStringLiteral(", "));
    if (ranges.size() > 3)
        text += QStringLiteral("...");
    if (!summary.failureMessage.isEmpty())
        text += QStringLiteral(" (") + summary.failureMessage + QStringLiteral(")");
    return text;
}

// "glossary: Mya Mya (cue 12), Yangon (cue 40)": cues whose translation lacks a term's target.
QString glossaryLine(const QList<QPair<int, QString>>& misses)
{
    if (misses.isEmpty())
        return QString();
    QStringList parts;
    for (const auto& [id, term] : misses)
        parts << QStringLiteral("%1 (cue %2)").arg(term).arg(id + 1);
    return QStringLiteral("glossary: ") + parts.join(QStringLiteral(", "));
}

void addUsage(BatchRunSummary& summary, const CueSetOutcome& outcome)
{
    // linesTranslated is not added here; callers add it themselves.
    summary.glossaryMisses += outcome.glossaryMisses;
    summary.requests += outcome.requests;
    summary.inputTokens += outcome.inputTokens;
    summary.outputTokens += outcome.outputTokens;
}

// One batch of the run: false when the run must end here (cancel, state gone).
QCoro::Task<bool> runOneOfMany(AiParts state, BatchRunSummary& summary, int start, int end,
                               bool onlyUntranslated, int& batchesDone, int runKey, const Glossary& glossary)
{
    const QList<int> ids = BatchTranslation(state).cuesToSend(start, end, onlyUntranslated);
    // A batch with nothing to send counts as success but not as a batch done.
    if (ids.isEmpty())
        co_return true;
    const CueSetOutcome outcome = co_await translateCueSet(state, ids, runKey, glossary);
    // When the state went away, nothing from this batch is added to the summary.
    if (outcome.gone || !state.alive())
        co_return false;
    addUsage(summary, outcome);
    // Lines are added before the cancel check so the summary counts translations that were already
    // applied.
    summary.linesTranslated += outcome.translated;
    if (outcome.cancelled || state.batch->isCancelRequested())
        co_return false;
    // batchesDone counts only batches that applied at least one cue, which sets the number in the
    // "Batch N" status.
    if (outcome.translated > 0)
        ++batchesDone;
    if (outcome.failed.isEmpty())
        co_return true;
    summary.failedCues += idRanges(outcome.failed);
    // Each failing batch overwrites the message and stoppedEarly, so the last failure decides
    // both.
    summary.failureMessage = maskApiKey(outcome.failure.message(), state.ai->apiKey());
    summary.stoppedEarly = outcome.failure.isPermanent();
    // The status names the batch's whole range, not just the cues that failed.
    state.batch->setStatus(QStringLiteral("Skipped failed batch ") + arrowRange(start, end - 1) + QStringLiteral(", continuing..."));
    co_return true;
}

QString usageLine(const BatchRunSummary& summary)
{
    // The line is omitted when the provider reported no usage at all.
    if (summary.inputTokens <= 0 && summary.outputTokens <= 0)
        return QString();
    return QStringLiteral("Provider reported %1 input and %2 output tokens in %3 requests.")
        .arg(summary.inputTokens)
        .arg(summary.outputTokens)
        .arg(summary.requests);
}

QCoro::Task<BatchRunSummary> translateAll(AiParts state, Glossary glossary, int batchSize, bool onlyUntranslated)
{
    BatchRunSummary summary;
    // Being gone, having no cues, a run already in progress or a missing key each return a summary
    // whose started is false.
    if (!state.alive() || state.document->cues().isEmpty() || state.batch->isRunning() || reportMissingKey(state))
        co_return summary;
    batchSize = std::max(batchSize, 1);
    // The run begins at the current cue; earlier cues are never sent.
    int start = std::max(state.document->currentIndex(), 0);
    summary.started = true;
    state.batch->start(QStringLiteral("Starting batch translate..."));

    int batchesDone = 0;
    // One merge key for every batch makes the whole run a single Undo step.
    const int runKey = SubtitleDocument::newMergeKey();
    // The size is read again on each pass because the list can change during the awaits.
    while (start < state.document->cues().size()) {
        if (!state.alive())
            co_return summary;
        if (state.batch->isCancelRequested()) {
            summary.cancelled = true;
            break;
        }
        const int length = int(state.document->cues().size());
        const int end = std::min(start + batchSize, length);
        // Progress is the start index over the length: 40 of 200 cues shows 0.2.
        state.batch->setProgress(double(start) / double(std::max(length, 1)));
        state.batch->setStatus(QStringLiteral("Batch ") + QString::number(batchesDone + 1) + QStringLiteral(": ") + arrowRange(start, end - 1));
        // False means a cancel or a vanished state; the alive check tells the two apart.
        if (!co_await runOneOfMany(state, summary, start, end, onlyUntranslated, batchesDone, runKey, glossary)) {
            if (!state.alive())
                co_return summary;
            summary.cancelled = true;
            break;
        }
        // start advances by the batch size however many ids were actually sent.
        start += batchSize;
        // A refused key or a spent limit fails every later batch too: the rest is not tried.
        if (summary.stoppedEarly && start < state.document->cues().size()) {
            // The rest is recorded as one failed range: with 100 cues and batches of 20, a
            // permanent failure at 20 gives (40, 99), shown as "41–100".
            summary.failedCues.append({start, int(state.document->cues().size()) - 1});
            break;
        }
    }

    state.batch->setProgress(1);
    if (summary.cancelled)
        state.batch->setStatus(QStringLiteral("Cancelled"));
    else if (summary.failedCues.isEmpty())
        state.batch->setStatus(QStringLiteral("Done (%1 lines)").arg(summary.linesTranslated));
    else
        state.batch->setStatus(QStringLiteral("Done (%1 lines, %2 failed)").arg(summary.linesTranslated).arg(summary.failedCues.size()));
    state.batch->finish();
    // The final snapshot is saved even after a cancel.
    saveSnapshot(state);
    QStringList message{summaryMessage(summary)};
    for (const QString& extra : {usageLine(summary), glossaryLine(summary.glossaryMisses)}) {
        if (!extra.isEmpty())
            message << extra;
    }
    state.messages->info(message.join(QLatin1Char(' ')));
    co_return summary;
}

QCoro::Task<void> translateOneBatch(AiParts state, Glossary glossary, int startIndex, int batchSize,
                                    bool onlyUntranslated)
{
    if (!state.alive() || state.document->cues().isEmpty() || state.batch->isRunning())
        co_return;
    const int length = int(state.document->cues().size());
    // The empty check above guarantees length is at least 1, so the clamp range is valid.
    const int start = std::clamp(startIndex, 0, length - 1);
    const int end = std::min(start + std::max(batchSize, 1), length);

    // Sendable cues are looked for before the key, so "Nothing to translate" takes precedence over
    // the missing-key message.
    const QList<int> ids = BatchTranslation(state).cuesToSend(start, end, onlyUntranslated);
    if (ids.isEmpty()) {
        state.messages->info(QStringLiteral("Nothing to translate in this batch."));
        co_return;
    }
    if (reportMissingKey(state))
        co_return;
    state.batch->start(QStringLiteral("Batch translating ") + arrowRange(start, end - 1));

    // A single batch gets its own merge key, making it one Undo step of its own.
    const CueSetOutcome outcome = co_await translateCueSet(state, ids, SubtitleDocument::newMergeKey(), glossary);
    if (outcome.gone || !state.alive())
        co_return;
    state.batch->finish();
    if (outcome.cancelled) {
        state.batch->setStatus(QStringLiteral("Cancelled"));
        co_return;
    }
    const QString why = maskApiKey(outcome.failure.message(), state.ai->apiKey());
    // When nothing was applied, the error names the failed cues and the masked reason.
    if (outcome.translated == 0) {
        state.batch->setStatus(QStringLiteral("Batch translate failed"));
        state.messages->error(QStringLiteral("Batch translate failed for cues %1: %2").arg(idList(outcome.failed), why));
        co_return;
    }
    state.batch->setProgress(1);
    state.batch->setStatus(QStringLiteral("Done: %1 lines").arg(outcome.translated));
    // A partial success is still reported as an error that lists the failed cues.
    if (!outcome.failed.isEmpty()) {
        state.messages->error(QStringLiteral("Translated %1 lines. Failed cues: %2 (%3)")
                                  .arg(QString::number(outcome.translated), idList(outcome.failed), why));
        co_return;
    }
    const QString misses = glossaryLine(outcome.glossaryMisses);
    state.messages->info(QStringLiteral("Batch translated %1 lines.").arg(outcome.translated) +
                         (misses.isEmpty() ? QString() : QLatin1Char(' ') + misses));
}

} // namespace

BatchTranslation::BatchTranslation(AiParts state, std::optional<Glossary> glossary)
    : _state(std::move(state)), _glossary(std::move(glossary))
{
}

QCoro::Task<BatchRunSummary> BatchTranslation::translateAllInBatches(int batchSize, bool onlyUntranslated)
{
    // glossary() is read once when the run starts and the same terms are used for every batch.
    return translateAll(_state, glossary(), batchSize, onlyUntranslated);
}

QCoro::Task<void> BatchTranslation::translateBatchAI(int startIndex, int batchSize, bool onlyUntranslated)
{
    // As for a full run, the glossary is read once and shared by every round of this batch.
    return translateOneBatch(_state, glossary(), startIndex, batchSize, onlyUntranslated);
}

QCoro::Task<QString> BatchTranslation::translateAI(QString text)
{
    // With no live state, no prompt is built; AiClient::callProvider is called with empty
    // provider, key and prompt.
    if (!_state.alive())
        return AiClient::callProvider(QString(), QString(), QString());
    return AiClient(_state).callAIWithPrompt(buildSingleCuePrompt(text));
}
