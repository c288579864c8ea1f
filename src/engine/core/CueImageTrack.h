#pragma once
// The cue images of a burn as one input stream: the timeline is cut into
// spans in which the same cues are shown, and one animated PNG on a
// transparent band (the union of every image's rectangle, so the overlay
// touches no more of the frame than the subtitles need) plays them with
// their durations. A span draws only the rectangle of its cues, and a lone
// cue's PNG is copied in without being decoded. FFmpeg overlays that one
// stream once; no image is converted per video frame, whatever the number
// of cues.

#include "engine/core/AppFFmpeg.h"

#include <QRect>
#include <QString>

#include <atomic>
#include <optional>

// One stretch of the track: the overlays shown (indexes into the list given
// to build(), in paint order), none for a blank stretch.
struct CueSpan {
    double start = 0;
    double length = 0;
    QList<int> shown;
    bool operator==(const CueSpan&) const = default;
};

struct CueImageTrack {
    QRect band;              // where the track goes on the frame (FFmpeg clips what hangs over)
    QString path;            // the animated PNG
    QList<CueSpan> spans;    // from 0 to the last cue's end
    double firstShown = 0;   // second at which the first cue appears
};

class CueImageTrackBuilder {
public:
    // Writes the track into `folder`. Each overlay's picture comes from its
    // PNG bytes, or else its file. Overlays without a positive interval, or
    // whose image cannot be read, are left out; nullopt
    // when none is left. Throws std::runtime_error when a file cannot be
    // written, and when `cancelled` becomes true.
    static std::optional<CueImageTrack> build(const QList<AppSubtitleOverlay>& overlays, const QString& folder,
                                              const std::atomic<bool>* cancelled = nullptr);

    // The union of the image rectangles on even pixels, cut at the frame's
    // top and left edges.
    static QRect bandFor(const QList<QRect>& rects);
};
