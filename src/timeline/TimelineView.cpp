/*
 * Turns mouse, wheel, key and menu input on the timeline into selection, drags, seeks and
 * requests, and maps between time and pixels through m_startMs and m_pixelsPerSecond. Timings,
 * flags and row lookups come from m_cues, whose row signals keep the label cache, the drag and the
 * selection lined up with the model. A press starts a Drag in a pending mode that becomes a real
 * Move or Span only once the pointer has travelled the start-drag distance. While a drag runs,
 * m_drag.live stands in for the model's timing. On release it emits retimeRequested, seekRequested
 * or spanSelected, and the model is never written here. Repaints are limited to the strips whose
 * time range changed.
 */
#include "timeline/TimelineView.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// Outer bound for every clamped time, and the "nothing to snap to" distance in snapped(). At 2^50
// ms, sums of such values stay far inside qint64.
constexpr qint64 kFar = qint64(1) << 50;

// Clamping before llround keeps an extreme pointer position or scale from overflowing the
// conversion. Halves round away from zero, so 12.5 gives 13 and -12.5 gives -13.
qint64 roundMs(double ms)
{
    return std::llround(std::clamp(ms, -double(kFar), double(kFar)));
}

} // namespace

TimelineView::TimelineView(QWidget* parent) : QWidget(parent)
{
    // Mouse tracking lets mouseMoveEvent update the resize cursor with no button held. The opaque
    // attribute skips background erasing, so painting must cover every pixel it is asked for.
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Changed text only marks those rows' cached labels stale; their layout is rebuilt on the next
    // paint.
    connect(&m_cues, &TimelineCues::rowsUpdated, this, &TimelineView::dropLabels);
    connect(&m_cues, &TimelineCues::rowsInserted, this, &TimelineView::onRowsInserted);
    connect(&m_cues, &TimelineCues::rowsRemoved, this, &TimelineView::onRowsRemoved);
    // After a reset the label cache is resized to the new row count. Any drag is dropped because
    // its row index may now name another cue, and a selection past the end is cleared.
    connect(&m_cues, &TimelineCues::rowsReset, this, [this] {
        m_labels.assign(size_t(m_cues.count()), {});
        m_drag = {};
        if (m_selectedRow >= m_cues.count())
            selectRow(-1, CueEdge::Whole);
    });
    connect(&m_cues, &TimelineCues::spanChanged, this, &TimelineView::updateSpan);
}

TimelineView::~TimelineView() = default;

QSize TimelineView::sizeHint() const
{
    return {800, 150};
}

QSize TimelineView::minimumSizeHint() const
{
    return {200, kRulerHeight + 40};
}

void TimelineView::setModel(QAbstractItemModel* model)
{
    // The selection is cleared first so selectedRowChanged(-1) fires before rows from another
    // model appear.
    selectRow(-1, CueEdge::Whole);
    m_cues.setModel(model);
}

void TimelineView::setPeaks(const WaveformPeaks& peaks)
{
    m_peaks = peaks;
    // Quiet recordings are drawn as loud as the band allows, up to eight times.
    PeakColumn whole;
    // One column spanning the whole recording (+1 so the last millisecond is inside) gives the
    // overall low and high. Loudest 0.5 gives a gain of 1.9; loudest 0.05 is capped at 8; silence
    // keeps 1.
    m_peaks.columns(0, double(m_peaks.durationMs()) + 1, std::span(&whole, 1));
    const float loudest = std::max(-whole.low, whole.high);
    m_waveGain = loudest > 0 ? std::min(0.95 / loudest, 8.0) : 1.0;
    update();
}

void TimelineView::setLimits(const CueLimits& limits)
{
    m_cues.setLimits(limits);
}

// Any row outside the model, -1 included, yields empty flags, which the tooltip takes to mean "no
// tooltip".
CueFlags TimelineView::flagsOf(int row) const
{
    return row >= 0 && row < m_cues.count() ? m_cues.flags(row) : CueFlags();
}

BurmeseIssues TimelineView::burmeseIssuesOf(int row) const
{
    return row >= 0 && row < m_cues.count() ? m_cues.burmeseIssues(row) : BurmeseIssues();
}

