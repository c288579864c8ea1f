/*
 * Turns the cue list and the style into drawable subtitle boxes for one moment. activeCues picks
 * and orders the indices, and sceneCue resolves each cue's anchor, size and width under the
 * move-all rule. arrange then builds a SubtitleBoxRequest for each cue through boxRequestFor,
 * which uses fillStyle, strokeStyle, shadow and withFont. It sizes that request through the cache
 * or a caller's function, places it at its anchor and stacks it off the boxes already placed. The
 * order of the input list decides which box moves: an earlier box is never moved for a later one.
 */
#include "preview/core/SubtitleScene.h"

#include "document/core/SubtitleTextMetrics.h"
#include "platform/core/AppFonts.h"

#include <algorithm>
#include <cmath>

namespace {

// Returns the box of the first placed entry that intersects `box`, or nullptr. The pointer points
// into `placed` and stays valid because stacked never changes that list.
const QRectF* firstOverlap(const QList<PlacedSubtitleBox>& placed, const QRectF& box)
{
    for (const PlacedSubtitleBox& p : placed)
        if (p.box.intersects(box))
            return &p.box;
    return nullptr;
}

// Above the boxes in the way when it fits there, else below them, else where
// it is (the picture is full).
QRectF stacked(const QRectF& rect, QRectF box, const QList<PlacedSubtitleBox>& placed, double margin)
{
    const double gap = margin;
    QRectF up = box;
    // Each pass sets the box's bottom one gap above the first box it hits, then scans again, so
    // the box climbs past every box in its way. For example, hitting a box whose top is 300 with a
    // margin of 10 gives a bottom of 290.
    while (const QRectF* hit = firstOverlap(placed, up))
        up.moveBottom(hit->top() - gap);
    // The 0.01 tolerance lets a box that ends on the top margin, up to floating-point rounding,
    // still count as fitting.
    if (up.top() >= rect.top() + margin - 0.01)
        return up;
    QRectF down = box;
    // Tried only when going up crosses the margin. It is the same walk downwards, and it starts
    // from the anchored box, not from `up`.
    while (const QRectF* hit = firstOverlap(placed, down))
        down.moveTop(hit->bottom() + gap);
    if (down.bottom() <= rect.bottom() - margin + 0.01)
        return down;
    // Neither direction fits, so the anchored box is kept even though it overlaps.
    return box;
}

double snapped(double v, double ratio)
{
    return std::round(v * ratio) / ratio;
}

} // namespace

QList<int> SubtitleScene::activeCues(const SubtitleList& cues, Duration t)
{
    QList<int> active;
    // The end is exclusive, so a cue ending at t and one starting at t are never both active. Cues
    // whose translation is only whitespace are skipped.
    for (int i = 0; i < cues.size(); ++i)
        if (cues[i].start <= t && t < cues[i].end && !cues[i].translated.trimmed().isEmpty())
            active.append(i);
    // stable_sort keeps list order among equal start times, which is the tie break by list
    // position.
    std::stable_sort(active.begin(), active.end(), [&](int a, int b) { return cues[a].start < cues[b].start; });
    return active;
}

SubtitleSceneCue SubtitleScene::sceneCue(const SubtitleList& cues, int index, const SubtitleStyle& style)
{
    const SubtitleItem& cue = cues[index];
    // With move-all on, every cue takes the style's values even when it carries its own.
    const bool own = !style.moveAll;
    SubtitleSceneCue c;
    c.index = index;
    c.text = cue.translated;
    // Each of the three values falls back separately: a cue with only a custom position still
    // takes the style's size and width.
    c.anchor = own && cue.customPosition ? *cue.customPosition : style.position;
    c.fontSize = own && cue.customFontSize ? *cue.customFontSize : style.fontSize;
    c.widthFraction = own && cue.customBoxWidth ? *cue.customBoxWidth : style.boxWidth;
    return c;
}

SubtitleTextStyle SubtitleScene::withFont(const SubtitleStyle& style, SubtitleTextStyle text)
{
    text.family = fontFamilyOrNull(style.fontFamily).value_or(QString());
    text.fallbackFamilies = appFontFallbackFamilies;
    return text;
}

std::optional<SubtitleTextStyle::Shadow> SubtitleScene::shadow(const SubtitleStyle& style, double scale)
{
    if (!style.shadowEnabled)
        return std::nullopt;
    return SubtitleTextStyle::Shadow{QColor::fromRgba(style.shadowColor),
                                     QPointF(style.shadowX * scale, style.shadowY * scale),
                                     std::max(1.0, 2.5 * scale)};
}

