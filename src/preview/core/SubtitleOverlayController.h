#pragma once
// The subtitle overlay's rules over the document and the style: which
// position, size and width the active cue uses (the move-all rule), the
// setters that change them and the text styles of the box.

#include "preview/core/OverlaySettings.h"
#include "preview/core/SubtitleBoxCache.h"
#include "preview/core/SubtitleBoxRenderer.h"
#include "document/core/SubtitleDocument.h"
#include "preview/core/StyleSettings.h"

#include <QPointF>
#include <QRectF>

#include <optional>

// Everything needed to draw the active cue's box on one picture rectangle.
struct SubtitleOverlayGeometry {
    QString text;
    SubtitleBoxMetrics metrics;
    SubtitleTextStyle fill;
    std::optional<SubtitleTextStyle> outline;
    SubtitleBoxLayout layout;
    QRectF box;            // placed box, in the rectangle's coordinates
    QColor background;
};

class SubtitleOverlayController {
public:
    SubtitleOverlayController(SubtitleDocument& document, StyleSettings& style) : m_document(document), m_style(style) {}

    static constexpr double defaultFontSize = 16;
    static constexpr double maxBoxWidthFraction = 0.98;
    static constexpr double minHandleWidthFraction = 0.12;
    static QPointF defaultPosition() { return {0.5, 0.82}; }

    // The active cue, or nullptr when the current index names no cue.
    const SubtitleItem* activeCue() const;

    // Move-all rule: the active cue's own value when move-all is off and it
    // has one, else the global value.
    QPointF effectivePosition() const;
    double effectiveFontSize() const;
    double effectiveBoxWidthFraction() const;

    // Each writes where the rule reads from, clamped. A cue's own value is an
    // undoable step; the calls of one gesture (a drag) pass the same
    // `gestureKey` (SubtitleDocument::newMergeKey()) and make one step.
    void setActiveSubtitlePosition(QPointF anchor, int gestureKey = 0);
    void setActiveSubtitleFontSize(double size, int gestureKey = 0);
    void setActiveSubtitleBoxWidthFraction(double fraction, int gestureKey = 0);
    void setActiveSubtitleBoxWidthPixels(const QRectF& rect, double widthPixels, int gestureKey = 0);
    // Back to the default place, size and width, for every cue (one step).
    void resetSubtitlePosition();

    // The chosen family (none for "System Default") with the fallback families.
    SubtitleTextStyle withOverlayFont(SubtitleTextStyle style) const;
    // The overlay font as a QFont of `pixelSize` (for other overlays).
    QFont overlayFont(double pixelSize, int weight) const;

    SubtitleTextStyle subtitleFillStyle(double fontSize, double scale, const QString& text) const;
    SubtitleTextStyle subtitleStrokeStyle(double fontSize, double scale, const QString& text) const;
    std::optional<SubtitleTextStyle::Shadow> subtitleTextShadows(double scale) const;

    // The active cue's box on `rect`, or nullopt when no cue is active.
    std::optional<SubtitleOverlayGeometry> geometryForRect(const QRectF& rect) const;
    static SubtitleOverlayGeometry geometryFor(const SubtitleBoxRequest& boxRequest, const SubtitleBoxLayout& layout,
                                               const QRectF& box);

    const SubtitleStyle& styleSettings() const;

private:
    template <typename Change>
    void changeActiveCueOrStyle(int gestureKey, Change&& change);

    SubtitleDocument& m_document;
    StyleSettings& m_style;
};