void TimelineView::setPlaying(bool playing)
{
    m_playing = playing;
    // Starting playback turns following back on even if a scroll had turned it off.
    if (playing)
        m_following = true;
}

double TimelineView::visibleEndMs() const
{
    return timeAtX(width());
}

double TimelineView::xForTime(double ms) const
{
    // At start 1000 ms and 100 px/s, 2500 ms maps to x 150, and timeAtX(150) gives back 2500.
    return (ms - m_startMs) * m_pixelsPerSecond / 1000.0;
}

double TimelineView::timeAtX(double x) const
{
    return m_startMs + x * 1000.0 / m_pixelsPerSecond;
}

void TimelineView::setVisibleStartMs(double ms)
{
    // Clamped to [0, kFar], and an unchanged value returns early so viewChanged fires only on a
    // real scroll.
    ms = std::clamp(ms, 0.0, double(kFar));
    if (ms == m_startMs)
        return;
    m_startMs = ms;
    update();
    emit viewChanged();
}

void TimelineView::setPixelsPerSecond(double pixelsPerSecond)
{
    pixelsPerSecond = std::clamp(pixelsPerSecond, kMinPixelsPerSecond, kMaxPixelsPerSecond);
    if (pixelsPerSecond == m_pixelsPerSecond)
        return;
    m_pixelsPerSecond = pixelsPerSecond;
    update();
    emit viewChanged();
}

void TimelineView::zoomAt(double x, double factor)
{
    // The new start puts the anchor time back under x. For x 200, anchor 5000 ms and a scale going
    // to 125 px/s, start = 5000 - 1600 = 3400. Near time zero the clamp to 0 lets the anchor drift
    // instead.
    const double anchor = timeAtX(x);
    const double scale = std::clamp(m_pixelsPerSecond * factor, kMinPixelsPerSecond, kMaxPixelsPerSecond);
    const double start = std::max(0.0, anchor - x * 1000.0 / scale);
    if (scale == m_pixelsPerSecond && start == m_startMs)
        return;
    m_pixelsPerSecond = scale;
    m_startMs = start;
    update();
    emit viewChanged();
}

void TimelineView::ensureVisible(qint64 fromMs, qint64 toMs)
{
    // The margin is 5% of the visible width. For a view of 0–10000 ms and a cue at 9500–11000, the
    // new start is min(9000, 11500 - 10000) = 1500, leaving the cue's end 500 ms short of the
    // right edge. For a span wider than the view, from - margin wins, so its start stays in view.
    const double widthMs = visibleEndMs() - m_startMs;
    const double margin = widthMs * 0.05;
    if (fromMs < m_startMs)
        setVisibleStartMs(double(fromMs) - margin);
    else if (toMs > visibleEndMs())
        setVisibleStartMs(std::min(double(fromMs) - margin, double(toMs) + margin - widthMs));
}

void TimelineView::setPlayhead(qint64 ms)
{
    if (ms == m_playheadMs)
        return;
    // Taken before m_playheadMs changes, so the strip at the old position can be repainted too.
    const double oldX = xForTime(double(m_playheadMs));
    m_playheadMs = ms;
    if (m_playing && m_following && m_drag.mode == DragMode::None) {
        // Page by page rather than scrolling every frame: the text stays still
        // long enough to be read, and most frames repaint two thin strips.
        const double widthMs = visibleEndMs() - m_startMs;
        // The page turns when the head leaves the view or passes 90% of its width; the head is
        // then placed at 10%. With 10000 ms shown from 0, a head at 9001 moves the start to 8001.
        // setVisibleStartMs repaints everything, so the strip updates are skipped.
        if (double(ms) < m_startMs || double(ms) > m_startMs + widthMs * 0.9) {
            setVisibleStartMs(double(ms) - widthMs * 0.1);
            return;
        }
    }
    const double newX = xForTime(double(ms));
    for (const double x : {oldX, newX}) {
        // A 13-pixel strip around each position is repainted, unless that position is more than 8
        // px off screen.
        if (x > -8 && x < width() + 8)
            update(QRect(int(std::floor(x)) - 6, 0, 13, height()));
    }
}

