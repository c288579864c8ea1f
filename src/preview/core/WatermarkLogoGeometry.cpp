/*
 * Computes the size and placement of the text watermark and the logo on a painted picture
 * rectangle. The watermark layout starts from the shared overlay scale and measures the text
 * through a caller-given function; the text-and-font overload measures with the watermark font. If
 * the text is too wide it shrinks once, and then the box is clamped inside the rectangle. The logo
 * path goes from a longest edge to a width and height, then to the allowed anchor bounds, then to
 * a box whose anchor has been clamped into those bounds.
 */
#include "preview/core/WatermarkLogoGeometry.h"

#include "preview/core/SubtitleBoxRenderer.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace {
// std::clamp requires lo <= hi; the callers below guarantee it.
double clampd(double v, double lo, double hi) { return std::clamp(v, lo, hi); }

// Padding grows with the font size but stays within fixed limits. A 30 px font gives 6.6 px on
// each side and 3 px above and below.
double horizontalPaddingFor(double f) { return clampd(0.22 * f, 1, 10); }
double verticalPaddingFor(double f) { return clampd(0.1 * f, 0.5, 5); }

// Used only to turn a pixel size into points; 96 is assumed when there is no primary screen.
double logicalDpi()
{
    if (auto* screen = QGuiApplication::primaryScreen())
        return screen->logicalDotsPerInchY();
    return 96.0;
}
} // namespace

double WatermarkLogoGeometry::overlayScaleForRect(const QRectF& rect)
{
    return SubtitleBoxRenderer::subtitleOverlayScale(rect);
}

QFont WatermarkLogoGeometry::watermarkFont(const QFont& overlayFont, double pixelSize)
{
    QFont font(overlayFont);
    font.setWeight(QFont::Bold);
    // Point sizes take fractions where pixel sizes do not.
    font.setPointSizeF(std::max(0.1, pixelSize * 72.0 / logicalDpi()));
    return font;
}

double WatermarkLogoGeometry::measureWatermarkText(const QFont& overlayFont, const QString& text, double pixelSize)
{
    return QFontMetricsF(watermarkFont(overlayFont, pixelSize)).horizontalAdvance(text);
}

WatermarkLayout WatermarkLogoGeometry::watermarkLayoutForRect(const QRectF& rect, QPointF anchor,
                                                               double watermarkScale,
                                                               const std::function<double(double)>& measure)
{
    const double w = rect.width();
    const double h = rect.height();
    const double s = overlayScaleForRect(rect);

    WatermarkLayout l;
    // The base size is 18, times the overlay scale and the user's factor, limited to 6..96. At
    // overlay scale 2 and factor 1 that gives 36.
    l.fontSize = clampd(s * 18 * watermarkScale, 6, 96);
    l.horizontalPadding = horizontalPaddingFor(l.fontSize);
    l.verticalPadding = verticalPaddingFor(l.fontSize);
    // The text is drawn on one unwrapped line, so its natural width is what
    // has to fit; one proportional shrink makes it fit the available width.
    l.textWidth = measure(l.fontSize);
    // The available width is at least 1, so the divisor below stays positive even when the padding
    // fills the rectangle.
    const double available = std::max(1.0, w - 2 * l.horizontalPadding);
    // For example, text 500 wide with 300 available shrinks the font by 0.6, never below 4.
    // Padding and width are then worked out again for the new size, because the text width is
    // measured rather than assumed proportional.
    if (l.textWidth > available) {
        l.fontSize = std::max(4.0, l.fontSize * available / l.textWidth);
        l.horizontalPadding = horizontalPaddingFor(l.fontSize);
        l.verticalPadding = verticalPaddingFor(l.fontSize);
        l.textWidth = measure(l.fontSize);
    }
    // The upper bound max(1, w) keeps clamp's lo <= hi even on an empty rectangle.
    l.boxWidth = clampd(l.textWidth + 2 * l.horizontalPadding, 1, std::max(1.0, w));
    // The box is 1.15 times the font size tall plus the vertical padding above and below.
    l.boxHeight = clampd(1.15 * l.fontSize + 2 * l.verticalPadding, 1, std::max(1.0, h));
    // Centres the box on the anchor point, then pulls it back inside the rectangle. When the box
    // is wider than the rectangle both bounds are equal and it sits at the left edge.
    l.left = clampd(rect.left() + w * anchor.x() - l.boxWidth / 2, rect.left(),
                    std::max(rect.left(), rect.right() - l.boxWidth));
    l.top = clampd(rect.top() + h * anchor.y() - l.boxHeight / 2, rect.top(),
                   std::max(rect.top(), rect.bottom() - l.boxHeight));
    return l;
}

