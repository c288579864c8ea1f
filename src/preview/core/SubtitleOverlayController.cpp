/*
 * Works out where the active cue's subtitle box sits and how big it is, and writes overlay
 * placement edits back either to the shared style or to the active cue. The effective getters use
 * a cue's own position, font size or box width only when move-all is off and that cue has that
 * override. changeActiveCueOrStyle follows the same rule when writing. The style helpers forward
 * to SubtitleScene. geometryForRect joins a box request, SubtitleBoxCache::layOut and
 * SubtitleBoxRenderer::placeBox into the geometry the overlay draws.
 */
#include "preview/core/SubtitleOverlayController.h"

#include "platform/core/PreferenceSchema.h"
#include "document/core/SubtitleTextMetrics.h"
#include "preview/core/SubtitleScene.h"


#include <algorithm>
#include <cmath>

const SubtitleItem* SubtitleOverlayController::activeCue() const
{
    const int i = m_document.currentIndex();
    // A current index that is not in the document gives null. The effective getters then fall back
    // to the shared style, and geometryForRect returns no geometry.
    return m_document.contains(i) ? &m_document.cue(i) : nullptr;
}

QPointF SubtitleOverlayController::effectivePosition() const
{
    const SubtitleItem* cue = activeCue();
    // With move-all off, a cue whose customPosition is (0.5, 0.2) is placed there. Turning
    // move-all on puts every cue at the style position without clearing the cue's override.
    if (m_style.style().moveAll || !cue || !cue->customPosition)
        return m_style.style().position;
    return *cue->customPosition;
}

double SubtitleOverlayController::effectiveFontSize() const
{
    const SubtitleItem* cue = activeCue();
    if (m_style.style().moveAll || !cue || !cue->customFontSize)
        return m_style.style().fontSize;
    return *cue->customFontSize;
}

double SubtitleOverlayController::effectiveBoxWidthFraction() const
{
    const SubtitleItem* cue = activeCue();
    if (m_style.style().moveAll || !cue || !cue->customBoxWidth)
        return m_style.style().boxWidth;
    return *cue->customBoxWidth;
}

template <typename Change>
void SubtitleOverlayController::changeActiveCueOrStyle(int gestureKey, Change&& change)
{
    // Move-all writes the shared style; otherwise the active cue keeps its own value.
    const SubtitleItem* cue = activeCue();
    // With move-all on or no active cue, the change goes to the shared style, even if the cue has
    // its own overrides.
    if (m_style.style().moveAll || !cue) {
        m_style.update([&](SubtitleStyle& style) { change(style.position, style.fontSize, style.boxWidth); });
        return;
    }
    SubtitleItem edited = *cue;
    // Overrides that are not set start from the style's values, so `change` sees what is on
    // screen. Only a value it actually alters is stored as an override below, so dragging the
    // position does not copy the font size into the cue.
    QPointF position = edited.customPosition.value_or(m_style.style().position);
    double fontSize = edited.customFontSize.value_or(m_style.style().fontSize);
    double boxWidth = edited.customBoxWidth.value_or(m_style.style().boxWidth);
    const QPointF oldPosition = position;
    const double oldFontSize = fontSize;
    const double oldBoxWidth = boxWidth;
    change(position, fontSize, boxWidth);
    if (position != oldPosition)
        edited.customPosition = position;
    if (fontSize != oldFontSize)
        edited.customFontSize = fontSize;
    if (boxWidth != oldBoxWidth)
        edited.customBoxWidth = boxWidth;
    // A call that changes nothing, for example one clamped to the value already held, records no
    // undo step.
    if (position == oldPosition && fontSize == oldFontSize && boxWidth == oldBoxWidth)
        return;
    // One undoable step per gesture: the changes of one drag share its key.
    const int i = m_document.currentIndex();
    m_document.changeCues({{i, std::move(edited)}},
                          QStringLiteral("Place cue %1").arg(SubtitleDocument::cueNumber(i)), gestureKey);
}

void SubtitleOverlayController::setActiveSubtitlePosition(QPointF anchor, int gestureKey)
{
    // The anchor is in fractions of the picture. Clamping it to [0, 1] keeps the box centre on the
    // picture, and placeBox then pushes the whole box inside the margin.
    const QPointF clamped(std::clamp(anchor.x(), 0.0, 1.0), std::clamp(anchor.y(), 0.0, 1.0));
    changeActiveCueOrStyle(gestureKey, [&](QPointF& position, double&, double&) { position = clamped; });
}

void SubtitleOverlayController::setActiveSubtitleFontSize(double size, int gestureKey)
{
    const PreferenceEntry& limits = PreferenceSchema::entry(PreferenceKey::FontSize);
    const double clamped = std::clamp(size, limits.minimum, limits.maximum);
    changeActiveCueOrStyle(gestureKey, [&](QPointF&, double& fontSize, double&) { fontSize = clamped; });
}