SubtitleTextStyle SubtitleScene::fillStyle(const SubtitleStyle& style, double fontSize, double scale,
                                           const QString& text)
{
    SubtitleTextStyle t;
    t.fontSize = fontSize;
    t.weight = 600;
    t.lineHeight = subtitleLineHeightForText(text);
    t.color = QColor::fromRgba(style.textColor);
    t.shadow = shadow(style, scale);
    return withFont(style, t);
}

SubtitleTextStyle SubtitleScene::strokeStyle(const SubtitleStyle& style, double fontSize, double scale,
                                             const QString& text)
{
    SubtitleTextStyle t;
    t.fontSize = fontSize;
    t.weight = 600;
    t.lineHeight = subtitleLineHeightForText(text);
    t.color = Qt::transparent;
    t.stroke = SubtitleTextStyle::Stroke{QColor::fromRgba(style.strokeColor),
                                         std::clamp(style.strokeWidth * scale, 0.5, 36.0)};
    return withFont(style, t);
}

SubtitleBoxRequest SubtitleScene::boxRequestFor(const SubtitleStyle& style, const QRectF& rect, const QString& text,
                                       double fontSize, double widthFraction)
{
    SubtitleBoxRequest boxRequest;
    boxRequest.text = text;
    const bool myanmar = containsMyanmarText(text);
    // The stroke width and the larger absolute shadow offset are passed in the style's own units,
    // or as zero when that effect is off.
    const double stroke = style.strokeEnabled ? style.strokeWidth : 0.0;
    const double shadowOffset =
        style.shadowEnabled ? std::max(std::abs(style.shadowX), std::abs(style.shadowY)) : 0.0;
    boxRequest.metrics = SubtitleBoxRenderer::metricsForRect(rect, fontSize, widthFraction, myanmar, stroke, shadowOffset);
    // The fill and outline use the metrics' font size and scale rather than the caller's fontSize,
    // so the text styles match what metricsForRect derived for this rectangle.
    const double s = boxRequest.metrics.scale;
    boxRequest.fill = fillStyle(style, boxRequest.metrics.fontSize, s, text);
    if (style.strokeEnabled)
        boxRequest.outline = strokeStyle(style, boxRequest.metrics.fontSize, s, text);
    boxRequest.background = SubtitleBoxRenderer::backgroundWithOpacity(style.backgroundColor, style.backgroundOpacity);
    return boxRequest;
}

QList<PlacedSubtitleBox> SubtitleScene::arrange(const QRectF& rect, const SubtitleStyle& style,
                                                const QList<SubtitleSceneCue>& cues, SubtitleBoxCache& cache,
                                                double devicePixelRatio)
{
    // The cue argument is ignored here, because the cache sizes a box from its request alone.
    return arrange(rect, style, cues, [&](const SubtitleSceneCue&, const SubtitleBoxRequest& boxRequest) {
        return cache.boxSize(boxRequest);
    }, devicePixelRatio);
}

QList<PlacedSubtitleBox> SubtitleScene::arrange(const QRectF& rect, const SubtitleStyle& style,
                                                const QList<SubtitleSceneCue>& cues, const BoxSize& sizeOf,
                                                double devicePixelRatio)
{
    // A zero or negative ratio becomes 1, which keeps snapped from dividing by zero.
    const double ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    QList<PlacedSubtitleBox> placed;
    for (const SubtitleSceneCue& cue : cues) {
        PlacedSubtitleBox p;
        p.index = cue.index;
        p.boxRequest = boxRequestFor(style, rect, cue.text, cue.fontSize, cue.widthFraction);
        const QSizeF size = sizeOf(cue, p.boxRequest);
        const double margin = p.boxRequest.metrics.margin;
        // placeBox gives the top-left corner for the anchor. The box is then moved off earlier
        // boxes, and only that corner is snapped, so the measured size is kept.
        const QRectF atAnchor(SubtitleBoxRenderer::placeBox(rect, cue.anchor, size, margin), size);
        const QRectF box = stacked(rect, atAnchor, placed, margin);
        p.box = QRectF(QPointF(snapped(box.left(), ratio), snapped(box.top(), ratio)), size);
        // The box is appended after it is placed, so every later cue in the list is stacked
        // against it.
        placed.append(p);
    }
    return placed;
}
