#pragma once
// The PNG form of a cue picture, as the burn keeps it until the picture is
// needed: written fast, in the two kinds the cue track can inflate straight
// into rows (8-bit RGBA, or gray and alpha, without row filters).

#include "engine/core/PixelRunDeflate.h"

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <optional>

class PngPicture {
public:
    // The compressed pixel data of a PNG file when it is 8-bit RGBA or gray
    // and alpha without interlacing (as encodePng() writes), to be inflated
    // straight into rows; nullopt for any other kind of file.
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
};
