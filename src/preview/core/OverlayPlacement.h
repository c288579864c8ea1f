#pragma once
// Placement of the watermark and the logo: the setters (with their ranges and
// when they write the preferences), the visibility rules and the targets of
// the full-screen edit panel, whose buttons move and scale the subtitle, the
// watermark or the logo in fixed steps.

#include "preview/core/WatermarkLogoGeometry.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <optional>

class HomeScreenState;

class OverlayPlacement {
public:
    explicit OverlayPlacement(HomeScreenState& state) : _state(state) {}

    // Steps of the full-screen edit panel.
    static constexpr double nudgeStep = 0.025;
    static constexpr double shrinkFactor = 0.92;
    static constexpr double enlargeFactor = 1.08;

    static const QStringList& fullscreenTargets();  // "subtitle", "watermark", "logo"

    // Shown only when enabled and the text is not blank after trimming.
    bool watermarkVisible() const;
    // Shown only when enabled and image bytes are present.
    bool logoVisible() const;

    WatermarkLayout _watermarkLayoutForRect(const QRectF& rect) const;
    QSizeF _logoOverlaySizeForRect(const QRectF& rect) const;
    QRectF logoBoxForRect(const QRectF& rect) const;

    void _setWatermarkPosition(QPointF anchor, bool persist = true);
    void _setWatermarkScale(double factor, bool persist = true);
    void _setLogoScale(double factor, bool persist = true);
    // Persists always; the drawing clamps the anchor into the logo's bounds.
    void _setLogoPosition(QPointF anchor);
    // Clamps into the logo's bounds on `rect` and redraws at once; never persists.
    void _setLogoPositionForRect(const QRectF& rect, QSizeF logoSize, QPointF anchor);
    void _setLogoOpacity(double opacity);

    bool _fullscreenTargetAvailable(const QString& target) const;
    std::optional<QString> _activeFullscreenEditTarget() const;
    void _setFullscreenEditTarget(const QString& target);
    void _nudgeFullscreenTarget(QPointF step);
    void _scaleFullscreenTarget(double factor);

private:
    HomeScreenState& _state;
};
