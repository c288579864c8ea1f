#pragma once
// Where the text watermark and the logo sit on the painted video rectangle,
// and how big they are. Pure functions of their arguments: the preview widgets
// and the full-screen edit panel call them with the state's current values.

#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>

struct WatermarkLayout {
    double fontSize = 0;
    double horizontalPadding = 0;
    double verticalPadding = 0;
    double boxWidth = 0;
    double boxHeight = 0;
    double left = 0;
    double top = 0;
    // Width of the text at fontSize, as measured for the box.
    double textWidth = 0;

    QRectF box() const { return {left, top, boxWidth, boxHeight}; }
};

struct LogoPositionBounds {
    double minX = 0;
    double maxX = 1;
    double minY = 0;
    double maxY = 1;
};

struct WatermarkLogoGeometry {
    // Ranges of the watermark and logo settings.
    static constexpr double watermarkScaleMin = 0.35;
    static constexpr double watermarkScaleMax = 4.0;
    static constexpr double logoScaleMin = 0.1;
    static constexpr double logoScaleMax = 5.0;

    // Size factor of every overlay: picture height over 360, within [0.25, 3].
    static double overlayScaleForRect(const QRectF& rect);

    // The watermark font: the overlay font in weight 700 at `pixelSize` logical pixels.
    static QFont watermarkFont(const QFont& overlayFont, double pixelSize);
    // Natural single-line width of `text` in that font.
    static double measureWatermarkText(const QFont& overlayFont, const QString& text, double pixelSize);

    // `measure(f)` gives the one-line width of the watermark text at font size f.
    static WatermarkLayout watermarkLayoutForRect(const QRectF& rect, QPointF anchor, double watermarkScale,
                                                   const std::function<double(double)>& measure);
    static WatermarkLayout watermarkLayoutForRect(const QRectF& rect, QPointF anchor, double watermarkScale,
                                                   const QString& text, const QFont& overlayFont);

    // Longest edge of the logo on this rectangle.
    static double logoPreviewSizeForRect(const QRectF& rect, double logoScale);
    // Logo width and height on this rectangle.
    static QSizeF logoOverlaySizeForRect(const QRectF& rect, double logoScale, double logoAspectRatio);
    static QSizeF logoSizeFromLongestEdge(double aspect, double longestEdge, double maxHeight, double maxWidth);
    // Where the logo centre may go so that the whole logo stays inside the rectangle.
    static LogoPositionBounds logoPositionBoundsForRect(const QRectF& rect, QSizeF logoSize);
    static QPointF clampLogoPositionForRect(const QRectF& rect, QSizeF logoSize, QPointF anchor);
    // The logo box for an anchor (clamped into the bounds first).
    static QRectF logoBoxForRect(const QRectF& rect, QSizeF logoSize, QPointF anchor);
};
