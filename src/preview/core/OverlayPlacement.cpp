#include "preview/core/OverlayPlacement.h"

#include "preview/core/OverlayCalls.h"
#include "shell/core/HomeScreenState.h"

#include <algorithm>
#include <cmath>

namespace {
// NaN is kept out of the state: it would pass every clamp unchanged.
double clampFinite(double v, double lo, double hi, double fallback)
{
    return std::isnan(v) ? fallback : std::clamp(v, lo, hi);
}

QPointF clampUnit(QPointF p, QPointF fallback)
{
    return {clampFinite(p.x(), 0, 1, fallback.x()), clampFinite(p.y(), 0, 1, fallback.y())};
}
} // namespace

const QStringList& OverlayPlacement::fullscreenTargets()
{
    static const QStringList targets{QStringLiteral("subtitle"), QStringLiteral("watermark"),
                                     QStringLiteral("logo")};
    return targets;
}

bool OverlayPlacement::watermarkVisible() const
{
    return _state.watermarkEnabled && !_state.watermarkText.trimmed().isEmpty();
}

bool OverlayPlacement::logoVisible() const
{
    return _state.logoEnabled && _state.logoBytes.has_value();
}

WatermarkLayout OverlayPlacement::_watermarkLayoutForRect(const QRectF& rect) const
{
    return WatermarkLogoGeometry::_watermarkLayoutForRect(rect, _state.watermarkPosition, _state.watermarkScale,
                                                          _state.watermarkText, OverlayCalls::overlayFont(_state));
}

QSizeF OverlayPlacement::_logoOverlaySizeForRect(const QRectF& rect) const
{
    return WatermarkLogoGeometry::_logoOverlaySizeForRect(rect, _state.logoScale, _state.logoAspectRatio);
}

QRectF OverlayPlacement::logoBoxForRect(const QRectF& rect) const
{
    return WatermarkLogoGeometry::logoBoxForRect(rect, _logoOverlaySizeForRect(rect), _state.logoPosition);
}

void OverlayPlacement::_setWatermarkPosition(QPointF anchor, bool persist)
{
    _state.watermarkPosition = clampUnit(anchor, _state.watermarkPosition);
    OverlayCalls::refreshOverlayUiSoon(_state);
    OverlayCalls::refreshFullscreenRoute(_state);
    if (persist)
        OverlayCalls::persistOverlaySettings(_state);
}

void OverlayPlacement::_setWatermarkScale(double factor, bool persist)
{
    _state.watermarkScale = clampFinite(factor, WatermarkLogoGeometry::watermarkScaleMin,
                                        WatermarkLogoGeometry::watermarkScaleMax, _state.watermarkScale);
    OverlayCalls::refreshOverlayUiSoon(_state);
    OverlayCalls::refreshFullscreenRoute(_state);
    if (persist)
        OverlayCalls::persistOverlaySettings(_state);
}

void OverlayPlacement::_setLogoScale(double factor, bool persist)
{
    _state.logoScale = clampFinite(factor, WatermarkLogoGeometry::logoScaleMin, WatermarkLogoGeometry::logoScaleMax,
                                   _state.logoScale);
    OverlayCalls::refreshOverlayUiSoon(_state);
    OverlayCalls::refreshFullscreenRoute(_state);
    if (persist)
        OverlayCalls::persistOverlaySettings(_state);
}

void OverlayPlacement::_setLogoPosition(QPointF anchor)
{
    _state.logoPosition = clampUnit(anchor, _state.logoPosition);
    OverlayCalls::refreshOverlayUiSoon(_state);
    OverlayCalls::refreshFullscreenRoute(_state);
    OverlayCalls::persistOverlaySettings(_state);
}

void OverlayPlacement::_setLogoPositionForRect(const QRectF& rect, QSizeF logoSize, QPointF anchor)
{
    _state.logoPosition = WatermarkLogoGeometry::_clampLogoPositionForRect(rect, logoSize, anchor);
    _state.redraw();
    OverlayCalls::refreshFullscreenRoute(_state);
}

void OverlayPlacement::_setLogoOpacity(double opacity)
{
    _state.logoOpacity = clampFinite(opacity, 0, 1, _state.logoOpacity);
    OverlayCalls::refreshOverlayUiSoon(_state);
    OverlayCalls::refreshFullscreenRoute(_state);
}

bool OverlayPlacement::_fullscreenTargetAvailable(const QString& target) const
{
    if (target == QLatin1String("subtitle"))
        return _state.currentIndex >= 0 && _state.currentIndex < _state.subtitles.size();
    if (target == QLatin1String("watermark"))
        return watermarkVisible();
    if (target == QLatin1String("logo"))
        return logoVisible();
    return false;
}

std::optional<QString> OverlayPlacement::_activeFullscreenEditTarget() const
{
    if (_fullscreenTargetAvailable(_state.fullscreenEditTarget))
        return _state.fullscreenEditTarget;
    for (const QString& target : fullscreenTargets()) {
        if (_fullscreenTargetAvailable(target))
            return target;
    }
    return std::nullopt;
}

void OverlayPlacement::_setFullscreenEditTarget(const QString& target)
{
    if (!_fullscreenTargetAvailable(target))
        return;
    _state.fullscreenEditTarget = target;
    _state.redraw();
    OverlayCalls::refreshFullscreenRoute(_state);
}

void OverlayPlacement::_nudgeFullscreenTarget(QPointF step)
{
    const auto target = _activeFullscreenEditTarget();
    if (!target)
        return;
    if (*target == QLatin1String("subtitle"))
        OverlayCalls::setActiveSubtitlePosition(_state, OverlayCalls::effectiveSubtitlePosition(_state) + step, true);
    else if (*target == QLatin1String("watermark"))
        _setWatermarkPosition(_state.watermarkPosition + step, true);
    else
        _setLogoPosition(_state.logoPosition + step);
}

void OverlayPlacement::_scaleFullscreenTarget(double factor)
{
    const auto target = _activeFullscreenEditTarget();
    if (!target)
        return;
    if (*target == QLatin1String("subtitle"))
        OverlayCalls::setActiveSubtitleFontSize(_state, OverlayCalls::effectiveSubtitleFontSize(_state) * factor, true);
    else if (*target == QLatin1String("watermark"))
        _setWatermarkScale(_state.watermarkScale * factor, true);
    else
        _setLogoScale(_state.logoScale * factor, true);
}
