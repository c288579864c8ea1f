#pragma once
// Placement of the watermark and the logo: the setters (with their ranges),
// the visibility rules and the targets of the full-screen edit panel, whose
// buttons move and scale the subtitle, the watermark or the logo in fixed
// steps.

#include "document/core/SubtitleDocument.h"
#include "preview/core/StyleSettings.h"
#include "preview/core/WatermarkLogoGeometry.h"
#include "preview/core/WatermarkLogoSettings.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

class OverlayPlacement {
public:
    OverlayPlacement(SubtitleDocument& document, StyleSettings& style, WatermarkLogoSettings& overlays)
        : m_document(document), m_style(style), m_overlays(overlays)
    {
    }

    // Steps of the full-screen edit panel.
    static constexpr double nudgeStep = 0.025;
    static constexpr double shrinkFactor = 0.92;
    static constexpr double enlargeFactor = 1.08;

    // Subtitle, watermark, logo: the order the panel offers them in.
    static const QList<OverlayTarget>& fullscreenTargets();

    // Shown only when enabled and the text is not blank after trimming.
    bool watermarkVisible() const;
    // Shown only when enabled and image bytes are present.
    bool logoVisible() const;

    WatermarkLayout watermarkLayoutForRect(const QRectF& rect) const;
    QSizeF logoOverlaySizeForRect(const QRectF& rect) const;
    QRectF logoBoxForRect(const QRectF& rect) const;

    void setWatermarkPosition(QPointF anchor);
    void setWatermarkScale(double factor);
    void setLogoScale(double factor);
    // The drawing clamps the anchor into the logo's bounds.
    void setLogoPosition(QPointF anchor);
    // Clamps into the logo's bounds on `rect`.
    void setLogoPositionForRect(const QRectF& rect, QSizeF logoSize, QPointF anchor);
    void setLogoOpacity(double opacity);

    bool fullscreenTargetAvailable(OverlayTarget target) const;
    std::optional<OverlayTarget> activeFullscreenEditTarget() const;
    void setFullscreenEditTarget(OverlayTarget target);
    void nudgeFullscreenTarget(QPointF step);
    void scaleFullscreenTarget(double factor);

private:
    SubtitleDocument& m_document;
    StyleSettings& m_style;
    WatermarkLogoSettings& m_overlays;
};
