#pragma once
// The subtitle, watermark and logo sizes of a video export, worked out for the
// output frame, and the pictures drawn for it.
//
// Everything is drawn as the preview draws it on a picture of the frame's
// size: the same numbers, the same renderer, the same stacking of cues that
// overlap. subtitleTimeline() gives the subtitles as one picture per stretch
// of time (see SubtitleTimeline.h); watermarkPicture() and logoPicture() give
// the decorations at output size with their place in the frame. The per-cue
// images below (one PNG per cue) remain for the merge that still uses them.

#include "document/core/SubtitleItem.h"
#include "engine/core/AppFFmpeg.h"
#include "export/core/SubtitleTimeline.h"
#include "preview/core/OverlayPictures.h"
#include "preview/core/SubtitleBoxRenderer.h"

#include <QCoro/QCoroTask>

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QString>

#include <optional>

#include "document/core/SubtitleDocument.h"
#include "preview/core/OverlaySettings.h"
#include "preview/core/PlayerSession.h"

// The parts an export draws from; checked after every wait, since the window
// may close meanwhile.
struct OverlayParts {
    QPointer<SubtitleDocument> document;
    QPointer<PlayerSession> player;
    QPointer<StyleSettings> style;
    QPointer<WatermarkLogoSettings> overlays;

    bool alive() const { return document && player && style && overlays; }
};

// What the export hands to the merge besides the cue list.
struct RenderedOverlayBundle {
    QList<AppSubtitleOverlay> overlays;      // in cue order, possibly empty
    std::optional<double> logoWidth;         // output pixels; when the logo is on and set
    // The watermark drawn at output pixels, when its text needs shaping that
    // FFmpeg's drawtext cannot do (Myanmar and other complex scripts).
    std::optional<QString> watermarkImagePath;
};

// The numbers of one cue image on a frame (the preview's, for a picture of
// the frame's size; k equals s).
struct ExportSubtitleMetrics {
    double scale = 1;          // s: margins and paddings
    double outlineScale = 1;   // k: outline and shadow
    double fontSize = 16;      // f
    double margin = 6;         // m
    double horizontalPadding = 14;
    double verticalPadding = 7;
    double outlineExtent = 0;  // e
    double strokeWidth = 0.5;  // pen width of the outline
    double maxWidth = 1;
    double maxHeight = 1;
    std::optional<double> requestedWidth;  // BW
};

// Inputs of one cue image.
struct SubtitleOverlayImageRequest {
    QString id;                 // "s_" + list position
    QString text;
    Duration start{0};
    Duration end{0};
    QPointF anchor{0.5, 0.82};
    double fontSize = 16;       // 360-line units
    double boxWidthFraction = 0;
    // Colours, outline and shadow; the family is the window's, the place,
    // size and width are the cue's own (above).
    SubtitleStyle look;
    QSizeF frameSize{1080, 1920};
};

// The drawn cue before it is written out (kept separate for tests).
struct RenderedSubtitleImage {
    QImage image;
    QPointF position;             // top-left in the frame
    ExportSubtitleMetrics metrics;
    SubtitleBoxLayout layout;
};

class RenderedOverlays {
public:
    explicit RenderedOverlays(OverlayParts parts) : m(std::move(parts)) {}

    // The style, watermark and logo as plain values.
    OverlaySettings settings() const;

    static constexpr double placeholderWidth = 18;
    static constexpr double placeholderHeight = 32;
    static QSizeF fallbackExportSize() { return {1080, 1920}; }

    // A code point in U+1F000..U+1FAFF or U+2600..U+27BF, or U+FE0F.
    static bool containsEmoji(const QString& text);
    // Whether the cues must be drawn as images (first matching rule wins).
    bool needsRenderedSubtitleImages() const;

    // Frame size, logo width, the cue images and the watermark image (when
    // needed). The cue pictures stay in memory up to a budget, and the rest
    // are written into `folder` as "overlay_<id>.png". Without `cues`, images
    // are drawn for the state's cues only when they need them; with `cues`,
    // always, for those. Errors writing an image propagate.
    QCoro::Task<RenderedOverlayBundle> buildRenderedSubtitleOverlays(QString folder,
                                                                      std::optional<SubtitleList> cues = std::nullopt,
                                                                      qsizetype memoryBudget = pictureMemoryBudget);
    // Bytes of cue pictures kept in memory: a few thousand cues at 1080p.
    static constexpr qsizetype pictureMemoryBudget = qsizetype(128) << 20;

    // The export's numbers for a cue on `frame`.
    static ExportSubtitleMetrics exportMetrics(QSizeF frame, double fontSize, double widthFraction, bool myanmar,
                                               bool strokeEnabled, double strokeWidth, bool shadowEnabled,
                                               double shadowX, double shadowY);
    // Draws one cue; nullopt for blank text or an empty interval.
    std::optional<RenderedSubtitleImage> drawSubtitleOverlayImage(const SubtitleOverlayImageRequest& request) const;
    // Draws one cue as a PNG in memory; nullopt when nothing is drawn or PNG
    // encoding gives no data.
    std::optional<AppSubtitleOverlay> renderSubtitleOverlayImage(const SubtitleOverlayImageRequest& request) const;

    // Probe, open player, a temporary player, open player again, 1080 x 1920.
    QCoro::Task<QSizeF> resolvedExportVideoSize();
    // The open player's frame size when both sides are above 0.
    std::optional<QSizeF> currentVideoSourceSize() const;
    // The size a player reports before it knows the real one.
    static bool isPlaceholderVideoSize(QSizeF size);

    QSizeF exportLogoOverlaySizeForVideoSize(QSizeF size) const;

    // The subtitles as pictures on a timeline, drawn for a frame of `frame` pixels.
    SubtitleTimeline subtitleTimeline(QSize frame) const;
    // The watermark and the logo drawn at output size, placed in the frame;
    // none when hidden (or the logo has no image).
    std::optional<PlacedPicture> watermarkPicture(QSize frame) const;
    std::optional<PlacedPicture> logoPicture(QSize frame) const;

    // Watermark image: only for text that needs complex shaping.
    static bool watermarkNeedsImage(const QString& text);
    QImage drawWatermarkImage(QSizeF frame) const;
    // Writes "overlay_watermark.png" into `folder` when the watermark is shown
    // and needs an image; throws std::runtime_error when it cannot be written.
    std::optional<QString> renderWatermarkImage(const QString& folder, QSizeF frame) const;

private:
    OverlayParts m;
};
