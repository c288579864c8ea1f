#pragma once
// Drawing of the watermark and the logo, shared by their preview widgets and
// by the pictures drawn at output size (export images, snapshot), so that
// both show the same pixels for the same rectangle.

#include "preview/core/OverlaySettings.h"
#include "preview/core/WatermarkLogoGeometry.h"

#include <QImage>
#include <QPoint>
#include <QRectF>

class QPainter;

// A picture to lay over the frame with its top-left corner at `position`.
struct PlacedPicture {
    QImage image;
    QPoint position;
};

struct OverlayPictures {
    // The watermark box and its text, as laid out by `layout`.
    static void paintWatermark(QPainter& painter, const WatermarkLayout& layout, const QFont& font,
                               const QString& text);
    // The logo fitted into `box`, centred, at `opacity`. `scaled` keeps the
    // resampled picture between paints (resampled again when its size changes).
    static void paintLogo(QPainter& painter, const QRectF& box, const QImage& image, double opacity,
                          double devicePixelRatio, QImage& scaled);

    // The overlay font for a subtitle style's family.
    static QFont overlayFont(const SubtitleStyle& style);
    static WatermarkLayout watermarkLayout(const OverlaySettings& settings, const QRectF& rect);
    static QRectF logoBox(const OverlaySettings& settings, QSize logoSize, const QRectF& rect);

    // Drawn at output size on a picture of `frame` pixels; none when hidden.
    static std::optional<PlacedPicture> watermarkPicture(const OverlaySettings& settings, QSize frame);
    static std::optional<PlacedPicture> logoPicture(const OverlaySettings& settings, const QImage& logo, QSize frame);
    // The stored logo file, decoded (null when unset or unreadable).
    static QImage loadLogo(const OverlaySettings& settings);
};
