#pragma once
// Everything the preview lays over the video at one moment (the stacked
// subtitle boxes, the watermark, the logo) drawn onto a frame at the frame's
// own pixel size: what the preview shows, at output pixels.

#include "document/core/SubtitleItem.h"
#include "preview/core/OverlaySettings.h"

#include <QImage>

class OverlayFrame {
public:
    OverlayFrame(OverlaySettings settings, QImage logo) : _settings(std::move(settings)), _logo(std::move(logo)) {}

    // Draws onto `frame` (any format; it is converted to premultiplied ARGB).
    void paint(QImage& frame, const SubtitleList& cues, Duration t) const;

private:
    OverlaySettings _settings;
    QImage _logo;
};
