#include "ai/core/AiProviders.h"
#include "ai/core/BatchTranslation.h"

#include "ai/core/AiClient.h"
#include "ai/core/AiSettings.h"
#include "document/core/SubtitleDocumentOps.h"
#include "document/core/MyanmarText.h"
#include "document/core/SubtitleMarkup.h"
#include "document/core/ZawgyiDetector.h"
#include "ai/core/AiParts.h"

#include <QCoro/QCoroTimer>
#include <QDebug>
#include <QHash>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>

namespace {

// The prompts keep their wording, line breaks and the Myanmar particles
// exactly; {NAME} marks the parts filled in.
const char* const kBatchPromptBurmese = R"(Act as a professional movie subtitle translator for a connected story scene.
Translate English to natural spoken Burmese, using the surrounding scene context.

Story/context rules:
- First understand the CONTEXT lines: what is happening, who is speaking, mood, implied subjects, references, and continuity.
- Translate ONLY the CURRENT BATCH lines listed under CURRENT BATCH TO TRANSLATE.
- Use consistent names, pronouns, relationships, tense, and emotional tone across all lines.
- Preserve meaning naturally for movie subtitles; do not translate word-by-word when Burmese needs a natural phrase.
- Keep short subtitle rhythm. Do not merge lines. Do not add explanations.
- Burmese style: use "တယ်", "နေတာ", "တာပေါ့", "လေ", "လား", "နော်" where natural. Avoid "သည်", "သနည်း", "ပါသည်".

Output format is mandatory:
- Return ONLY translated lines.
- One output line per input batch line.
- Keep the exact tag prefix:
[L:0] <translation>

CONTEXT FOR STORY UNDERSTANDING:
{CONTEXT}

CURRENT BATCH TO TRANSLATE (lines {START}-{LAST}):
{BATCH}
)";

const char* const kBatchPromptOther = R"(Act as a professional movie subtitle translator for a connected story scene.
Translate to natural, accurate {LANGUAGE} using the surrounding scene context.

Story/context rules:
- First understand the CONTEXT lines: what is happening, who is speaking, mood, implied subjects, references, and continuity.
- Translate ONLY the CURRENT BATCH lines listed under CURRENT BATCH TO TRANSLATE.
- Use consistent names, pronouns, relationships, tense, and emotional tone across all lines.
- Preserve meaning naturally for subtitles; do not translate word-by-word when {LANGUAGE} needs a natural phrase.
- Keep short subtitle rhythm. Do not merge lines. Do not add explanations.

Output format is mandatory:
- Return ONLY translated lines.
- One output line per input batch line.
- Keep the exact tag prefix:
[L:0] <translation>

CONTEXT FOR STORY UNDERSTANDING:
{CONTEXT}

CURRENT BATCH TO TRANSLATE (lines {START}-{LAST}):
{BATCH}
)";

const char* const kSinglePromptBurmese = R"(Act as a professional Movie Subtitle Translator. English to natural spoken Burmese. Rules: Use "တယ်", "နေတာ", "တာပေါ့", "လေ", "လား", "နော်". No "သည်", "သနည်း", "ပါသည်". Dialogue: "{TEXT}")";

const char* const kSinglePromptOther = R"(Act as a professional Movie Subtitle Translator. Natural, accurate {LANGUAGE}. Dialogue: "{TEXT}")";

// Fills {NAME} placeholders in one pass, so text put in (a cue that happens to
// contain "{BATCH}") is never expanded again.
QString fillTemplate(const char* utf8Template, const QHash<QString, QString>& values)
{
    const QString tpl = QString::fromUtf8(utf8Template);
    QString out;
    out.reserve(tpl.size() + 256);
    qsizetype i = 0;
    while (i < tpl.size()) {
        if (tpl.at(i) == QLatin1Char('{')) {
            const qsizetype close = tpl.indexOf(QLatin1Char('}'), i + 1);
            if (close > i) {
                const QString name = tpl.mid(i + 1, close - i - 1);
                const auto it = values.constFind(name);
                if (it != values.constEnd()) {
                    out += it.value();
                    i = close + 1;
                    continue;
                }
            }
        }
        out += tpl.at(i);
        ++i;
    }
    return out;
}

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
        SubtitleItem cue = state.document->cue(it.key());
        cue.translated = normalizeMyanmarUnicodeText(it.value());
        changes.append({it.key(), std::move(cue)});
    }
    state.document->changeCues(changes, QStringLiteral("Batch translation"), runKey);
}

