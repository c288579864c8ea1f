/*
 * Carries out the whole-file timing tools on a SubtitleDocument, and reads and writes the times
 * typed into their dialogs. Each tool takes the document's times as plain millisecond pairs
 * (timesOf) and lets CueChecks or SyncAlignment compute new ones. applyTimes then turns the
 * differences back into one changeCues call under the tool's label. shift instead calls the
 * document's shiftTimes and judges success by its undo stack. parseTime and formatTime do not
 * touch the document.
 */
#include "timeline/core/TimingEdits.h"

#include "document/core/SubtitleDocument.h"
#include "document/core/SubtitleFormat.h"

#include <QRegularExpression>

#include <cmath>

namespace {

// duration_cast truncates toward zero, so any part of a Duration below a millisecond is dropped.
qint64 toMs(Duration d)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

// The changed cues of `times` (same length as the document) as one step.
int applyTimes(SubtitleDocument& document, const QList<CueTiming>& times, const QString& label)
{
    // Only cues whose start or end differs are listed, so an unchanged cue is never rewritten.
    // When nothing differs, changeCues is not called and no empty step is made. times is indexed
    // by document row, so it must hold at least count() entries.
    QList<CueChange> changes;
    for (int i = 0; i < document.count(); ++i) {
        const SubtitleItem& was = document.cue(i);
        const Duration start = std::chrono::milliseconds(times[i].startMs);
        const Duration end = std::chrono::milliseconds(times[i].endMs);
        if (start == was.start && end == was.end)
            continue;
        SubtitleItem cue = was;
        cue.start = start;
        cue.end = end;
        changes.append({i, std::move(cue)});
    }
    if (!changes.isEmpty())
        document.changeCues(changes, label);
    return int(changes.size());
}

} // namespace

namespace TimingEdits {

QList<CueTiming> timesOf(const SubtitleDocument& document)
{
    QList<CueTiming> times;
    times.reserve(document.count());
    for (const SubtitleItem& cue : document.cues())
        times.append({toMs(cue.start), toMs(cue.end)});
    return times;
}

std::optional<qint64> parseTime(const QString& text)
{
    // [sign] [[h:]m:]s[.,fraction]
    static const QRegularExpression pattern(
        QStringLiteral(R"(^\s*([+-]?)(?:(?:(\d+):)?(\d{1,2}):)?(\d+)(?:[.,](\d{1,3}))?\s*$)"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    // Group 3 is the minute field. Groups 2 and 3 are empty for a bare seconds value such as
    // "-1.25", whose digits then have no limit: "90" reads as 90000.
    const bool hasMinutes = m.capturedLength(3) > 0;
    const qint64 hours = m.captured(2).toLongLong();
    const qint64 minutes = m.captured(3).toLongLong();
    const qint64 seconds = m.captured(4).toLongLong();
    // Behind a minute, seconds are two digits below 60.
    if (hasMinutes && (m.capturedLength(4) > 2 || seconds >= 60 || (m.capturedLength(2) > 0 && minutes >= 60)))
        return std::nullopt;
    // The fraction is padded on the right to milliseconds: "5" becomes "500" and "25" becomes
    // "250".
    QString fraction = m.captured(5);
    while (fraction.size() < 3)
        fraction.append(QLatin1Char('0'));
    // Example: "1:02:03,500" gives ((1*60+2)*60+3)*1000+500 = 3723500, and "02:03.5" gives
    // (2*60+3)*1000+500 = 123500.
    const qint64 ms = ((hours * 60 + minutes) * 60 + seconds) * 1000 + fraction.toLongLong();
    return m.captured(1) == QLatin1String("-") ? -ms : ms;
}

QString formatTime(qint64 ms)
{
    // Hours are neither padded nor wrapped, so -3723500 prints as "-1:02:03,500" and 100 hours as
    // "100:00:00,000".
    const qint64 a = std::abs(ms);
    return QStringLiteral("%1%2:%3:%4,%5")
        .arg(ms < 0 ? QStringLiteral("-") : QString())
        .arg(a / 3600000)
        .arg(a / 60000 % 60, 2, 10, QLatin1Char('0'))
        .arg(a / 1000 % 60, 2, 10, QLatin1Char('0'))
        .arg(a % 1000, 3, 10, QLatin1Char('0'));
}

QString syncPointsProblem(SyncPoint a, SyncPoint b)
{
    if (a.fromMs < 0 || b.fromMs < 0 || a.toMs < 0 || b.toMs < 0)
        return QStringLiteral("Times cannot be before 0:00:00,000.");
    // The checks run in this order, so only the first problem found is reported.
    if (a.fromMs == b.fromMs)
        return QStringLiteral("Pick two cues that start at different times.");
    if (a.toMs == b.toMs)
        return QStringLiteral("The two new times must differ.");
    // Both points must map in the same direction. If a starts before b, a's new time must also be
    // before b's, so the line through them never runs backwards.
    if ((a.fromMs < b.fromMs) != (a.toMs < b.toMs))
        return QStringLiteral("The new times must keep the cues in the same order.");
    return {};
}

bool shift(SubtitleDocument& document, int first, int last, qint64 offsetMs)
{
    if (offsetMs == 0 || first > last || !document.contains(first))
        return false;
    // Success is read from the undo stack: true only when its index moved across shiftTimes.
    const int step = document.undoStack().index();
    document.shiftTimes(first, last, std::chrono::milliseconds(offsetMs));
    return document.undoStack().index() != step;
}

bool stretch(SubtitleDocument& document, SyncPoint a, SyncPoint b)
{
    // Unusable points are refused before stretchTimes ever sees them.
    if (!syncPointsProblem(a, b).isEmpty())
        return false;
    return applyTimes(document, CueChecks::stretchTimes(timesOf(document), a, b), QStringLiteral("Stretch timings")) > 0;
}

bool applySync(SubtitleDocument& document, const SyncProposal& proposal)
{
    if (!proposal.isFitted() || !SyncAlignment::keepsOrder(timesOf(document), proposal))
        return false;
    const QString label = proposal.target == SyncTarget::Speech ? QStringLiteral("Sync to speech")
                                                                : QStringLiteral("Sync to subtitle");
    // The times are reread here rather than reused from the keepsOrder check.
    return applyTimes(document, SyncAlignment::apply(timesOf(document), proposal), label) > 0;
}

int fixOverlaps(SubtitleDocument& document)
{
    return applyTimes(document, CueChecks::fixOverlaps(timesOf(document)), QStringLiteral("Fix overlaps"));
}

} // namespace TimingEdits
