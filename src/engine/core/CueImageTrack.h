#pragma once
// The cue images of a burn as one input stream: the timeline is cut into
// spans in which the same cues are shown, each span's cues are painted onto
// one transparent band (the union of every image's rectangle, so the overlay
// touches no more of the frame than the subtitles need), and an ffconcat list
// plays the bands with their durations. FFmpeg overlays that one stream once;
// no image is converted per video frame, whatever the number of cues.

#include "engine/core/AppFFmpeg.h"

#include <QRect>
#include <QSize>
#include <QString>

#include <atomic>
#include <optional>

struct CueImageTrack {
    QRect band;          // where the track goes on the frame
    QString listPath;    // ffconcat list beside the images
    int imageCount = 0;  // span images written (the blank one not counted)
};

class CueImageTrackBuilder {
public:
    // Writes the span images and the list into `folder`. Overlays without a
    // positive interval inside the video, or whose image cannot be read, are
    // left out; nullopt when none is left. Throws std::runtime_error when a
    // file cannot be written, and when `cancelled` becomes true.
    static std::optional<CueImageTrack> build(const QList<AppSubtitleOverlay>& overlays, QSize frame,
                                              double videoSeconds, const QString& folder,
                                              const std::atomic<bool>* cancelled = nullptr);

    // The union of the image rectangles, on even pixels, inside the frame.
    static QRect bandFor(const QList<QRect>& rects, QSize frame);
};