void TimelineView::setSelectedRow(int row)
{
    selectRow(row, CueEdge::Whole);
}

void TimelineView::selectRow(int row, CueEdge edge)
{
    // Out-of-range rows become -1, so m_selectedRow is either a valid row or none.
    if (row < 0 || row >= m_cues.count())
        row = -1;
    const int oldRow = m_selectedRow;
    const CueEdge oldEdge = m_selectedEdge;
    m_selectedRow = row;
    m_selectedEdge = edge;
    // Both the old and the new selected cue are repainted, and each signal fires only for the part
    // that changed.
    for (const int r : {oldRow, row}) {
        if (r >= 0 && r < m_cues.count())
            updateSpan(m_cues.timing(r).startMs, m_cues.timing(r).endMs);
    }
    if (row != oldRow)
        emit selectedRowChanged(row);
    if (edge != oldEdge)
        emit selectedEdgeChanged(edge);
}

void TimelineView::selectPreviousCue()
{
    if (m_cues.count() == 0)
        return;
    // With no selection the row comes from the play head through firstRowAfter. The bounds keep it
    // in 0..count-1, so at the first cue "previous" selects the same cue again.
    const int row = m_selectedRow >= 0 ? std::max(m_selectedRow - 1, 0)
                                       : std::max(m_cues.firstRowAfter(m_playheadMs - 1) - 1, 0);
    selectRow(row, CueEdge::Whole);
    ensureVisible(m_cues.timing(row).startMs, m_cues.timing(row).endMs);
}

void TimelineView::selectNextCue()
{
    if (m_cues.count() == 0)
        return;
    const int row = m_selectedRow >= 0 ? std::min(m_selectedRow + 1, m_cues.count() - 1)
                                       : std::min(m_cues.firstRowAfter(m_playheadMs - 1), m_cues.count() - 1);
    selectRow(row, CueEdge::Whole);
    ensureVisible(m_cues.timing(row).startMs, m_cues.timing(row).endMs);
}

void TimelineView::nudgeSelectedEdge(qint64 deltaMs)
{
    if (m_selectedRow < 0 || deltaMs == 0)
        return;
    // Start is clamped to [0, end - 20], and to 0 when the cue is already shorter than 20 ms. End
    // stays at least 20 ms after start. Whole keeps the length and stops at 0, so start 10 nudged
    // by -50 gives start 0 with the end moved by only 10.
    const CueTiming was = m_cues.timing(m_selectedRow);
    CueTiming now = was;
    switch (m_selectedEdge) {
    case CueEdge::Start:
        now.startMs = std::clamp(was.startMs + deltaMs, qint64(0), std::max(qint64(0), was.endMs - kShortestCueMs));
        break;
    case CueEdge::End:
        now.endMs = std::max(was.endMs + deltaMs, was.startMs + kShortestCueMs);
        break;
    case CueEdge::Whole:
        now.startMs = std::max(qint64(0), was.startMs + deltaMs);
        now.endMs = now.startMs + (was.endMs - was.startMs);
        break;
    }
    // Only a real change is requested, and the document applies it; the view's times update when
    // the model reports back.
    if (now != was)
        emit retimeRequested(m_selectedRow, now.startMs, now.endMs);
}

CueTiming TimelineView::timingOf(int row) const
{
    // Only during a real drag does the dragged row report its live times, so hit-testing and
    // painting follow the pointer. In the pending modes the model's times are still shown.
    if (row == m_drag.row && (m_drag.mode == DragMode::Move || m_drag.mode == DragMode::ResizeStart
                              || m_drag.mode == DragMode::ResizeEnd))
        return m_drag.live;
    return m_cues.timing(row);
}

void TimelineView::updateSpan(qint64 fromMs, qint64 toMs)
{
    // Pixel bounds are clamped to a few pixels beyond the widget before the int conversion, so a
    // huge time range cannot overflow the rect. A range wholly off screen is skipped.
    const double x0 = std::max(-8.0, std::floor(xForTime(double(fromMs)))) - 2;
    const double x1 = std::min(width() + 8.0, std::ceil(xForTime(double(toMs)))) + 2;
    if (x1 < 0 || x0 > width())
        return;
    update(QRect(int(x0), 0, int(x1 - x0) + 1, height()));
}

