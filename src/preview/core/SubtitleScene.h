#pragma once
// Which cues are on the picture at a moment and where their boxes go. Every
// cue active at that moment is shown; boxes that would overlap are stacked,
// the later cue above the earlier one (below it when there is no room above).
// The preview, the export images and the snapshot all place boxes here.

#include "document/core/SubtitleItem.h"
#include "preview/core/OverlaySettings.h"
#include "preview/core/SubtitleBoxCache.h"

#include <QList>
#include <QRectF>

#include <functional>

// One cue with the values its box is drawn with.
struct SubtitleSceneCue {
    int index = -1;               // position in the cue list
    QString text;
    QPointF anchor{0.5, 0.82};
    double fontSize = 16;         // pixels of a 360-line picture
    double widthFraction = 0;
};

struct PlacedSubtitleBox {
    int index = -1;
    SubtitleBoxRequest boxRequest;
    QRectF box;                   // on whole device pixels
};

class SubtitleScene {
public:
    // The cues with text whose interval holds t (start <= t < end), by start
    // then list position: the stacking order. (The preview adds the selected
    // cue, blank or not.)
    static QList<int> activeCues(const SubtitleList& cues, Duration t);

    // The move-all rule: the cue's own position, size and width when move-all
    // is off and it has them, else the style's.
    static SubtitleSceneCue sceneCue(const SubtitleList& cues, int index, const SubtitleStyle& style);

    // The box of `text` on `rect` in `style` at the given base size and width.
    static SubtitleBoxRequest boxRequestFor(const SubtitleStyle& style, const QRectF& rect, const QString& text,
                                   double fontSize, double widthFraction);
    static SubtitleTextStyle fillStyle(const SubtitleStyle& style, double fontSize, double scale,
                                       const QString& text);
    static SubtitleTextStyle strokeStyle(const SubtitleStyle& style, double fontSize, double scale,
                                         const QString& text);
    static std::optional<SubtitleTextStyle::Shadow> shadow(const SubtitleStyle& style, double scale);
    // The chosen family (none for "System Default") and the fallback families.
    static SubtitleTextStyle withFont(const SubtitleStyle& style, SubtitleTextStyle text);

    // The boxes of `cues` (in stacking order) on `rect`, each placed at its
    // anchor and moved off the boxes placed before it. Top-left corners are
    // rounded to whole pixels of `devicePixelRatio`.
    static QList<PlacedSubtitleBox> arrange(const QRectF& rect, const SubtitleStyle& style,
                                            const QList<SubtitleSceneCue>& cues, SubtitleBoxCache& cache,
                                            double devicePixelRatio = 1.0);
    // Same, with the box sizes from `sizeOf` (for callers that keep sizes only).
    using BoxSize = std::function<QSizeF(const SubtitleSceneCue& cue, const SubtitleBoxRequest& boxRequest)>;
    static QList<PlacedSubtitleBox> arrange(const QRectF& rect, const SubtitleStyle& style,
                                            const QList<SubtitleSceneCue>& cues, const BoxSize& sizeOf,
                                            double devicePixelRatio = 1.0);
};
