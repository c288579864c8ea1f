/*
 * Mirrors the model's top-level rows for the timeline in parallel vectors indexed by row: each
 * cue's times, a one-line label, its reading length, its Burmese issues and its CueChecks flags.
 * Inserted, removed and changed rows are patched in place. A reset, layout change or move rereads
 * everything in time-boxed slices, continued through the event loop. After each change `recheck`
 * recomputes all flags and the longest cue, and the handlers emit the affected rows plus a span of
 * time to redraw. The lookups use binary search on start times, so they rely on rows being in
 * start order.
 */
#include "timeline/core/TimelineCues.h"

#include "document/core/CueRoles.h"
#include "document/core/SubtitleMarkup.h"

#include <QAbstractItemModel>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace {

// A span starts as from = max and to = −max, which means nothing yet; `widen` grows it, and `from
// <= to` tells whether anything was added.
constexpr qint64 kEverything = std::numeric_limits<qint64>::max();
// A new list is read in slices of about this long, in batches of rows.
constexpr qint64 kReadSliceMs = 8;
constexpr int kReadBatch = 512;

// Markup is stripped, every line-break form becomes '\n', and lines are joined: "Hi\r\nthere"
// becomes "Hi / there".
QString oneLine(const QString& text)
{
    QString plain = stripSubtitleMarkup(text);
    plain.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    plain.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    plain.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return plain.trimmed().replace(QLatin1Char('\n'), QLatin1String(" / "));
}

bool concernsCues(const QList<int>& roles)
{
    // An empty roles list from dataChanged means every role may have changed.
    if (roles.isEmpty())
        return true;
    return std::any_of(roles.begin(), roles.end(), [](int role) {
        return role == CueRoles::Text || role == CueRoles::StartMs || role == CueRoles::EndMs;
    });
}

void widen(qint64& from, qint64& to, const CueTiming& t)
{
    // Both ends go into min and max, so a cue whose end lies before its start still widens the
    // span correctly.
    from = std::min(from, std::min(t.startMs, t.endMs));
    to = std::max(to, std::max(t.startMs, t.endMs));
}

} // namespace

TimelineCues::TimelineCues(QObject* parent) : QObject(parent) {}

void TimelineCues::setModel(QAbstractItemModel* model)
{
    // Only top-level rows (invalid parent) are mirrored; structural changes this class does not
    // patch fall back to a full reload.
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    m_model = model;
    if (model) {
        connect(model, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) {
                    if (!topLeft.parent().isValid() && concernsCues(roles))
                        onDataChanged(topLeft.row(), bottomRight.row());
                });
        connect(model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex& parent, int first, int last) {
            if (!parent.isValid())
                onRowsInserted(first, last);
        });
        connect(model, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex& parent, int first, int last) {
            if (!parent.isValid())
                onRowsRemoved(first, last);
        });
        connect(model, &QAbstractItemModel::modelReset, this, &TimelineCues::reload);
        connect(model, &QAbstractItemModel::layoutChanged, this, &TimelineCues::reload);
        connect(model, &QAbstractItemModel::rowsMoved, this, &TimelineCues::reload);
        connect(model, &QObject::destroyed, this, &TimelineCues::reload);
    }
    reload();
}

void TimelineCues::setLimits(const CueLimits& limits)
{
    m_limits = limits;
    qint64 from = kEverything, to = -kEverything;
    // Only rows whose flags change under the new limits are redrawn, and nothing is emitted when
    // none change.
    recheck(from, to);
    if (from <= to)
        emit spanChanged(from, to);
}

void TimelineCues::reload()
{
    m_times.clear();
    m_labels.clear();
    m_lengths.clear();
    m_burmese.clear();
    // With `m_flags` empty, `recheck` treats every row as new, so each one widens the span.
    m_flags.clear();
    m_longestMs = 0;
    // The first slice is the whole of any usual list: it is told as a reset,
    // so views keep what they can (a selected row) as before.
    readMore(true);
}