// The selection stays on its cue as rows come and go around it.
void TimelineView::onRowsInserted(int first, int last)
{
    const int count = last - first + 1;
    // The insert position is capped at the cache size, so a cache shorter than the model cannot
    // index past its end.
    m_labels.insert(m_labels.begin() + std::min<qsizetype>(first, qsizetype(m_labels.size())), size_t(count), {});
    // Row indices shift, so a drag in progress is abandoned rather than left retiming the wrong
    // cue.
    m_drag = {};
    if (m_selectedRow >= first) {
        m_selectedRow += count;
        emit selectedRowChanged(m_selectedRow);
    }
}

void TimelineView::onRowsRemoved(int first, int last)
{
    const int count = last - first + 1;
    // Only the part of the removed range that the cache actually holds is erased.
    if (first < int(m_labels.size()))
        m_labels.erase(m_labels.begin() + first, m_labels.begin() + std::min(last + 1, int(m_labels.size())));
    m_drag = {};
    // A selected cue that is removed leaves no selection, and the edge resets to Whole. A
    // selection after the removed rows moves down by their count.
    if (m_selectedRow >= first && m_selectedRow <= last) {
        m_selectedRow = -1;
        m_selectedEdge = CueEdge::Whole;
        emit selectedRowChanged(-1);
    } else if (m_selectedRow > last) {
        m_selectedRow -= count;
        emit selectedRowChanged(m_selectedRow);
    }
}

void TimelineView::dropLabels(int first, int last)
{
    // Width -1 matches no block width, so labelFor re-elides these rows on the next paint.
    for (int row = std::max(first, 0); row <= last && row < int(m_labels.size()); ++row)
        m_labels[size_t(row)].width = -1;
}

TimelineView::Hit TimelineView::hitAt(double x, double y) const
{
    // The ruler band never hits a cue.
    if (y < kRulerHeight)
        return {};
    const double grabMs = kEdgeGrabPixels * 1000.0 / m_pixelsPerSecond;
    const double t = timeAtX(x);
    // Only rows near the pointer are scored: the grab distance in ms plus 1 ms on each side.
    const auto [first, last] = m_cues.rowsBetween(roundMs(t - grabMs) - 1, roundMs(t + grabMs) + 1);
    Hit best;
    double bestScore = kEdgeGrabPixels + 1;
    for (int row = first; row < last; ++row) {
        const CueTiming c = timingOf(row);
        const double x0 = xForTime(double(c.startMs));
        const double x1 = xForTime(double(c.endMs));
        // Where two edges meet, the one of the block the pointer is in wins;
        // the selected cue wins over its neighbours.
        const double bias = row == m_selectedRow ? -0.25 : 0;
        // Score is the pixel distance, plus 0.5 when the pointer is outside the block on that
        // side, minus 0.25 for the selected row; the lowest within 5 px wins. Where cue A ends and
        // B starts at x 100, a pointer at 99 gives A's end 1 and B's start 1.5, so A's end is
        // taken.
        const double startScore = std::abs(x - x0) + (x >= x0 ? 0 : 0.5) + bias;
        const double endScore = std::abs(x - x1) + (x <= x1 ? 0 : 0.5) + bias;
        // Blocks 10 px wide or less offer their start only in the left half and their end only in
        // the right half, so both edges stay reachable.
        if (std::abs(x - x0) <= kEdgeGrabPixels && startScore < bestScore && (x1 - x0 > 2 * kEdgeGrabPixels || x <= (x0 + x1) / 2)) {
            bestScore = startScore;
            best = {row, CueEdge::Start};
        }
        if (std::abs(x - x1) <= kEdgeGrabPixels && endScore < bestScore && (x1 - x0 > 2 * kEdgeGrabPixels || x > (x0 + x1) / 2)) {
            bestScore = endScore;
            best = {row, CueEdge::End};
        }
    }
    if (best.row >= 0)
        return best;
    // No edge in reach falls back to the block body under the pointer, as a Whole hit.
    const int row = m_cues.rowAt(roundMs(t));
    return row >= 0 ? Hit{row, CueEdge::Whole} : Hit{};
}