WatermarkLayout WatermarkLogoGeometry::watermarkLayoutForRect(const QRectF& rect, QPointF anchor,
                                                               double watermarkScale, const QString& text,
                                                               const QFont& overlayFont)
{
    return watermarkLayoutForRect(rect, anchor, watermarkScale, [&](double f) {
        return measureWatermarkText(overlayFont, text, f);
    });
}

double WatermarkLogoGeometry::logoPreviewSizeForRect(const QRectF& rect, double logoScale)
{
    const double shortest = std::min(rect.width(), rect.height());
    // When a side is shorter than 8, that side (or 0) is returned directly, because the clamp
    // range 8..shortest would be empty.
    if (shortest < 8)
        return std::max(0.0, shortest);
    // The edge is 22 percent of the shorter side times the user's scale: a 360-high picture at
    // scale 1 gives about 79.
    return clampd(shortest * 0.22 * logoScale, 8, shortest);
}

QSizeF WatermarkLogoGeometry::logoOverlaySizeForRect(const QRectF& rect, double logoScale, double logoAspectRatio)
{
    // A ratio that is not a number falls back to square.
    const double ratio = std::isfinite(logoAspectRatio) ? logoAspectRatio : 1.0;
    // The ratio is limited to 0.1..10, so the later division by aspect never meets zero.
    const double aspect = clampd(ratio, 0.1, 10);
    return logoSizeFromLongestEdge(aspect, logoPreviewSizeForRect(rect, logoScale), rect.height(), rect.width());
}

QSizeF WatermarkLogoGeometry::logoSizeFromLongestEdge(double aspect, double longestEdge, double maxHeight,
                                                       double maxWidth)
{
    double width = 0;
    double height = 0;
    // The longest edge goes to the larger dimension: aspect 2 with edge 80 gives 80x40, and aspect
    // 0.5 gives 40x80.
    if (aspect >= 1) {
        width = longestEdge;
        height = longestEdge / aspect;
    } else {
        height = longestEdge;
        width = aspect * longestEdge;
    }
    // Each side is at least 4 when its limit allows it. Below a limit of 4 the clamp range would
    // be empty, so the limit itself, or 0, is used.
    width = maxWidth < 4 ? std::max(0.0, maxWidth) : clampd(width, 4, maxWidth);
    height = maxHeight < 4 ? std::max(0.0, maxHeight) : clampd(height, 4, maxHeight);
    return {width, height};
}

LogoPositionBounds WatermarkLogoGeometry::logoPositionBoundsForRect(const QRectF& rect, QSizeF logoSize)
{
    // Dividing by at least 1 avoids a division by zero on an empty rectangle.
    const double w1 = std::max(1.0, rect.width());
    const double h1 = std::max(1.0, rect.height());
    LogoPositionBounds b;
    // Bounds are fractions of the rectangle. A 100-wide logo on a 400-wide picture gives x from
    // 0.125 to 0.875, and a logo wider than the picture pins both bounds to 0.5.
    b.minX = clampd(logoSize.width() / w1 / 2, 0, 0.5);
    b.maxX = clampd(1 - logoSize.width() / w1 / 2, 0.5, 1);
    b.minY = clampd(logoSize.height() / h1 / 2, 0, 0.5);
    b.maxY = clampd(1 - logoSize.height() / h1 / 2, 0.5, 1);
    return b;
}

QPointF WatermarkLogoGeometry::clampLogoPositionForRect(const QRectF& rect, QSizeF logoSize, QPointF anchor)
{
    const LogoPositionBounds b = logoPositionBoundsForRect(rect, logoSize);
    // A coordinate that is not a number goes to the middle of its range.
    const double x = std::isnan(anchor.x()) ? 0.5 : anchor.x();
    const double y = std::isnan(anchor.y()) ? 0.5 : anchor.y();
    return {clampd(x, b.minX, b.maxX), clampd(y, b.minY, b.maxY)};
}

QRectF WatermarkLogoGeometry::logoBoxForRect(const QRectF& rect, QSizeF logoSize, QPointF anchor)
{
    const QPointF a = clampLogoPositionForRect(rect, logoSize, anchor);
    const double w = logoSize.width();
    const double h = logoSize.height();
    // The box is clamped again in pixels. A logo larger than the rectangle is placed at its
    // top-left corner.
    const double left = clampd(rect.left() + rect.width() * a.x() - w / 2, rect.left(),
                               std::max(rect.left(), rect.right() - w));
    const double top = clampd(rect.top() + rect.height() * a.y() - h / 2, rect.top(),
                              std::max(rect.top(), rect.bottom() - h));
    return {left, top, w, h};
}
