// The sync proposal over the waveform: where each cue would go, as green
// bands along the lower part of the lane, and the split points as yellow
// handles across it that can be dragged to another pause.
#include "timeline/TimelineView.h"

#include <QPainter>

#include <cmath>

namespace {

constexpr QRgb kProposedFill = 0x6038d27a;
constexpr QRgb kProposedEdge = 0xff3ddc84;
constexpr QRgb kSplit = 0xfff2c14e;
constexpr QRgb kSplitInk = 0xff1b1e23;
// A split handle is taken within this many pixels of it.
constexpr int kSplitGrabPixels = 6;

} // namespace

void TimelineView::setSyncOverlay(std::optional<SyncOverlay> overlay)
{
    // Removing the overlay ends any split drag, whose row is an index into the splits.
    m_sync = std::move(overlay);
    if (!m_sync && m_drag.mode == DragMode::Split)
        m_drag = {};
    update();
}

double TimelineView::splitX(int index) const
{
    // Returns -1 when there is no overlay or the index is out of range.
    if (!m_sync || index < 0 || index >= int(m_sync->splits.size()))
        return -1;
    return xForTime(double(m_sync->splits[size_t(index)]));
}

// Returns the split whose line is nearest to x and within kSplitGrabPixels, or -1. The starting
// distance is one past that limit, and on a tie the earlier split wins.
int TimelineView::splitAt(double x) const
{
    if (!m_sync)
        return -1;
    int nearest = -1;
    double distance = kSplitGrabPixels + 1;
    for (int i = 0; i < int(m_sync->splits.size()); ++i) {
        const double d = std::abs(splitX(i) - x);
        if (d < distance) {
            distance = d;
            nearest = i;
        }
    }
    return nearest;
}

bool TimelineView::pressSplit(double x)
{
    const int index = splitAt(x);
    if (index < 0)
        return false;
    // The drag is reset, and its row holds the split index, not a cue row.
    m_drag = {};
    m_drag.mode = DragMode::Split;
    m_drag.row = index;
    m_drag.pressX = x;
    return true;
}

void TimelineView::dragSplit(double x)
{
    // The split is not moved here. The wanted time, rounded to a millisecond and never below zero,
    // is emitted for the receiver to apply.
    emit splitMoveRequested(m_drag.row, std::max<qint64>(0, std::llround(timeAtX(x))));
}

void TimelineView::paintSync(QPainter& p)
{
    // Expects m_sync to be set. Proposed bands fill the lane from 55 % of its height down to 2 px
    // above the bottom, and only cues that reach into the visible time are drawn.
    const double lane = height() - kRulerHeight;
    const double top = kRulerHeight + lane * 0.55;
    const double visibleFrom = visibleStartMs();
    const double visibleTo = visibleEndMs();
    // Saved and restored so that the pens and brushes set here do not carry into later drawing.
    p.save();
    p.setPen(QPen(QColor::fromRgba(kProposedEdge), 1.5));
    p.setBrush(QColor::fromRgba(kProposedFill));
    for (const CueTiming& t : m_sync->proposed) {
        if (double(t.endMs) < visibleFrom || double(t.startMs) > visibleTo)
            continue;
        const QRectF block = cueRect(t);
        p.drawRect(QRectF(block.left(), top, block.width(), height() - top - 2));
    }
    for (int i = 0; i < int(m_sync->splits.size()); ++i) {
        const double x = std::floor(splitX(i)) + 0.5;
        // Handles more than 8 px outside the view are skipped; the 36 px grip can still show in
        // part near an edge.
        if (x < -8 || x > width() + 8)
            continue;
        p.setPen(QPen(QColor::fromRgba(kSplit), 2));
        p.drawLine(QPointF(x, kRulerHeight), QPointF(x, height()));
        const QRectF grip(x - 18, kRulerHeight + 2, 36, 14);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(kSplit));
        p.drawRoundedRect(grip, 3, 3);
        p.setPen(QColor::fromRgba(kSplitInk));
        p.drawText(grip, Qt::AlignCenter, tr("split"));
    }
    p.restore();
}
