#pragma once
// The cue images of a burn as one input stream: the timeline is cut into
// spans in which the same cues are shown, and one stream of pictures on a
// transparent band (the union of every image's rectangle, so the overlay
// touches no more of the frame than the subtitles need) shows them for
// their durations. The pictures go to FFmpeg already in the pixel format it
// blends, through a pipe as they are made: FFmpeg overlays that one stream
// and converts nothing, whatever the number of cues.

#include "engine/core/AppFFmpeg.h"
#include "engine/core/RawVideoStream.h"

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
    QList<CueSpan> spans;    // from 0 to the last cue's end
    double firstShown = 0;   // second at which the first cue appears

    // What the stream shows: the pictures, placed on the video's frame, and
    // the frames, each from its start until the next one's.
    struct Picture {
        QRect rect;
        QByteArray png;  // in memory, or else read from `path`
        QString path;
    };
    struct Frame {
        qint64 startMs = 0;
        QList<int> shown;  // indexes into `pictures`, in paint order; none: blank
    };
    QList<Picture> pictures;
    QList<Frame> frames;
};

class CueImageTrackBuilder {
public:
    // Plans the track. Each overlay's picture comes from its PNG bytes, or
    // else its file. Overlays without a positive interval, or whose image
    // cannot be read, are left out; nullopt when none is left. Throws
    // std::runtime_error when `cancelled` becomes true.
    static std::optional<CueImageTrack> build(const QList<AppSubtitleOverlay>& overlays,
                                              const std::atomic<bool>* cancelled = nullptr);

    // Makes the track's frames and passes them to `sink` as a
    // RawVideoStream. Returns false when the sink refused (its reader is
    // gone). Throws std::runtime_error when a picture cannot be read any
    // more, and when `cancelled` becomes true.
    static bool write(const CueImageTrack& track, const RawVideoStream::Sink& sink,
                      const std::atomic<bool>* cancelled = nullptr);

    // The union of the image rectangles on even pixels, cut at the frame's
    // top and left edges.
    static QRect bandFor(const QList<QRect>& rects);
};