// Cue numbers as the list shows them (from 1).
QString arrowRange(int start, int last)
{
    return QString::number(start + 1) + QStringLiteral(" \u2192 ") + QString::number(last + 1);
}

QString cueRange(int start, int last)
{
    return start == last ? QString::number(start + 1)
                         : QString::number(start + 1) + QStringLiteral("\u2013") + QString::number(last + 1);
}

// The wait before the second attempt: the service's Retry-After when it
// gives a reasonable one, else the short fixed pause; nullopt when a retry
// cannot help.
std::optional<int> retryDelayMs(const AiReply& reply)
{
    if (reply.isPermanent())
        return std::nullopt;
    if (reply.failure == AiFailure::rateLimited && reply.retryAfterSeconds >= 0) {
        if (reply.retryAfterSeconds > BatchTranslation::maxRetryAfterSeconds)
            return std::nullopt;
        return std::max(reply.retryAfterSeconds * 1000, BatchTranslation::retryDelayMs);
    }
    return BatchTranslation::retryDelayMs;
}

struct BatchOutcome {
    BatchMapping mapping;
    AiReply failure;  // the last failure when the mapping is empty
};

QCoro::Task<BatchOutcome> requestWithRetry(AiParts state, QString batchText, int start, int end,
                                           QString storyContext)
{
    BatchOutcome outcome;
    if (!state.alive())
        co_return outcome;
    const QString prompt = BatchTranslation(state).buildBatchPrompt(batchText, storyContext, start, end);
    for (int attempt = 1; attempt <= 2; ++attempt) {
        if (!state.alive())
            co_return outcome;
        const QString provider = state.ai->provider();
        const QString key = state.ai->apiKey();
        const AiReply reply = co_await AiClient::request(provider, key, prompt);
        if (!reply.ok()) {
            outcome.failure = reply;
            qDebug().noquote() << QStringLiteral("Batch %1-%2 AI error on attempt %3: %4")
                                      .arg(start)
                                      .arg(end)
                                      .arg(attempt)
                                      .arg(maskApiKey(reply.message(), key));
        } else {
            outcome.mapping = BatchTranslation::parseBatchResult(ZawgyiDetector::unicodeText(reply.text), start, end);
            if (!outcome.mapping.isEmpty())
                co_return outcome;
            outcome.failure = reply;
            outcome.failure.failure = AiFailure::emptyAnswer;
            outcome.failure.detail = QStringLiteral("no translated lines could be read");
            qDebug().noquote()
                << QStringLiteral("Batch %1-%2 parse failed on attempt %3.").arg(start).arg(end).arg(attempt);
        }
        if (attempt == 1) {
            const std::optional<int> delay = retryDelayMs(outcome.failure);
            if (!delay)
                break;
            co_await QCoro::sleepFor(std::chrono::milliseconds(*delay));
        }
    }
    co_return outcome;
}

// No request is sent without a key; the user is told where to enter it.
bool reportMissingKey(AiParts state)
{
    if (!state.ai->apiKey().isEmpty())
        return false;
    state.messages->info(missingKeyMessage(aiProviderName(state.ai->provider())));
    return true;
}

void beginRun(AiParts state, const QString& status)
{
    state.batch->start(status);
}