void TimelineCues::readMore(bool reset)
{
    // Clearing the flag here means an older queued continuation does nothing unless this call
    // queues again.
    m_readQueued = false;
    const int total = m_model ? m_model->rowCount() : 0;
    const int first = count();
    QElapsedTimer budget;
    budget.start();
    int end = first;
    // The first batch is always read, even over budget, so each call makes progress. For example,
    // 2000 rows read 512 at a time until about 8 ms have passed.
    while (end < total && (end == first || budget.elapsed() < kReadSliceMs)) {
        const int next = std::min(total, end + kReadBatch);
        // The vectors grow before `readRows`, which writes by index. `m_flags` is not grown here;
        // `recheck` replaces it with a full-length list.
        m_times.resize(size_t(next));
        m_labels.resize(size_t(next));
        m_lengths.resize(size_t(next));
        m_burmese.resize(size_t(next));
        readRows(end, next - 1);
        end = next;
    }
    qint64 from = kEverything, to = -kEverything;
    if (reset || end > first)
        recheck(from, to);
    if (reset) {
        emit rowsReset();
        // After a reset the whole timeline is stale, so the span is everything.
        emit spanChanged(-kEverything, kEverything);
    } else if (end > first) {
        for (int row = first; row < end; ++row)
            widen(from, to, m_times[size_t(row)]);
        emit rowsInserted(first, end - 1);
        emit spanChanged(from, to);
    }
    if (end < total) {
        m_readQueued = true;
        // A zero-delay timer lets the event loop run between slices.
        QTimer::singleShot(0, this, [this] {
            if (m_readQueued)
                readMore(false);
        });
    }
}

void TimelineCues::readRows(int first, int last)
{
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = m_model->index(row, 0);
        CueTiming& t = m_times[size_t(row)];
        t.startMs = index.data(CueRoles::StartMs).toLongLong();
        t.endMs = index.data(CueRoles::EndMs).toLongLong();
        const QString text = index.data(CueRoles::Text).toString();
        m_labels[size_t(row)] = oneLine(text);
        m_lengths[size_t(row)] = CueChecks::readingLength(text);
        m_burmese[size_t(row)] = BurmeseChecks::check(text);
    }
}

void TimelineCues::onDataChanged(int first, int last)
{
    // Clamped to rows already read; later rows will be read fresh by `readMore`.
    first = std::max(first, 0);
    last = std::min(last, count() - 1);
    if (first > last)
        return;
    // The span covers each row's old and new times, so a cue moved in time is redrawn at both
    // places.
    qint64 from = kEverything, to = -kEverything;
    for (int row = first; row <= last; ++row)
        widen(from, to, m_times[size_t(row)]);
    readRows(first, last);
    for (int row = first; row <= last; ++row)
        widen(from, to, m_times[size_t(row)]);
    recheck(from, to);
    emit rowsUpdated(first, last);
    emit spanChanged(from, to);
}

void TimelineCues::onRowsInserted(int first, int last)
{
    // `readMore` continues from `count()`, so rows inserted past it are picked up there.
    if (first > count())
        return;  // among the rows still to read
    const auto n = size_t(last - first + 1);
    m_times.insert(m_times.begin() + first, n, {});
    m_labels.insert(m_labels.begin() + first, n, {});
    m_lengths.insert(m_lengths.begin() + first, n, 0);
    m_burmese.insert(m_burmese.begin() + first, n, BurmeseIssues());
    // Placeholder flags keep `m_flags` row for row with `m_times`, which `recheck` relies on for
    // its comparison.
    m_flags.insert(first, qsizetype(n), CueFlags());
    readRows(first, last);
    qint64 from = kEverything, to = -kEverything;
    for (int row = first; row <= last; ++row)
        widen(from, to, m_times[size_t(row)]);
    recheck(from, to);
    emit rowsInserted(first, last);
    emit spanChanged(from, to);
}

