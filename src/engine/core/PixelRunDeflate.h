#pragma once
// A zlib stream of 8-bit RGBA rows as a PNG stores them (filter byte "none"
// before each row), written in one pass: a run of identical pixels becomes
// copies of the pixel before it, anything else goes in as literal bytes, all
// with deflate's fixed codes. Subtitle pictures are flat boxes and flat text
// with anti-aliased edges, so this costs a small part of a general deflate
// at its fastest level for a stream of about the same size, and any zlib
// reader (libdeflate for the cue track, QImage) inflates it as quickly.

#include <QByteArray>
#include <QImage>

namespace PixelRunDeflate {

enum class Channels {
    rgba,       // R, G, B, A
    grayAlpha,  // gray, A: for pictures whose every pixel has R = G = B
};

// `image` must be Format_ARGB32_Premultiplied, as QPainter draws, or
// Format_RGBA8888; the rows hold its pixels un-premultiplied, as R, G, B, A
// or, for a gray picture, as gray, A.
QByteArray rows(const QImage& image, Channels channels = Channels::rgba);
// True when every pixel has equal red, green and blue (either format above).
bool isGray(const QImage& image);

} // namespace PixelRunDeflate