qint64 TimelineView::snapped(qint64 ms, bool snap, int exceptRow, qint64* distance) const
{
    if (distance)
        *distance = kFar;
    if (!snap)
        return ms;
    // The tolerance is 6 px in time: 60 ms at 100 px/s and 3 ms at 2000 px/s. The dragged row's
    // own edges are excluded.
    const qint64 tolerance = roundMs(kSnapPixels * 1000.0 / m_pixelsPerSecond);
    std::optional<qint64> target = m_cues.nearestEdge(ms, tolerance, exceptRow);
    // The play head replaces the cue edge only when strictly closer, so on a tie the cue edge
    // wins.
    if (std::abs(m_playheadMs - ms) <= tolerance && (!target || std::abs(m_playheadMs - ms) < std::abs(*target - ms)))
        target = m_playheadMs;
    if (!target)
        return ms;
    if (distance)
        *distance = std::abs(*target - ms);
    return *target;
}

void TimelineView::applyDrag(double x, bool snap)
{
    // The union of the live and original times before this move, so the block's old position is
    // repainted as well.
    const qint64 before0 = std::min(m_drag.live.startMs, m_drag.original.startMs);
    const qint64 before1 = std::max(m_drag.live.endMs, m_drag.original.endMs);
    const QRect oldReadout = readoutRect();
    const qint64 at = roundMs(timeAtX(x));
    const CueTiming o = m_drag.original;
    switch (m_drag.mode) {
    case DragMode::ResizeStart:
        // Start is clamped like a nudge: never below 0, never within 20 ms of the fixed end.
        m_drag.live = {std::clamp(snapped(at, snap, m_drag.row), qint64(0), std::max(qint64(0), o.endMs - kShortestCueMs)),
                       o.endMs};
        break;
    case DragMode::ResizeEnd:
        m_drag.live = {o.startMs, std::max(snapped(at, snap, m_drag.row), o.startMs + kShortestCueMs)};
        break;
    case DragMode::Move: {
        const qint64 length = o.endMs - o.startMs;
        // The block moves by the pointer's offset from the press, not to the pointer.
        qint64 start = o.startMs + (at - m_drag.pressMs);
        qint64 byStart = 0, byEnd = 0;
        const qint64 startTo = snapped(start, snap, m_drag.row, &byStart);
        const qint64 endTo = snapped(start + length, snap, m_drag.row, &byEnd);
        // Both ends are tried for a snap and the closer one wins, the start on a tie. For start
        // 1230 and length 500, an edge at 1750 is 20 ms from the end, so the block moves to
        // 1250–1750. The later floor at 0 keeps the length.
        if (byStart <= byEnd && byStart < kFar)
            start = startTo;
        else if (byEnd < kFar)
            start = endTo - length;
        start = std::max(qint64(0), start);
        m_drag.live = {start, start + length};
        break;
    }
    default:
        return;
    }
    updateSpan(std::min(before0, m_drag.live.startMs), std::max(before1, m_drag.live.endMs));
    update(oldReadout);
    // The time readout moves with the block, so both its old and new rects are repainted.
    update(readoutRect());
}

void TimelineView::finishDrag(double x)
{
    // The drag is cleared before any signal, so timingOf already returns model times when the
    // owner reacts.
    const Drag drag = m_drag;
    m_drag = {};
    switch (drag.mode) {
    // A click in empty space hides the old span and then seeks like a click on a cue body. Seeking
    // turns following back on.
    case DragMode::PendingSpan:
        if (m_span) {
            updateSpan(m_span->startMs, m_span->endMs);
            m_span.reset();
        }
        [[fallthrough]];
    case DragMode::PendingMove:
        m_following = true;
        emit seekRequested(std::max(qint64(0), roundMs(timeAtX(x))));
        break;
    case DragMode::Move:
    case DragMode::ResizeStart:
    case DragMode::ResizeEnd:
        updateSpan(std::min(drag.live.startMs, drag.original.startMs), std::max(drag.live.endMs, drag.original.endMs));
        update(m_readoutRect);
        // A drag that ends where it started requests nothing.
        if (drag.live != drag.original)
            emit retimeRequested(drag.row, drag.live.startMs, drag.live.endMs);
        break;
    case DragMode::Span:
        // A span of zero length is not reported, though it stays drawn.
        if (m_span && m_span->endMs > m_span->startMs)
            emit spanSelected(m_span->startMs, m_span->endMs);
        break;
    case DragMode::None:
        break;
    }
}

