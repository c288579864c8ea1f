// Drawing of the timeline. Every paint covers only the exposed strip: the
// waveform is read for those pixel columns, and cues are found by binary
// search. Texts are elided and laid out once per block width and kept.
//
// Everything below the waveform is painted opaque: the raster engine hands
// each translucent fill taller than about a hundred lines to its thread pool,
// and thousands of such hand-overs cost more than the drawing itself. So the
// blocks are drawn first and the waveform over them.

#include "timeline/TimelineView.h"

#include <QPaintEvent>
#include <QPainter>

#include <array>
#include <cmath>

namespace {

// A dark band, like the player above it, so the picture stays what stands out.
// Fills of blocks and tints are the translucent colours they stand for,
// already blended over the background.
constexpr QRgb kBackground = 0xff1b1e23;
constexpr QRgb kRulerBackground = 0xff262a31;
constexpr QRgb kRulerInk = 0xff8d94a0;
constexpr QRgb kWave = 0xff4fa3a5;
constexpr QRgb kCentreLine = 0xff33383f;
constexpr QRgb kCueFill = 0xff2a4664;
constexpr QRgb kCueEdge = 0xff6fa8dc;
constexpr QRgb kSelectedFill = 0xff735629;
constexpr QRgb kOverlapTint = 0xff6b475c;
// The only colours here with alpha below ff are this one and kSpanFill, and both are drawn after
// the waveform, so no translucent fill lies under it.
constexpr QRgb kLabelBacking = 0x78000000;
constexpr QRgb kSelectedEdge = 0xfff2c14e;
constexpr QRgb kText = 0xfff4f6f8;
constexpr QRgb kPlayhead = 0xffff5a5f;
constexpr QRgb kSpanFill = 0x40ffffff;
constexpr QRgb kOverlap = 0xffe5484d;
constexpr QRgb kTooShort = 0xfff2d544;
constexpr QRgb kTooLong = 0xffa78bfa;
constexpr QRgb kTooFast = 0xffff8a3d;
constexpr QRgb kBurmese = 0xffb78cff;

// Tick intervals in milliseconds: major ticks get a longer line and a label, minor ticks only a
// short line.
struct TickStep {
    qint64 major;
    qint64 minor;
};

// Labelled ticks at least this far apart.
constexpr double kLabelSpacing = 90;

// Picks the first step whose major interval spans at least kLabelSpacing pixels at this zoom. At
// 100 px/s, 500 ms gives 50 px and 1000 ms gives 100 px, so {1000, 200} is chosen. When even the
// last step is narrower than that, it is returned anyway.
TickStep tickStepFor(double pixelsPerSecond)
{
    // Every major interval is a whole multiple of its minor one, which the ruler loop relies on to
    // land on each major tick.
    static constexpr std::array<TickStep, 20> steps{{{10, 2},        {20, 5},          {50, 10},
                                                     {100, 20},      {200, 50},        {500, 100},
                                                     {1000, 200},    {2000, 500},      {5000, 1000},
                                                     {10000, 2000},  {15000, 5000},    {30000, 10000},
                                                     {60000, 10000}, {120000, 30000},  {300000, 60000},
                                                     {600000, 120000}, {900000, 300000}, {1800000, 600000},
                                                     {3600000, 600000}, {7200000, 1800000}}};
    for (const TickStep& s : steps) {
        if (double(s.major) * pixelsPerSecond / 1000.0 >= kLabelSpacing)
            return s;
    }
    return steps.back();
}

// Formats a tick time as m:ss, or as h:mm:ss from one hour on. Steps under a second add a
// fraction: one digit when the step is a multiple of 100 ms, two otherwise. So 1250 ms at a 50 ms
// step reads 0:01.25, and 1200 ms at a 200 ms step reads 0:01.2.
QString tickText(qint64 ms, qint64 step)
{
    const qint64 h = ms / 3600000;
    const qint64 m = ms / 60000 % 60;
    const qint64 s = ms / 1000 % 60;
    QString text = h > 0 ? QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'))
                         : QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
    if (step < 1000) {
        const int decimals = step % 100 == 0 ? 1 : 2;
        const qint64 fraction = ms % 1000 / (decimals == 1 ? 100 : 10);
        text += QStringLiteral(".%1").arg(fraction, decimals, 10, QLatin1Char('0'));
    }
    return text;
}

// Minutes are not folded into hours here: 3725004 ms reads 62:05.004.
QString readoutTime(qint64 ms)
{
    return QStringLiteral("%1:%2.%3")
        .arg(ms / 60000)
        .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

} // namespace

QRectF TimelineView::cueRect(const CueTiming& t) const
{
    // Far-off edges are pulled in so coordinates stay small.
    const double x0 = std::clamp(xForTime(double(t.startMs)), -16.0, width() + 16.0);
    const double x1 = std::clamp(xForTime(double(t.endMs)), -16.0, width() + 16.0);
    // The width is kept at least one pixel so an empty or reversed cue still shows; the block
    // leaves one pixel free below the ruler and at the bottom.
    return QRectF(x0, kRulerHeight + 1, std::max(x1 - x0, 1.0), height() - kRulerHeight - 2);
}

// Order matters: the opaque blocks go first, the waveform over them, then labels and the
// translucent span over the waveform, and the playhead and readout on top of everything.
void TimelineView::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    const QRect area = event->rect();
    p.fillRect(area, QColor::fromRgba(kBackground));
    // The ruler is skipped when the exposed strip lies wholly below it.
    if (area.top() < kRulerHeight)
        paintRuler(p, area);
    paintCues(p, area, CueLayer::Blocks);
    paintWaveform(p, area);
    paintCues(p, area, CueLayer::Labels);
    // The span is a translucent wash over the whole lane, so the cues and waveform under it stay
    // visible.
    if (m_span) {
        const double x0 = xForTime(double(m_span->startMs));
        const double x1 = xForTime(double(m_span->endMs));
        p.fillRect(QRectF(x0, kRulerHeight, x1 - x0, height() - kRulerHeight), QColor::fromRgba(kSpanFill));
    }
    paintOverlays(p);
}

