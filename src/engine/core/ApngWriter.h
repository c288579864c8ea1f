#pragma once
// Writes an animated PNG: a canvas on which each frame draws only its own
// rectangle for its own display time, and clears it again when it ends.
// FFmpeg reads it as one stream with one demuxer and one decoder, however
// many frames it has, which a list of separate pictures (one open and probe
// per picture) does not give. Small frames keep both the writing here and
// the decoding in FFmpeg proportional to the subtitles, not to the canvas.

#include "engine/core/PixelRunDeflate.h"

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QRect>
#include <QString>

#include <optional>

class ApngWriter {
public:
    // Every frame is stored with `channels`: gray and alpha only when every
    // picture given is gray.
    ApngWriter(const QString& path, QSize canvas,
               PixelRunDeflate::Channels channels = PixelRunDeflate::Channels::rgba);

    // Appends `image` drawn at `offset` on the canvas, shown for `ms`
    // milliseconds. Throws std::runtime_error when the file cannot be written.
    void addFrame(const QImage& image, QPoint offset, qint64 ms);
    // Appends pixels already compressed as a PNG stores them (8-bit rows of
    // this writer's channels, see storedPixels), covering `rect` of the
    // canvas. Not for the first frame, which has to cover the whole canvas.
    void addStoredFrame(const QByteArray& pixels, QRect rect, qint64 ms);
    // Nothing shown.
    void addBlank(qint64 ms);
    // Writes the frame count and closes the file.
    void finish();

    int frameCount() const { return int(_frames); }
    PixelRunDeflate::Channels channels() const { return _channels; }

    // The compressed pixel data of a PNG file when it is 8-bit RGBA or gray
    // and alpha without interlacing (as encodePng() writes), so it can be
    // copied into a frame without decoding; nullopt for any other kind of file.
    struct StoredPixels {
        QSize size;
        QByteArray data;
        PixelRunDeflate::Channels channels = PixelRunDeflate::Channels::rgba;
    };
    static std::optional<StoredPixels> storedPixels(const QByteArray& pngFile);
    // The size and channels a PNG of those kinds states in its header, from
    // its first 29 bytes at least; nullopt for any other kind of file.
    struct PngHeader {
        QSize size;
        PixelRunDeflate::Channels channels = PixelRunDeflate::Channels::rgba;
    };
    static std::optional<PngHeader> pngHeader(const QByteArray& pngStart);
    // A still 8-bit PNG, gray and alpha when the picture is gray and RGBA
    // otherwise, compressed for speed rather than size.
    static QByteArray encodePng(const QImage& image);

private:
    static QByteArray compressed(const QImage& image, PixelRunDeflate::Channels channels);
    void addCompressed(const QByteArray& data, QRect rect, qint64 ms, bool clearAfter);
    void writeChunk(const char* type, const QByteArray& data);

    QFile _file;
    QSize _canvas;
    PixelRunDeflate::Channels _channels = PixelRunDeflate::Channels::rgba;
    quint32 _sequence = 0;
    quint32 _frames = 0;
    qint64 _actlOffset = 0;
};