void TimelineView::updateCursor(double x, double y)
{
    const Hit hit = hitAt(x, y);
    // The resize cursor shows only over an edge. Body and empty space keep the arrow.
    setCursor(hit.row >= 0 && hit.edge != CueEdge::Whole ? Qt::SizeHorCursor : Qt::ArrowCursor);
}

void TimelineView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPointF pos = event->position();
    const Hit hit = hitAt(pos.x(), pos.y());
    // Each press starts a fresh Drag, and pressMs anchors both the Move offset and the Span.
    m_drag = {};
    m_drag.pressX = pos.x();
    m_drag.pressMs = roundMs(timeAtX(pos.x()));
    if (hit.row >= 0) {
        m_drag.row = hit.row;
        m_drag.original = m_drag.live = m_cues.timing(hit.row);
        m_drag.mode = hit.edge == CueEdge::Start ? DragMode::ResizeStart
                      : hit.edge == CueEdge::End ? DragMode::ResizeEnd
                                                 : DragMode::PendingMove;
        // Pressing an edge selects that edge, so later nudges move the same edge; a body press
        // selects the whole cue.
        selectRow(hit.row, hit.edge);
    } else {
        m_drag.mode = DragMode::PendingSpan;
    }
}

void TimelineView::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF pos = event->position();
    if (m_drag.mode == DragMode::None) {
        updateCursor(pos.x(), pos.y());
        return;
    }
    // Only horizontal travel counts. Below the start-drag distance the press stays a click and
    // release seeks.
    const bool beyondClick = std::abs(pos.x() - m_drag.pressX) >= QApplication::startDragDistance();
    if (m_drag.mode == DragMode::PendingMove && beyondClick)
        m_drag.mode = DragMode::Move;
    if (m_drag.mode == DragMode::PendingSpan && beyondClick)
        m_drag.mode = DragMode::Span;
    if (m_drag.mode == DragMode::Span) {
        const qint64 at = std::max(qint64(0), roundMs(timeAtX(pos.x())));
        const std::optional<TimeSpan> was = m_span;
        // The span runs between the press time and the pointer in either order, floored at 0. The
        // old and new spans are both repainted.
        m_span = TimeSpan{std::min(at, m_drag.pressMs), std::max(at, m_drag.pressMs)};
        if (was)
            updateSpan(was->startMs, was->endMs);
        updateSpan(m_span->startMs, m_span->endMs);
        return;
    }
    // Holding Shift turns snapping off for this move.
    applyDrag(pos.x(), !event->modifiers().testFlag(Qt::ShiftModifier));
}

void TimelineView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    finishDrag(event->position().x());
}

void TimelineView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // This follows a press and release that have already selected the cue and seeked.
    const Hit hit = hitAt(event->position().x(), event->position().y());
    if (event->button() == Qt::LeftButton && hit.row >= 0)
        emit editRequested(hit.row);
}

void TimelineView::keyPressEvent(QKeyEvent* event)
{
    const bool dragging = m_drag.mode == DragMode::Move || m_drag.mode == DragMode::ResizeStart
                          || m_drag.mode == DragMode::ResizeEnd;
    // Esc during a real drag restores the drawing and emits nothing, so the cue keeps its times.
    // Pending drags let the key through.
    if (event->key() == Qt::Key_Escape && dragging) {
        updateSpan(std::min(m_drag.live.startMs, m_drag.original.startMs),
                   std::max(m_drag.live.endMs, m_drag.original.endMs));
        update(m_readoutRect);
        m_drag = {};
        return;
    }
    QWidget::keyPressEvent(event);
}

