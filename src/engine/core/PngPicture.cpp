#include "engine/core/PngPicture.h"

#include <QtEndian>

#include <libdeflate.h>

#include <algorithm>

namespace {

constexpr char kSignature[] = "\x89PNG\r\n\x1a\n";

QByteArray be32(quint32 v)
{
    QByteArray b(4, Qt::Uninitialized);
    qToBigEndian(v, b.data());
    return b;
}

QByteArray chunk(const char* type, const QByteArray& data)
{
    QByteArray out;
    out.reserve(data.size() + 12);
    out += be32(quint32(data.size()));
    out.append(type, 4);
    out += data;
    quint32 crc = libdeflate_crc32(0, type, 4);
    crc = libdeflate_crc32(crc, data.constData(), size_t(data.size()));
    out += be32(quint32(crc));
    return out;
}

// PNG's colour types for RGBA and gray with alpha.
constexpr char rgbaType = 6, grayAlphaType = 4;

char colourType(PixelRunDeflate::Channels channels)
{
    return channels == PixelRunDeflate::Channels::grayAlpha ? grayAlphaType : rgbaType;
}

// 8 bits a channel, no interlace.
QByteArray header(QSize size, PixelRunDeflate::Channels channels)
{
    return be32(quint32(size.width())) + be32(quint32(size.height())) + QByteArray(1, '\x08')
        + QByteArray(1, colourType(channels)) + QByteArray(3, '\0');
}

} // namespace

QByteArray PngPicture::compressed(const QImage& image, PixelRunDeflate::Channels channels)
{
    // Filter "none" on every row and runs of equal pixels as copies: the
    // pictures are mostly flat, and encoding time matters more than size here
    // (a general deflate at its fastest level was half the cost of drawing a
    // cue). Painted pictures go in as drawn; the rows un-premultiply them.
    if (image.format() == QImage::Format_ARGB32_Premultiplied || image.format() == QImage::Format_RGBA8888)
        return PixelRunDeflate::rows(image, channels);
    return PixelRunDeflate::rows(image.convertToFormat(QImage::Format_RGBA8888), channels);
}

QByteArray PngPicture::encodePng(const QImage& image)
{
    // A gray picture (white text on a dark box) is stored as gray and alpha:
    // half the bytes to keep and to inflate.
    const auto channels = PixelRunDeflate::isGray(image) ? PixelRunDeflate::Channels::grayAlpha
                                                         : PixelRunDeflate::Channels::rgba;
    return QByteArray(kSignature, 8) + chunk("IHDR", header(image.size(), channels))
        + chunk("IDAT", compressed(image, channels)) + chunk("IEND", {});
}

std::optional<PngPicture::PngHeader> PngPicture::pngHeader(const QByteArray& png)
{
    // The signature, then the header chunk: length, type, 13 bytes of data.
    constexpr qsizetype headerEnd = 8 + 8 + 13;
    if (png.size() < headerEnd || !png.startsWith(QByteArray(kSignature, 8))
        || qFromBigEndian<quint32>(png.constData() + 8) != 13 || png.mid(12, 4) != "IHDR")
        return std::nullopt;
    const char* data = png.constData() + 16;
    // 8 bits, RGBA or gray and alpha, deflate, standard filters, no interlace.
    if (data[8] != 8 || (data[9] != rgbaType && data[9] != grayAlphaType) || QByteArray(data + 10, 3) != QByteArray(3, '\0'))
        return std::nullopt;
    const QSize size(int(qFromBigEndian<quint32>(data)), int(qFromBigEndian<quint32>(data + 4)));
    if (size.isEmpty())
        return std::nullopt;
    return PngHeader{size, data[9] == grayAlphaType ? PixelRunDeflate::Channels::grayAlpha
                                                    : PixelRunDeflate::Channels::rgba};
}

std::optional<PngPicture::StoredPixels> PngPicture::storedPixels(const QByteArray& png)
{
    const std::optional<PngHeader> header = pngHeader(png);
    if (!header)
        return std::nullopt;
    StoredPixels out{header->size, {}, header->channels};
    for (qsizetype at = 8; at + 12 <= png.size();) {
        const quint32 length = qFromBigEndian<quint32>(png.constData() + at);
        const QByteArray type = png.mid(at + 4, 4);
        if (length > quint32(png.size() - at - 12))
            return std::nullopt;
        if (type == "IDAT")
            out.data.append(png.constData() + at + 8, length);
        else if (type == "IEND")
            break;
        at += 12 + qsizetype(length);
    }
    if (out.data.isEmpty())
        return std::nullopt;
    return out;
}