void SubtitleOverlayController::setActiveSubtitleBoxWidthFraction(double fraction, int gestureKey)
{
    // The lower bound is 0, the same value resetSubtitlePosition stores in the style.
    const double clamped = std::clamp(fraction, 0.0, maxBoxWidthFraction);
    changeActiveCueOrStyle(gestureKey, [&](QPointF&, double&, double& boxWidth) { boxWidth = clamped; });
}

void SubtitleOverlayController::setActiveSubtitleBoxWidthPixels(const QRectF& rect, double widthPixels, int gestureKey)
{
    // For example, 480 pixels on a 1280-pixel-wide picture gives 0.375, which is then held between
    // minHandleWidthFraction and maxBoxWidthFraction. The max with 1.0 avoids dividing by the
    // width of an empty rectangle.
    const double fraction =
        std::clamp(widthPixels / std::max(rect.width(), 1.0), minHandleWidthFraction, maxBoxWidthFraction);
    setActiveSubtitleBoxWidthFraction(fraction, gestureKey);
}

void SubtitleOverlayController::resetSubtitlePosition()
{
    // The shared style is reset first, then every cue with any override is cleared, and all the
    // cleared cues go into one changeCues call.
    m_style.update([](SubtitleStyle& style) {
        style.position = defaultPosition();
        style.fontSize = defaultFontSize;
        style.boxWidth = 0;
    });
    QList<CueChange> changes;
    for (int i = 0; i < m_document.count(); ++i) {
        const SubtitleItem& cue = m_document.cue(i);
        if (!cue.customPosition && !cue.customFontSize && !cue.customBoxWidth)
            continue;
        SubtitleItem reset = cue;
        reset.customPosition.reset();
        reset.customFontSize.reset();
        reset.customBoxWidth.reset();
        changes.append({i, std::move(reset)});
    }
    m_document.changeCues(changes, QStringLiteral("Reset placement"));
}

const SubtitleStyle& SubtitleOverlayController::styleSettings() const
{
    return m_style.style();
}

SubtitleTextStyle SubtitleOverlayController::withOverlayFont(SubtitleTextStyle style) const
{
    return SubtitleScene::withFont(styleSettings(), std::move(style));
}

QFont SubtitleOverlayController::overlayFont(double pixelSize, int weight) const
{
    SubtitleTextStyle style;
    style.fontSize = pixelSize;
    style.weight = weight;
    QFont f = withOverlayFont(style).font();
    // The style's font is sized for layout at 72 dpi. The overlay needs a pixel size, so it is set
    // here, rounded and at least 1 (0.3 gives 1).
    f.setPixelSize(std::max(1, int(std::lround(pixelSize))));
    return f;
}

std::optional<SubtitleTextStyle::Shadow> SubtitleOverlayController::subtitleTextShadows(double scale) const
{
    return SubtitleScene::shadow(styleSettings(), scale);
}

SubtitleTextStyle SubtitleOverlayController::subtitleFillStyle(double fontSize, double scale,
                                                                const QString& text) const
{
    return SubtitleScene::fillStyle(styleSettings(), fontSize, scale, text);
}

SubtitleTextStyle SubtitleOverlayController::subtitleStrokeStyle(double fontSize, double scale,
                                                                  const QString& text) const
{
    return SubtitleScene::strokeStyle(styleSettings(), fontSize, scale, text);
}

std::optional<SubtitleOverlayGeometry> SubtitleOverlayController::geometryForRect(const QRectF& rect) const
{
    const SubtitleItem* cue = activeCue();
    if (!cue)
        return std::nullopt;
    // The request uses the cue's translated text with the effective font size and box width, so a
    // cue's overrides shape its box.
    const SubtitleBoxRequest boxRequest = SubtitleScene::boxRequestFor(styleSettings(), rect, cue->translated, effectiveFontSize(),
                                                        effectiveBoxWidthFraction());
    // geometryFor receives an empty box here, because the box can only be placed once the layout
    // has given its size.
    SubtitleOverlayGeometry g = geometryFor(boxRequest, SubtitleBoxCache::layOut(boxRequest), QRectF());
    const QSizeF size(g.layout.boxWidth, g.layout.boxHeight);
    // placeBox centres the box on the effective anchor and keeps it inside `rect` with the margin
    // from the metrics.
    g.box = QRectF(SubtitleBoxRenderer::placeBox(rect, effectivePosition(), size, g.metrics.margin), size);
    return g;
}

SubtitleOverlayGeometry SubtitleOverlayController::geometryFor(const SubtitleBoxRequest& boxRequest,
                                                               const SubtitleBoxLayout& layout, const QRectF& box)
{
    SubtitleOverlayGeometry g;
    g.text = boxRequest.text;
    g.metrics = boxRequest.metrics;
    g.fill = boxRequest.fill;
    g.outline = boxRequest.outline;
    g.layout = layout;
    g.box = box;
    g.background = boxRequest.background;
    return g;
}
