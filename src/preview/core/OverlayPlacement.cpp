#include "preview/core/OverlayPlacement.h"

#include "preview/core/SubtitleOverlayController.h"

#include <algorithm>
#include <cmath>

namespace {
// NaN is kept out of the settings: it would pass every clamp unchanged.
double clampFinite(double v, double lo, double hi, double fallback)
{
    return std::isnan(v) ? fallback : std::clamp(v, lo, hi);
}

QPointF clampUnit(QPointF p, QPointF fallback)
{
    return {clampFinite(p.x(), 0, 1, fallback.x()), clampFinite(p.y(), 0, 1, fallback.y())};
}
} // namespace

const QList<OverlayTarget>& OverlayPlacement::fullscreenTargets()
{
    static const QList<OverlayTarget> targets{OverlayTarget::Subtitle, OverlayTarget::Watermark, OverlayTarget::Logo};
    return targets;
}

bool OverlayPlacement::watermarkVisible() const
{
    return m_overlays.watermark().visible();
}

bool OverlayPlacement::logoVisible() const
{
    return m_overlays.logo().enabled && m_overlays.logoImage().bytes.has_value();
}

WatermarkLayout OverlayPlacement::watermarkLayoutForRect(const QRectF& rect) const
{
    const WatermarkSettings& w = m_overlays.watermark();
    const QFont font = SubtitleOverlayController(m_document, m_style).withOverlayFont(SubtitleTextStyle{}).font();
    return WatermarkLogoGeometry::watermarkLayoutForRect(rect, w.position, w.scale, w.text, font);
}

QSizeF OverlayPlacement::logoOverlaySizeForRect(const QRectF& rect) const
{
    return WatermarkLogoGeometry::logoOverlaySizeForRect(rect, m_overlays.logo().scale,
                                                          m_overlays.logoImage().aspectRatio);
}

QRectF OverlayPlacement::logoBoxForRect(const QRectF& rect) const
{
    return WatermarkLogoGeometry::logoBoxForRect(rect, logoOverlaySizeForRect(rect), m_overlays.logo().position);
}

void OverlayPlacement::setWatermarkPosition(QPointF anchor)
{
    m_overlays.updateWatermark([&](WatermarkSettings& w) { w.position = clampUnit(anchor, w.position); });
}

void OverlayPlacement::setWatermarkScale(double factor)
{
    m_overlays.updateWatermark([&](WatermarkSettings& w) {
        w.scale = clampFinite(factor, WatermarkLogoGeometry::watermarkScaleMin, WatermarkLogoGeometry::watermarkScaleMax,
                              w.scale);
    });
}

void OverlayPlacement::setLogoScale(double factor)
{
    m_overlays.updateLogo([&](LogoSettings& l) {
        l.scale = clampFinite(factor, WatermarkLogoGeometry::logoScaleMin, WatermarkLogoGeometry::logoScaleMax, l.scale);
    });
}

void OverlayPlacement::setLogoPosition(QPointF anchor)
{
    m_overlays.updateLogo([&](LogoSettings& l) { l.position = clampUnit(anchor, l.position); });
}

void OverlayPlacement::setLogoPositionForRect(const QRectF& rect, QSizeF logoSize, QPointF anchor)
{
    m_overlays.updateLogo(
        [&](LogoSettings& l) { l.position = WatermarkLogoGeometry::clampLogoPositionForRect(rect, logoSize, anchor); });
}

void OverlayPlacement::setLogoOpacity(double opacity)
{
    m_overlays.updateLogo([&](LogoSettings& l) { l.opacity = clampFinite(opacity, 0, 1, l.opacity); });
}

bool OverlayPlacement::fullscreenTargetAvailable(OverlayTarget target) const
{
    switch (target) {
    case OverlayTarget::Subtitle:
        return m_document.contains(m_document.currentIndex());
    case OverlayTarget::Watermark:
        return watermarkVisible();
    case OverlayTarget::Logo:
        return logoVisible();
    }
    return false;
}

std::optional<OverlayTarget> OverlayPlacement::activeFullscreenEditTarget() const
{
    if (fullscreenTargetAvailable(m_overlays.editTarget()))
        return m_overlays.editTarget();
    for (OverlayTarget target : fullscreenTargets()) {
        if (fullscreenTargetAvailable(target))
            return target;
    }
    return std::nullopt;
}

void OverlayPlacement::setFullscreenEditTarget(OverlayTarget target)
{
    if (fullscreenTargetAvailable(target))
        m_overlays.setEditTarget(target);
}

void OverlayPlacement::nudgeFullscreenTarget(QPointF step)
{
    const auto target = activeFullscreenEditTarget();
    if (!target)
        return;
    SubtitleOverlayController subtitle(m_document, m_style);
    switch (*target) {
    case OverlayTarget::Subtitle:
        subtitle.setActiveSubtitlePosition(subtitle.effectivePosition() + step);
        break;
    case OverlayTarget::Watermark:
        setWatermarkPosition(m_overlays.watermark().position + step);
        break;
    case OverlayTarget::Logo:
        setLogoPosition(m_overlays.logo().position + step);
        break;
    }
}

void OverlayPlacement::scaleFullscreenTarget(double factor)
{
    const auto target = activeFullscreenEditTarget();
    if (!target)
        return;
    SubtitleOverlayController subtitle(m_document, m_style);
    switch (*target) {
    case OverlayTarget::Subtitle:
        subtitle.setActiveSubtitleFontSize(subtitle.effectiveFontSize() * factor);
        break;
    case OverlayTarget::Watermark:
        setWatermarkScale(m_overlays.watermark().scale * factor);
        break;
    case OverlayTarget::Logo:
        setLogoScale(m_overlays.logo().scale * factor);
        break;
    }
}
