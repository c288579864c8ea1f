#include "preview/core/OverlayPictures.h"

#include "preview/core/SubtitleScene.h"

#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace {

// The watermark font is sized in points for the screen's logical dpi; a
// picture drawn for output gets the same dpi so the text has the same pixels.
void useScreenDpi(QImage& image)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    image.setDotsPerMeterX(int(std::lround(dpi / 0.0254)));
    image.setDotsPerMeterY(int(std::lround(dpi / 0.0254)));
}

// A transparent picture covering `area` of the frame, with a painter whose
// coordinates are the frame's.
PlacedPicture pictureOver(const QRectF& area)
{
    const QRect outer = area.toAlignedRect();
    PlacedPicture picture{QImage(outer.size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied),
                          outer.topLeft()};
    picture.image.fill(Qt::transparent);
    return picture;
}

} // namespace

void OverlayPictures::paintWatermark(QPainter& p, const WatermarkLayout& layout, const QFont& font,
                                     const QString& text)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF box = layout.box();
    p.fillRect(box, QColor(0, 0, 0, 70));
    p.setFont(font);
    p.setPen(QColor(255, 255, 255, 205));
    const QRectF inner = box.adjusted(-layout.textWidth, layout.verticalPadding, layout.textWidth,
                                      -layout.verticalPadding);
    p.drawText(inner, Qt::AlignCenter | Qt::TextSingleLine | Qt::TextDontClip, text);
    p.restore();
}

void OverlayPictures::paintLogo(QPainter& p, const QRectF& box, const QImage& image, double opacity,
                                double devicePixelRatio, QImage& scaled)
{
    // Fitted into the box, centred; the box has the image's aspect ratio
    // unless a clamp to the picture changed it.
    const QSizeF fitted = QSizeF(image.size()).scaled(box.size(), Qt::KeepAspectRatio);
    const QRectF target(box.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
    const QSize pixels = (fitted * devicePixelRatio).toSize().expandedTo(QSize(1, 1));
    if (scaled.size() != pixels)
        scaled = image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setOpacity(std::clamp(opacity, 0.0, 1.0));
    p.drawImage(target, scaled);
    p.restore();
}

QFont OverlayPictures::overlayFont(const SubtitleStyle& style)
{
    return SubtitleScene::withFont(style, SubtitleTextStyle{}).font();
}

WatermarkLayout OverlayPictures::watermarkLayout(const OverlaySettings& settings, const QRectF& rect)
{
    const WatermarkSettings& w = settings.watermark;
    return WatermarkLogoGeometry::watermarkLayoutForRect(rect, w.position, w.scale, w.text,
                                                          overlayFont(settings.subtitle));
}

QRectF OverlayPictures::logoBox(const OverlaySettings& settings, QSize logoSize, const QRectF& rect)
{
    const double aspect = logoSize.height() > 0 ? double(logoSize.width()) / logoSize.height() : 1.0;
    const QSizeF size = WatermarkLogoGeometry::logoOverlaySizeForRect(rect, settings.logo.scale, aspect);
    return WatermarkLogoGeometry::logoBoxForRect(rect, size, settings.logo.position);
}

std::optional<PlacedPicture> OverlayPictures::watermarkPicture(const OverlaySettings& settings, QSize frame)
{
    if (!settings.watermark.visible() || frame.isEmpty())
        return std::nullopt;
    const WatermarkLayout layout = watermarkLayout(settings, QRectF(QPointF(0, 0), QSizeF(frame)));
    const QFont font = WatermarkLogoGeometry::watermarkFont(overlayFont(settings.subtitle), layout.fontSize);
    PlacedPicture picture = pictureOver(layout.box());
    useScreenDpi(picture.image);
    QPainter p(&picture.image);
    p.translate(-QPointF(picture.position));
    paintWatermark(p, layout, font, settings.watermark.text);
    return picture;
}

std::optional<PlacedPicture> OverlayPictures::logoPicture(const OverlaySettings& settings, const QImage& logo,
                                                          QSize frame)
{
    if (!settings.logo.enabled || logo.isNull() || frame.isEmpty())
        return std::nullopt;
    const QRectF box = logoBox(settings, logo.size(), QRectF(QPointF(0, 0), QSizeF(frame)));
    PlacedPicture picture = pictureOver(box);
    QPainter p(&picture.image);
    p.translate(-QPointF(picture.position));
    QImage scaled;
    paintLogo(p, box, logo, settings.logo.opacity, 1.0, scaled);
    return picture;
}

QImage OverlayPictures::loadLogo(const OverlaySettings& settings)
{
    if (!settings.logo.path)
        return {};
    QFile file(*settings.logo.path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QImage::fromData(file.readAll());
}