void TimelineView::wheelEvent(QWheelEvent* event)
{
    const QPoint angle = event->angleDelta();
    if (event->modifiers().testFlag(Qt::ControlModifier)) {
        // Each wheel notch (120 units) scales by 1.25, so two notches the other way divide by
        // 1.5625.
        zoomAt(event->position().x(), std::pow(1.25, angle.y() / 120.0));
    } else {
        // Wheel down or right looks later; a touchpad's own pixels are used as they come.
        const QPoint pixels = event->pixelDelta();
        // A notch scrolls an eighth of the width. Scrolling while playing stops following until
        // playback restarts or a seek.
        const double dx = !pixels.isNull() ? -double(pixels.x() + pixels.y())
                                           : -double(angle.x() + angle.y()) / 120.0 * width() / 8.0;
        setVisibleStartMs(m_startMs + dx * 1000.0 / m_pixelsPerSecond);
        if (m_playing)
            m_following = false;
    }
    event->accept();
}

void TimelineView::contextMenuEvent(QContextMenuEvent* event)
{
    const qint64 at = std::max(qint64(0), roundMs(timeAtX(event->pos().x())));
    // The new cue uses the selected span when the click is inside it. Otherwise it runs 2000 ms
    // from the click, cut at the next cue's start, unless that leaves under 20 ms. A click at 5000
    // with a cue at 6200 gives 5000–6200; with a cue at 5010 it gives 5000–7000.
    TimeSpan span{at, at + kInsertedCueMs};
    if (m_span && at >= m_span->startMs && at <= m_span->endMs) {
        span = *m_span;
    } else {
        const int next = m_cues.firstRowAfter(at);
        if (next < m_cues.count())
            span.endMs = std::min(span.endMs, m_cues.timing(next).startMs);
        if (span.endMs - span.startMs < kShortestCueMs)
            span.endMs = span.startMs + kInsertedCueMs;
    }
    auto* menu = new QMenu(this);
    // The menu deletes itself when closed, and the span is captured by value, so the action needs
    // no other state.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* insert = menu->addAction(tr("Insert cue here"));
    insert->setObjectName(QStringLiteral("insertCue"));
    connect(insert, &QAction::triggered, this, [this, span] { emit insertRequested(span.startMs, span.endMs); });
    menu->popup(event->globalPos());
}

bool TimelineView::event(QEvent* event)
{
    if (event->type() != QEvent::ToolTip)
        return QWidget::event(event);
    auto* help = static_cast<QHelpEvent*>(event);
    const Hit hit = hitAt(help->pos().x(), help->pos().y());
    const CueFlags flags = flagsOf(hit.row);
    // A row with no flags, or no row, hides any tooltip shown.
    if (flags == CueFlags()) {
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    const CueTiming t = m_cues.timing(hit.row);
    const CueLimits limits = m_cues.limits();
    QStringList lines;
    // One line per broken check, each quoting the limit in force; the reading speed is shown to
    // one decimal.
    if (flags & CueFlag::Overlap)
        lines << tr("Shown at the same time as another cue");
    if (flags & CueFlag::TooShort)
        lines << tr("Shorter than %1 s").arg(double(limits.minDurationMs) / 1000.0);
    if (flags & CueFlag::TooLong)
        lines << tr("Longer than %1 s").arg(double(limits.maxDurationMs) / 1000.0);
    if (flags & CueFlag::TooFast)
        lines << tr("%1 characters per second (at most %2)")
                     .arg(CueChecks::readingSpeed(m_cues.readingLength(hit.row), t.endMs - t.startMs), 0, 'f', 1)
                     .arg(limits.maxCharsPerSecond);
    if (flags & CueFlag::Burmese)
        lines << tr("Burmese: %1").arg(BurmeseChecks::describe(m_cues.burmeseIssues(hit.row)));
    QToolTip::showText(help->globalPos(), lines.join(QLatin1Char('\n')), this);
    return true;
}

void TimelineView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // One peak column per pixel, at least one, is kept between paints. The visible end moved, so
    // viewChanged fires.
    m_columns.resize(size_t(std::max(width(), 1)));
    m_waveLines.reserve(width());
    emit viewChanged();
}

void TimelineView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange) {
        // A new font changes every text layout, so all cached cue and ruler labels are dropped.
        m_labels.assign(size_t(m_cues.count()), {});
        m_tickLabels.clear();
    }
    QWidget::changeEvent(event);
}