void TimelineView::paintRuler(QPainter& p, const QRect& area)
{
    p.fillRect(QRect(area.left(), 0, area.width(), kRulerHeight), QColor::fromRgba(kRulerBackground));
    const TickStep step = tickStepFor(m_pixelsPerSecond);
    // Prepared label texts are kept per tick time. They are dropped when the major step changes,
    // since the text depends on it, and once more than 400 have built up from scrolling.
    if (step.major != m_tickLabelStep || m_tickLabels.size() > 400) {
        m_tickLabels.clear();
        m_tickLabelStep = step.major;
    }
    // Labels reach to the right of their tick, so start a label's width early.
    const double from = std::max(0.0, timeAtX(area.left() - kLabelSpacing));
    const double to = timeAtX(area.right() + 1);
    p.setPen(QColor::fromRgba(kRulerInk));
    // Starts at the first multiple of the minor step at or after from and walks in minor steps; a
    // tick is major when it is also a multiple of the major step.
    for (qint64 t = qint64(std::ceil(from / double(step.minor))) * step.minor; double(t) <= to; t += step.minor) {
        // Flooring and adding half a pixel puts the 1-pixel line in the middle of a pixel column,
        // so it is not smeared over two.
        const double x = std::floor(xForTime(double(t))) + 0.5;
        const bool major = t % step.major == 0;
        p.drawLine(QPointF(x, kRulerHeight - (major ? 8 : 4)), QPointF(x, kRulerHeight));
        if (!major)
            continue;
        auto label = m_tickLabels.find(t);
        if (label == m_tickLabels.end()) {
            label = m_tickLabels.insert(t, QStaticText(tickText(t, step.major)));
            label->setTextFormat(Qt::PlainText);
            label->prepare(QTransform(), font());
        }
        // Each label sits 3 px right of its tick, centred in the ruler height left above the 8 px
        // major tick.
        p.drawStaticText(QPointF(x + 3, (kRulerHeight - 8 - label->size().height()) / 2 + 1), *label);
    }
}

