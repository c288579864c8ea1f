#pragma once
// A Matroska stream of uncompressed yuva420p frames with their own start
// times, written front to back (sizes of the segment and its clusters left
// open), so FFmpeg can read it from a pipe as it is made. Pictures this size
// would fill the disk as a file: a 1080p band of 2,000 cues is most of a
// gigabyte.

#include <QByteArray>
#include <QSize>

#include <functional>

class RawVideoStream {
public:
    // Takes bytes to pass on; returns false when they cannot go (the reader
    // is gone), after which nothing more is written.
    using Sink = std::function<bool(const char* data, qsizetype size)>;

    // Writes the stream's header for frames of `size` (even sides).
    RawVideoStream(QSize size, Sink sink);

    // Appends one frame (size.width * size.height * 5 / 2 bytes, as
    // YuvaCanvas holds it) starting at `ms` milliseconds; times must not go
    // back. False once the sink has refused.
    bool addFrame(const QByteArray& yuva, qint64 ms);

private:
    bool put(const QByteArray& bytes);

    Sink _sink;
    bool _open = true;
    qint64 _clusterMs = -1;
};
