#include "preview/core/OverlayFrame.h"

#include "preview/core/OverlayPictures.h"
#include "preview/core/SubtitleScene.h"

#include <QPainter>

void OverlayFrame::paint(QImage& frame, const SubtitleList& cues, Duration t) const
{
    if (frame.format() != QImage::Format_ARGB32_Premultiplied)
        frame = frame.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QRectF rect(QPointF(0, 0), QSizeF(frame.size()));
    const SubtitleStyle& style = _settings.subtitle;
    QList<SubtitleSceneCue> shown;
    for (int i : SubtitleScene::activeCues(cues, t))
        shown.append(SubtitleScene::sceneCue(cues, i, style));
    SubtitleBoxCache cache;

    QPainter painter(&frame);
    // Subtitle boxes first, then the watermark, then the logo, as the
    // preview stacks its overlays.
    for (const PlacedSubtitleBox& b : SubtitleScene::arrange(rect, style, shown, cache))
        painter.drawImage(b.box.topLeft(), cache.image(b.boxRequest));
    if (const auto watermark = OverlayPictures::watermarkPicture(_settings, frame.size()))
        painter.drawImage(watermark->position, watermark->image);
    if (const auto logo = OverlayPictures::logoPicture(_settings, _logo, frame.size()))
        painter.drawImage(logo->position, logo->image);
}