void TimelineView::paintWaveform(QPainter& p, const QRect& area)
{
    // Only the exposed part of the lane below the ruler is painted; the centre line is drawn even
    // when there are no peaks.
    const QRect band = QRect(0, kRulerHeight, width(), height() - kRulerHeight).intersected(area);
    if (band.isEmpty())
        return;
    const double centre = kRulerHeight + (height() - kRulerHeight) / 2.0;
    // Leaves 2 px at the top and bottom for peaks at full scale.
    const double half = (height() - kRulerHeight) / 2.0 - 2;
    p.fillRect(QRectF(band.left(), std::floor(centre), band.width(), 1), QColor::fromRgba(kCentreLine));
    if (m_peaks.isEmpty())
        return;
    const int first = std::max(band.left(), 0);
    // Columns stop at the end of the m_columns buffer, so the span below never reaches past it.
    const int count = std::min(band.right() + 1, int(m_columns.size())) - first;
    if (count <= 0)
        return;
    const std::span<PeakColumn> columns(m_columns.data(), size_t(count));
    // Fills one column per pixel, starting at the time of the first exposed pixel, with each
    // column covering the milliseconds one pixel stands for (1000 / pixels per second).
    m_peaks.columns(timeAtX(first), 1000.0 / m_pixelsPerSecond, columns);
    m_waveLines.resize(0);
    for (int c = 0; c < count; ++c) {
        const PeakColumn& column = columns[size_t(c)];
        // Silent columns get no line, which leaves only the centre line there.
        if (column.low == 0 && column.high == 0)
            continue;
        // The gain scales the peaks, clamped to the lane. With half = 40, a high of 0.5 and a gain
        // of 1.5, top is 30 px above the centre; a product past 1 stops at 40 px.
        const double top = centre - std::min(1.0, column.high * m_waveGain) * half;
        const double bottom = centre - std::max(-1.0, column.low * m_waveGain) * half;
        const double x = first + c + 0.5;
        // The line is at least one pixel long so that a very quiet column still shows.
        m_waveLines.append(QLineF(x, top, x, std::max(bottom, top + 1)));
    }
    p.setPen(QColor::fromRgba(kWave));
    p.drawLines(m_waveLines.constData(), int(m_waveLines.size()));
}

void TimelineView::paintCues(QPainter& p, const QRect& area, CueLayer layer)
{
    // Two pixels of slack on each side catch cues whose edge lines touch the strip; cues that end
    // before it are dropped in the loop below.
    const double from = timeAtX(area.left() - 2);
    const double to = timeAtX(area.right() + 2);
    const auto [first, last] = m_cues.rowsBetween(qint64(std::floor(from)), qint64(std::ceil(to)) + 1);
    // Only moving and resizing draw a cue somewhere other than its stored timing; the split drag
    // does not.
    const bool dragging = m_drag.mode == DragMode::Move || m_drag.mode == DragMode::ResizeStart
                          || m_drag.mode == DragMode::ResizeEnd;
    auto paint = [&](int row, const CueTiming& t) {
        if (layer == CueLayer::Blocks)
            paintBlock(p, row, t);
        else
            paintLabel(p, row, t);
    };
    for (int row = first; row < last; ++row) {
        // The dragged cue is skipped at its stored place so that it is not drawn twice.
        if (dragging && row == m_drag.row)
            continue;
        const CueTiming& t = m_cues.timing(row);
        if (double(t.endMs) >= from)
            paint(row, t);
    }
    // The cue being dragged is drawn last, over its neighbours, wherever it is now.
    if (dragging)
        paint(m_drag.row, m_drag.live);
}

