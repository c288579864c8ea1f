/*
 * Splits the subtitles into time segments and draws one picture per segment, using the preview's
 * layout. The constructor measures each shown cue's box once. It then sweeps the start and end
 * times in order, keeping the set of cues on screen. For each stretch with at least one cue it
 * records the segment's span, its cues and the bounds of their arranged boxes. arrange reuses the
 * cached sizes, and picture() lays out and draws the boxes only when asked.
 */
#include "export/core/SubtitleTimeline.h"

#include <QPainter>

#include <algorithm>
#include <map>
#include <set>

// The frame is at least 1 x 1, so a zero size still gives a usable rectangle.
SubtitleTimeline::SubtitleTimeline(const SubtitleList& cues, const SubtitleStyle& style, QSize frame)
    : _cues(cues), _style(style), _frame(frame.expandedTo(QSize(1, 1)))
{
    const QRectF rect(QPointF(0, 0), QSizeF(_frame));
    _boxSizes.resize(_cues.size());
    // Start and end of every shown cue; between two such times nothing changes.
    std::map<Duration, std::pair<QList<int>, QList<int>>> changes;  // time -> (starting, ending)
    for (int i = 0; i < _cues.size(); ++i) {
        const SubtitleItem& cue = _cues[i];
        if (!(cue.start < cue.end) || cue.translated.trimmed().isEmpty())
            continue;
        const SubtitleSceneCue c = SubtitleScene::sceneCue(_cues, i, _style);
        const SubtitleBoxLayout layout =
            SubtitleBoxCache::layOut(SubtitleScene::boxRequestFor(_style, rect, c.text, c.fontSize, c.widthFraction));
        _boxSizes[i] = QSizeF(layout.boxWidth, layout.boxHeight);
        // Times are map keys, so cues sharing a start or end time fall into one change point. The
        // map keeps these points in time order.
        changes[cue.start].first.append(i);
        changes[cue.end].second.append(i);
    }
    // Stacking order: by start, then list position.
    const auto before = [this](int a, int b) { return std::pair(_cues[a].start, a) < std::pair(_cues[b].start, b); };
    std::set<int, decltype(before)> active(before);
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        // Ending cues are removed before starting ones are added. So with A at 0–2 s and B at 2–4
        // s, the segments are [0,2) with A and [2,4) with B, never both.
        for (int i : it->second.second)
            active.erase(i);
        for (int i : it->second.first)
            active.insert(i);
        const auto next = std::next(it);
        // Gaps with no cue make no segment. The last change point has no following time, so it
        // ends the sweep.
        if (active.empty() || next == changes.end())
            continue;
        SubtitleSegment segment;
        segment.start = it->first;
        segment.end = next->first;
        segment.cues = QList<int>(active.begin(), active.end());
        QRectF area;
        for (const PlacedSubtitleBox& b : arrange(segment.cues))
            area = area.united(b.box);
        // toAlignedRect rounds outward, so the bounds cover every box in whole pixels.
        segment.bounds = area.toAlignedRect();
        _segments.append(segment);
    }
}

QList<PlacedSubtitleBox> SubtitleTimeline::arrange(const QList<int>& shown) const
{
    QList<SubtitleSceneCue> cues;
    for (int i : shown)
        cues.append(SubtitleScene::sceneCue(_cues, i, _style));
    return SubtitleScene::arrange(QRectF(QPointF(0, 0), QSizeF(_frame)), _style, cues,
                                  [this](const SubtitleSceneCue& cue, const SubtitleBoxRequest&) {
                                      // The cached size is looked up by the cue's index, so
                                      // arranging never measures text again.
                                      return _boxSizes[cue.index];
                                  });
}

QList<PlacedSubtitleBox> SubtitleTimeline::boxes(qsizetype i) const
{
    return arrange(_segments.at(i).cues);
}

QImage SubtitleTimeline::picture(qsizetype i) const
{
    const SubtitleSegment& segment = _segments.at(i);
    QImage image(segment.bounds.size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // Each box is shifted by the bounds' top-left, turning frame coordinates into picture
    // coordinates. Each box is laid out again and drawn at scale 1.
    for (const PlacedSubtitleBox& b : boxes(i))
        painter.drawImage(b.box.topLeft() - QPointF(segment.bounds.topLeft()),
                          SubtitleBoxCache::draw(b.boxRequest, SubtitleBoxCache::layOut(b.boxRequest), 1.0));
    return image;
}