void TimelineCues::onRowsRemoved(int first, int last)
{
    first = std::max(first, 0);
    last = std::min(last, count() - 1);
    if (first > last)
        return;  // among the rows still to read
    // The span is taken before erasing, while the removed rows' times are still held.
    qint64 from = kEverything, to = -kEverything;
    for (int row = first; row <= last; ++row)
        widen(from, to, m_times[size_t(row)]);
    m_times.erase(m_times.begin() + first, m_times.begin() + last + 1);
    m_labels.erase(m_labels.begin() + first, m_labels.begin() + last + 1);
    m_lengths.erase(m_lengths.begin() + first, m_lengths.begin() + last + 1);
    m_burmese.erase(m_burmese.begin() + first, m_burmese.begin() + last + 1);
    m_flags.remove(first, last - first + 1);
    recheck(from, to);
    emit rowsRemoved(first, last);
    emit spanChanged(from, to);
}

void TimelineCues::recheck(qint64& dirtyFrom, qint64& dirtyTo)
{
    // m_flags still holds the earlier flags, row for row with m_times.
    QList<CueFlags> fresh = CueChecks::check(m_times, m_lengths, m_limits);
    m_longestMs = 0;
    // Flags are recomputed for all rows, since a change to one cue can alter a neighbour's flags.
    // The Burmese flag is added on top, and the longest duration is found in the same pass.
    for (int row = 0; row < count(); ++row) {
        if (m_burmese[size_t(row)] != BurmeseIssues())
            fresh[row] |= CueFlag::Burmese;
        const CueTiming& t = m_times[size_t(row)];
        m_longestMs = std::max(m_longestMs, t.endMs - t.startMs);
        if (row >= m_flags.size() || fresh[row] != m_flags[row])
            widen(dirtyFrom, dirtyTo, t);
    }
    m_flags = std::move(fresh);
}

std::pair<int, int> TimelineCues::rowsBetween(qint64 fromMs, qint64 toMs) const
{
    auto byStart = [](const CueTiming& t, qint64 ms) { return t.startMs < ms; };
    // A half-open range of rows that may overlap [fromMs, toMs). A cue starting up to
    // `m_longestMs` earlier may still reach fromMs: with a longest cue of 5000 ms and fromMs
    // 10000, the search starts at the first cue starting at 5000 or later.
    const auto first = std::lower_bound(m_times.begin(), m_times.end(), fromMs - m_longestMs, byStart);
    const auto last = std::lower_bound(first, m_times.end(), toMs, byStart);
    return {int(first - m_times.begin()), int(last - m_times.begin())};
}

int TimelineCues::firstRowAfter(qint64 ms) const
{
    // The index of the first row starting strictly after `ms`.
    const auto it = std::upper_bound(m_times.begin(), m_times.end(), ms,
                                     [](qint64 at, const CueTiming& t) { return at < t.startMs; });
    return int(it - m_times.begin());
}

int TimelineCues::rowAt(qint64 ms) const
{
    // Walks back over rows starting at or before `ms`. It stops once a start lies more than the
    // longest duration earlier, since no such cue can reach `ms`. It returns the latest-starting
    // cue whose end is after `ms`.
    for (int row = firstRowAfter(ms) - 1; row >= 0; --row) {
        const CueTiming& t = m_times[size_t(row)];
        if (t.startMs < ms - m_longestMs)
            break;
        if (t.endMs > ms)
            return row;
    }
    return -1;
}

std::optional<qint64> TimelineCues::nearestEdge(qint64 ms, qint64 toleranceMs, int exceptRow) const
{
    std::optional<qint64> best;
    qint64 bestDistance = toleranceMs + 1;
    // The +1 is needed because `rowsBetween` excludes starts equal to its end, so a start at
    // exactly ms + tolerance stays in range. The distance limit is inclusive, and on a tie the
    // first edge found is kept.
    const auto [first, last] = rowsBetween(ms - toleranceMs, ms + toleranceMs + 1);
    for (int row = first; row < last; ++row) {
        if (row == exceptRow)
            continue;
        for (const qint64 edge : {m_times[size_t(row)].startMs, m_times[size_t(row)].endMs}) {
            const qint64 distance = std::abs(edge - ms);
            if (distance < bestDistance) {
                bestDistance = distance;
                best = edge;
            }
        }
    }
    return best;
}