void TimelineView::paintBlock(QPainter& p, int row, const CueTiming& t)
{
    const QRectF block = cueRect(t);
    const bool selected = row == m_selectedRow;
    p.fillRect(block, QColor::fromRgba(selected ? kSelectedFill : kCueFill));
    // Edges are drawn only when the block is at least 3 px wide, so narrow blocks stay a plain
    // fill.
    if (block.width() >= 3) {
        const QColor edge = QColor::fromRgba(selected ? kSelectedEdge : kCueEdge);
        // The selected cue's chosen edge is drawn 3 px thick, and every other edge 1 px.
        const double startWidth = selected && m_selectedEdge == CueEdge::Start ? 3 : 1;
        const double endWidth = selected && m_selectedEdge == CueEdge::End ? 3 : 1;
        p.fillRect(QRectF(block.left(), block.top(), startWidth, block.height()), edge);
        p.fillRect(QRectF(block.right() - endWidth, block.top(), endWidth, block.height()), edge);
    }
    // Flag marks come last so they lie over the fill and the edges.
    paintFlags(p, row, t, block);
}

void TimelineView::paintLabel(QPainter& p, int row, const CueTiming& t)
{
    const QRectF block = cueRect(t);
    // The text stops where the next cue begins when the two overlap.
    double room = block.width();
    // Only a next cue that starts inside this one shortens the room. A block 100 px wide whose
    // follower starts 60 px in leaves 60 px, and the text is elided to 52 px.
    if (row + 1 < m_cues.count()) {
        const qint64 nextStart = timingOf(row + 1).startMs;
        if (nextStart > t.startMs && nextStart < t.endMs)
            room = xForTime(double(nextStart)) - block.left();
    }
    // Under 24 px there is no space for readable text.
    if (room < 24 || m_cues.label(row).isEmpty())
        return;
    const QStaticText& label = labelFor(row, room - 8);
    // Empty when elision left only an ellipsis.
    if (label.text().isEmpty())
        return;
    // A dark backing keeps the text readable over the waveform.
    const QPointF at(block.left() + 4, block.top() + 3);
    // The backing reaches 2 px past the text on each side and 1 px above and below.
    p.fillRect(QRectF(at - QPointF(2, 1), label.size() + QSizeF(4, 2)), QColor::fromRgba(kLabelBacking));
    p.setPen(QColor::fromRgba(kText));
    p.drawStaticText(at, label);
}

void TimelineView::paintFlags(QPainter& p, int row, const CueTiming& t, const QRectF& block)
{
    const CueFlags flags = m_cues.flags(row);
    if (flags == CueFlags())
        return;
    // Where the cue before runs into this one, the shared time is tinted
    // (drawn with this block, which covers the earlier one there).
    if (flags.testFlag(CueFlag::Overlap) && row > 0) {
        const CueTiming before = timingOf(row - 1);
        // Tints only when the earlier cue starts no later than this one and runs past its start;
        // the tint spans from this start to whichever end comes first.
        if (before.endMs > t.startMs && before.startMs <= t.startMs)
            p.fillRect(cueRect({t.startMs, std::min(before.endMs, t.endMs)}), QColor::fromRgba(kOverlapTint));
    }
    static constexpr std::array<std::pair<CueFlag, QRgb>, 5> marks{{{CueFlag::Overlap, kOverlap},
                                                                    {CueFlag::TooShort, kTooShort},
                                                                    {CueFlag::TooLong, kTooLong},
                                                                    {CueFlag::TooFast, kTooFast},
                                                                    {CueFlag::Burmese, kBurmese}}};
    // Counts the set flags so the strip along the bottom is shared equally. A 90 px block with
    // Overlap and TooFast gets a red 45 px part, then an orange one, in the order of marks.
    const int shown = flags.testFlag(CueFlag::Overlap) + flags.testFlag(CueFlag::TooShort)
                      + flags.testFlag(CueFlag::TooLong) + flags.testFlag(CueFlag::TooFast)
                      + flags.testFlag(CueFlag::Burmese);
    const double width = block.width() / shown;
    double x = block.left();
    for (const auto& [flag, colour] : marks) {
        if (!flags.testFlag(flag))
            continue;
        // Each part is at least one pixel wide.
        p.fillRect(QRectF(x, block.bottom() - kFlagStripHeight, std::max(width, 1.0), kFlagStripHeight),
                   QColor::fromRgba(colour));
        x += width;
    }
}

