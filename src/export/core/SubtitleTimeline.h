#pragma once
// The subtitles of a burn as a list of pictures on a timeline, drawn by the
// preview's renderer at output size.
//
// The video is cut into segments in which the set of cues on the picture does
// not change. Each segment has one picture: every box of its cues, stacked as
// the preview stacks them, on a transparent background cropped to the boxes.
// Segments never overlap in time, so at any moment at most one picture is
// shown; with no overlapping cues a segment is exactly one cue.
//
// Stable interface for the merge:
// - segments(): start (inclusive) and end (exclusive) times, the cues shown,
//   and `bounds`, the picture's place in the frame in whole output pixels
//   (its top-left is where the picture goes; its size is the picture's).
// - picture(i): the segment's picture, premultiplied ARGB of bounds.size(),
//   drawn when asked, so that only the pictures in use are in memory.
// Cues with blank text or an empty interval are never shown.

#include "document/core/SubtitleItem.h"
#include "preview/core/OverlaySettings.h"
#include "preview/core/SubtitleScene.h"

#include <QImage>
#include <QList>
#include <QRect>
#include <QSize>

struct SubtitleSegment {
    Duration start{0};
    Duration end{0};
    QList<int> cues;   // list positions, in stacking order
    QRect bounds;      // in the frame, output pixels
};

class SubtitleTimeline {
public:
    // Measures every cue once (no pictures yet).
    SubtitleTimeline(const SubtitleList& cues, const SubtitleStyle& style, QSize frame);

    QSize frameSize() const { return _frame; }
    const QList<SubtitleSegment>& segments() const { return _segments; }
    // The boxes of segment i, in frame coordinates.
    QList<PlacedSubtitleBox> boxes(qsizetype i) const;
    // The picture of segment i (see above).
    QImage picture(qsizetype i) const;

private:
    QList<PlacedSubtitleBox> arrange(const QList<int>& shown) const;

    SubtitleList _cues;
    SubtitleStyle _style;
    QSize _frame;
    QList<QSizeF> _boxSizes;  // by list position
    QList<SubtitleSegment> _segments;
};