QString summaryMessage(const BatchRunSummary& summary)
{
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

// One batch of the run: translated, failed (recorded) or cancelled.
QCoro::Task<bool> runOneOfMany(AiParts state, BatchRunSummary& summary, int start, int end,
                               bool onlyUntranslated, int& batchesDone, int runKey)
{
    BatchTranslation ops(state);
    const QString batchText = ops.buildBatchText(start, end, onlyUntranslated);
    if (batchText.isEmpty())
        co_return true;
    const BatchOutcome outcome =
        co_await requestWithRetry(state, batchText, start, end, ops.buildBatchStoryContext(start, end));
    if (!state.alive() || state.batch->isCancelRequested())
        co_return false;
    if (!outcome.mapping.isEmpty()) {
        applyMapping(state, outcome.mapping, runKey);
        summary.linesTranslated += int(outcome.mapping.size());
        ++batchesDone;
        co_return true;
    }
    summary.failedCues.append({start, end - 1});
    summary.failureMessage = maskApiKey(outcome.failure.message(), state.ai->apiKey());
    summary.stoppedEarly = outcome.failure.isPermanent();
    state.batch->setStatus(QStringLiteral("Skipped failed batch ") + arrowRange(start, end - 1) + QStringLiteral(", continuing..."));
    co_return true;
}

QCoro::Task<BatchRunSummary> translateAll(AiParts state, int batchSize, bool onlyUntranslated)
{
    BatchRunSummary summary;
    if (!state.alive() || state.document->cues().isEmpty() || state.batch->isRunning() || reportMissingKey(state))
        co_return summary;
    batchSize = std::max(batchSize, 1);
    int start = std::max(state.document->currentIndex(), 0);
    summary.started = true;
    beginRun(state, QStringLiteral("Starting batch translate..."));

    int batchesDone = 0;
    const int runKey = SubtitleDocument::newMergeKey();
    while (start < state.document->cues().size()) {
        if (!state.alive())
            co_return summary;
        if (state.batch->isCancelRequested()) {
            summary.cancelled = true;
            break;
        }
        const int length = int(state.document->cues().size());
        const int end = std::min(start + batchSize, length);
        state.batch->setProgress(double(start) / double(std::max(length, 1)));
        state.batch->setStatus(QStringLiteral("Batch ") + QString::number(batchesDone + 1) + QStringLiteral(": ") + arrowRange(start, end - 1));
        if (!co_await runOneOfMany(state, summary, start, end, onlyUntranslated, batchesDone, runKey)) {
            if (!state.alive())
                co_return summary;
            summary.cancelled = true;
            break;
        }
        start += batchSize;
        // A refused key fails every later batch too: the rest is not tried.
        if (summary.stoppedEarly && start < state.document->cues().size()) {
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
    state.messages->info(summaryMessage(summary));
    co_return summary;
}

QCoro::Task<void> translateOneBatch(AiParts state, int startIndex, int batchSize,
                                    bool onlyUntranslated)
{
    if (!state.alive() || state.document->cues().isEmpty() || state.batch->isRunning())
        co_return;
    const int length = int(state.document->cues().size());
    const int start = std::clamp(startIndex, 0, length - 1);
    const int end = std::min(start + std::max(batchSize, 1), length);

    BatchTranslation ops(state);
    const QString batchText = ops.buildBatchText(start, end, onlyUntranslated);
    if (batchText.isEmpty()) {
        state.messages->info(QStringLiteral("Nothing to translate in this batch."));
        co_return;
    }
    if (reportMissingKey(state))
        co_return;
    beginRun(state, QStringLiteral("Batch translating ") + arrowRange(start, end - 1));

    const BatchOutcome outcome =
        co_await requestWithRetry(state, batchText, start, end, ops.buildBatchStoryContext(start, end));
    if (!state.alive())
        co_return;
    const bool cancelled = state.batch->isCancelRequested();
    state.batch->finish();
    if (cancelled) {
        state.batch->setStatus(QStringLiteral("Cancelled"));
        co_return;
    }
    if (outcome.mapping.isEmpty()) {
        state.batch->setStatus(QStringLiteral("Batch translate failed"));
        state.messages->error(QStringLiteral("Batch translate failed for cues %1: %2")
                            .arg(cueRange(start, end - 1),
                                 maskApiKey(outcome.failure.message(), state.ai->apiKey())));
        co_return;
    }
    applyMapping(state, outcome.mapping, SubtitleDocument::newMergeKey());
    state.batch->setProgress(1);
    state.batch->setStatus(QStringLiteral("Done: %1 lines").arg(outcome.mapping.size()));
    state.messages->info(QStringLiteral("Batch translated %1 lines.").arg(outcome.mapping.size()));
}

} // namespace

BatchTranslation::BatchTranslation(AiParts state) : _state(std::move(state)) {}

bool BatchTranslation::isUntranslated(const SubtitleItem& item)
{
    return item.translated.trimmed() == item.sourceText.trimmed();
}

QCoro::Task<BatchRunSummary> BatchTranslation::translateAllInBatches(int batchSize, bool onlyUntranslated)
{
    return translateAll(_state, batchSize, onlyUntranslated);
}

QCoro::Task<void> BatchTranslation::translateBatchAI(int startIndex, int batchSize, bool onlyUntranslated)
{
    return translateOneBatch(_state, startIndex, batchSize, onlyUntranslated);
}

QCoro::Task<BatchMapping> BatchTranslation::translateBatchMappingWithRetry(QString batchText, int start, int end,
                                                                            QString storyContext)
{
    const BatchOutcome outcome =
        co_await requestWithRetry(_state, std::move(batchText), start, end, std::move(storyContext));
    co_return outcome.mapping;
}

QCoro::Task<QString> BatchTranslation::translateAI(QString text)
{
    if (!_state.alive())
        return AiClient::callProvider(QString(), QString(), QString());
    return AiClient(_state).callAIWithPrompt(buildSingleCuePrompt(text));
}

QString BatchTranslation::buildSingleCuePrompt(const QString& text) const
{
    const QString language = _state.ai ? _state.ai->targetLanguage() : QString();
    const QString plain = stripSubtitleMarkup(text);
    if (language == AiSettings::burmeseTargetLanguage())
        return fillTemplate(kSinglePromptBurmese, {{QStringLiteral("TEXT"), plain}});
    return fillTemplate(kSinglePromptOther, {{QStringLiteral("LANGUAGE"), language}, {QStringLiteral("TEXT"), plain}});
}

QString BatchTranslation::buildBatchPrompt(const QString& batchText, const QString& storyContext, int start,
                                            int end) const
{
    const QString language = _state.ai ? _state.ai->targetLanguage() : QString();
    const QHash<QString, QString> values = {
        {QStringLiteral("LANGUAGE"), language},
        {QStringLiteral("CONTEXT"), storyContext},
        {QStringLiteral("START"), QString::number(start)},
        {QStringLiteral("LAST"), QString::number(end - 1)},
        {QStringLiteral("BATCH"), batchText},
    };
    return fillTemplate(language == AiSettings::burmeseTargetLanguage() ? kBatchPromptBurmese : kBatchPromptOther, values);
}

QString BatchTranslation::buildBatchStoryContext(int start, int end) const
{
    if (!_state.alive())
        return QString();
    const SubtitleList& list = _state.document->cues();
    static const QRegularExpression blanks(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    const int from = std::max(0, start - 8);
    const int to = std::min(int(list.size()), end + 8);
    QStringList lines;
    for (int i = from; i < to; ++i) {
        const QString role = i < start ? QStringLiteral("PREV") : (i < end ? QStringLiteral("CURRENT") : QStringLiteral("NEXT"));
        QString text = stripSubtitleMarkup(list.at(i).sourceText);
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text.replace(QStringLiteral("\n"), QStringLiteral(" / "));
        text.replace(blanks, QStringLiteral(" "));
        lines << QStringLiteral("[") + role + QStringLiteral(" L:") + QString::number(i) + QStringLiteral("] ") +
                     timestampFromDurations(list.at(i).start, list.at(i).end) + QStringLiteral(" ") + text.trimmed();
    }
    return lines.join(QLatin1Char('\n')).trimmed();
}

QString BatchTranslation::buildBatchText(int start, int end, bool onlyUntranslated) const
{
    if (!_state.alive())
        return QString();
    const SubtitleList& list = _state.document->cues();
    QString text;
    for (int i = std::max(start, 0); i < end && i < list.size(); ++i) {
        if (onlyUntranslated && !isUntranslated(list.at(i)))
            continue;
        text += QStringLiteral("[L:") + QString::number(i) + QStringLiteral("] ") + stripSubtitleMarkup(list.at(i).sourceText) +
                QLatin1Char('\n');
    }
    return text.trimmed();
}

BatchMapping BatchTranslation::parseBatchResult(const QString& answer, int start, int end)
{
    QString normalized = answer;
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QStringList lines = normalized.split(QLatin1Char('\n'));

    static const QRegularExpression tagged(QStringLiteral("^\\s*\\[L:(\\d+)\\]\\s*(.*)\\s*$"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    BatchMapping mapping;
    for (const QString& line : lines) {
        const QRegularExpressionMatch m = tagged.match(line);
        if (!m.hasMatch())
            continue;
        bool ok = false;
        const int index = m.captured(1).toInt(&ok);
        if (!ok || index < start || index >= end)
            continue;
        const QString text = m.captured(2).trimmed();
        if (text.isEmpty())
            continue;
        mapping.insert(index, normalizeMyanmarUnicodeText(text));
    }
    if (!mapping.isEmpty())
        return mapping;

    // No tags: fall back to position, if the answer has a line for every
    // index of the range.
    QStringList nonBlank;
    for (const QString& line : lines) {
        if (!line.trimmed().isEmpty())
            nonBlank << line;
    }
    const int count = end - start;
    if (count <= 0 || nonBlank.size() < count)
        return BatchMapping{};
    for (int k = 0; k < count; ++k)
        mapping.insert(start + k, normalizeMyanmarUnicodeText(nonBlank.at(k).trimmed()));
    return mapping;
}
