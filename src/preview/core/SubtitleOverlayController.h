#pragma once
// The subtitle overlay's settings on the home screen state: which position,
// size and width the active cue uses (the move-all rule), the setters that
// change them, the text styles of the box and the coalesced overlay redraw.
// Holds no data of its own; construct it on the spot with the state.

#include "preview/core/OverlaySettings.h"
#include "preview/core/SubtitleBoxCache.h"
#include "preview/core/SubtitleBoxRenderer.h"
#include "shell/core/HomeScreenState.h"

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
    explicit SubtitleOverlayController(HomeScreenState& state) : _state(state) {}

    static constexpr double defaultFontSize = 16;
    static constexpr double minFontSize = 6;
    static constexpr double maxFontSize = 240;
    static constexpr double maxBoxWidthFraction = 0.98;
    static constexpr double minHandleWidthFraction = 0.12;
    static QPointF defaultPosition() { return {0.5, 0.82}; }

    // The active cue, or nullptr when currentIndex names no cue.
    SubtitleItem* activeCue() const;

    // Move-all rule: the active cue's own value when move-all is off and it
    // has one, else the global value.
    QPointF effectivePosition() const;
    double effectiveFontSize() const;
    double effectiveBoxWidthFraction() const;

    void _setActiveSubtitlePosition(QPointF anchor, bool persist = true);
    void _setActiveSubtitleFontSize(double size, bool persist = true);
    void _setActiveSubtitleBoxWidthFraction(double fraction);
    void _setActiveSubtitleBoxWidthPixels(const QRectF& rect, double widthPixels);
    void _resetSubtitlePosition();

    // One redraw 16 ms after the first of a burst of changes.
    void _refreshOverlayUiSoon();
    static constexpr int overlayRefreshDelayMs = 16;
    // Rebuilds the open full-screen page, if any.
    void _refreshFullscreenRoute();
    // Writes the overlay settings now.
    void _persistOverlaySettings();

    // The chosen family (none for "System Default") with the fallback families.
    SubtitleTextStyle _withOverlayFont(SubtitleTextStyle style) const;
    // The overlay font as a QFont of `pixelSize` (for other overlays).
    QFont overlayFont(double pixelSize, int weight) const;

    SubtitleTextStyle _subtitleFillStyle(double fontSize, double scale, const QString& text) const;
    SubtitleTextStyle _subtitleStrokeStyle(double fontSize, double scale, const QString& text) const;
    std::optional<SubtitleTextStyle::Shadow> _subtitleTextShadows(double scale) const;

    // The active cue's box on `rect`, or nullopt when no cue is active.
    std::optional<SubtitleOverlayGeometry> geometryForRect(const QRectF& rect) const;
    static SubtitleOverlayGeometry geometryFor(const SubtitleBoxSpec& boxSpec, const SubtitleBoxLayout& layout,
                                               const QRectF& box);

    // The subtitle style fields of the state as plain values.
    SubtitleStyleSettings styleSettings() const;

private:
    HomeScreenState& _state;
};