void TimelineView::paintOverlays(QPainter& p)
{
    const double x = std::floor(xForTime(double(m_playheadMs))) + 0.5;
    // The playhead is drawn while within 8 px of the view, so its marker, 5 px to each side, can
    // still show at an edge.
    if (x > -8 && x < width() + 8) {
        p.setPen(QColor::fromRgba(kPlayhead));
        p.drawLine(QPointF(x, 0), QPointF(x, height()));
        const std::array<QPointF, 3> marker{QPointF(x - 5, 0), QPointF(x + 5, 0), QPointF(x, 6)};
        p.setBrush(QColor::fromRgba(kPlayhead));
        p.drawConvexPolygon(marker.data(), int(marker.size()));
        p.setBrush(Qt::NoBrush);
    }
    const QRect readout = readoutRect();
    if (!readout.isEmpty()) {
        // The readout backing is translucent black, drawn last over everything else.
        p.fillRect(readout, QColor(0, 0, 0, 190));
        p.setPen(QColor::fromRgba(kText));
        p.drawText(readout, Qt::AlignCenter, readoutText());
        // Records where the readout was drawn this time.
        m_readoutRect = readout;
    }
}

QString TimelineView::readoutText() const
{
    const CueTiming& t = m_drag.live;
    return QStringLiteral("%1 – %2  (%3 s)")
        .arg(readoutTime(t.startMs), readoutTime(t.endMs))
        .arg(double(t.endMs - t.startMs) / 1000.0, 0, 'f', 3);
}

QRect TimelineView::readoutRect() const
{
    // The readout exists only while a cue is being moved or resized.
    if (m_drag.mode != DragMode::Move && m_drag.mode != DragMode::ResizeStart && m_drag.mode != DragMode::ResizeEnd)
        return {};
    const QFontMetrics metrics(font());
    const QSize size(metrics.horizontalAdvance(readoutText()) + 12, metrics.height() + 4);
    const QRectF block = cueRect(m_drag.live);
    // Aligned with the dragged block's left edge but kept inside the view. Vertically it sits just
    // above the flag strip and at least 2 px below the ruler.
    const int x = std::clamp(int(block.left()), 0, std::max(0, width() - size.width()));
    const int y = std::max(kRulerHeight + 2, height() - size.height() - kFlagStripHeight - 4);
    return QRect(QPoint(x, y), size);
}

// Returns a row's label elided to width, laid out again only when the floored width changes:
// widths of 52.7 and 52.2 both reuse the text prepared for 52.
const QStaticText& TimelineView::labelFor(int row, double width)
{
    // The cache is rebuilt, with every entry empty, whenever its size differs from the cue count.
    if (m_labels.size() != size_t(m_cues.count()))
        m_labels.assign(size_t(m_cues.count()), {});
    Label& label = m_labels[size_t(row)];
    const double rounded = std::floor(width);
    if (label.width != rounded) {
        const QFontMetricsF metrics(font());
        const QString elided = metrics.elidedText(m_cues.label(row), Qt::ElideRight, rounded);
        // An ellipsis alone says nothing.
        label.text.setText(elided == QStringLiteral("…") ? QString() : elided);
        label.text.setTextFormat(Qt::PlainText);
        label.text.prepare(QTransform(), font());
        label.width = rounded;
    }
    return label.text;
}
