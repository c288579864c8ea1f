#include "engine/core/ApngWriter.h"

#include "engine/core/PixelRunDeflate.h"

#include <QPainter>
#include <QtEndian>

#include <libdeflate.h>

#include <algorithm>
#include <stdexcept>

namespace {

constexpr char kSignature[] = "\x89PNG\r\n\x1a\n";

QByteArray be32(quint32 v)
{
    QByteArray b(4, Qt::Uninitialized);
    qToBigEndian(v, b.data());
    return b;
}

QByteArray be16(quint16 v)
{
    QByteArray b(2, Qt::Uninitialized);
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

enum DisposeOp : char { keep = 0, clear = 1 };

} // namespace

ApngWriter::ApngWriter(const QString& path, QSize canvas, PixelRunDeflate::Channels channels)
    : _file(path), _canvas(canvas), _channels(channels)
{
    if (!_file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw std::runtime_error(("Cannot write " + path + ": " + _file.errorString()).toStdString());
    _file.write(kSignature, 8);
    writeChunk("IHDR", header(canvas, channels));
    _actlOffset = _file.pos();
    writeChunk("acTL", be32(0) + be32(0));  // frame count filled in by finish(); 0 plays: forever
}

QByteArray ApngWriter::compressed(const QImage& image, PixelRunDeflate::Channels channels)
{
    // Filter "none" on every row and runs of equal pixels as copies: the
    // pictures are mostly flat, and encoding time matters more than size here
    // (a general deflate at its fastest level was half the cost of drawing a
    // cue). Painted pictures go in as drawn; the rows un-premultiply them.
    if (image.format() == QImage::Format_ARGB32_Premultiplied || image.format() == QImage::Format_RGBA8888)
        return PixelRunDeflate::rows(image, channels);
    return PixelRunDeflate::rows(image.convertToFormat(QImage::Format_RGBA8888), channels);
}

QByteArray ApngWriter::encodePng(const QImage& image)
{
    // A gray picture (white text on a dark box) is stored as gray and alpha:
    // half the bytes to write and to inflate, and FFmpeg converts it for the
    // overlay in about half the time.
    const auto channels = PixelRunDeflate::isGray(image) ? PixelRunDeflate::Channels::grayAlpha
                                                         : PixelRunDeflate::Channels::rgba;
    return QByteArray(kSignature, 8) + chunk("IHDR", header(image.size(), channels))
        + chunk("IDAT", compressed(image, channels)) + chunk("IEND", {});
}

std::optional<ApngWriter::PngHeader> ApngWriter::pngHeader(const QByteArray& png)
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

std::optional<ApngWriter::StoredPixels> ApngWriter::storedPixels(const QByteArray& png)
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

void ApngWriter::writeChunk(const char* type, const QByteArray& data)
{
    const QByteArray bytes = chunk(type, data);
    if (_file.write(bytes) != bytes.size())
        throw std::runtime_error(("Cannot write " + _file.fileName() + ": " + _file.errorString()).toStdString());
}

void ApngWriter::addCompressed(const QByteArray& data, QRect rect, qint64 ms, bool clearAfter)
{
    // A delay is a 16-bit fraction: longer times take several frames.
    while (ms > 0) {
        const quint16 delay = quint16(std::min<qint64>(ms, 60000));
        ms -= delay;
        // Blend "source": the rectangle replaces what is there (nothing, as
        // every shown frame clears its rectangle when it ends).
        const QByteArray control = be32(_sequence++) + be32(quint32(rect.width())) + be32(quint32(rect.height()))
            + be32(quint32(rect.x())) + be32(quint32(rect.y())) + be16(delay) + be16(1000)
            + QByteArray(1, clearAfter ? DisposeOp::clear : DisposeOp::keep) + QByteArray(1, '\0');
        writeChunk("fcTL", control);
        if (_frames == 0)
            writeChunk("IDAT", data);
        else
            writeChunk("fdAT", be32(_sequence++) + data);
        ++_frames;
    }
}

void ApngWriter::addFrame(const QImage& image, QPoint offset, qint64 ms)
{
    const QRect rect(offset, image.size());
    if (_frames == 0 && rect != QRect(QPoint(0, 0), _canvas)) {
        // The first frame is the whole canvas.
        QImage canvas(_canvas, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(offset, image);
        painter.end();
        addCompressed(compressed(canvas, _channels), canvas.rect(), ms, true);
        return;
    }
    if (!QRect(QPoint(0, 0), _canvas).contains(rect))
        throw std::logic_error("a subtitle picture lies outside its track");
    addCompressed(compressed(image, _channels), rect, ms, true);
}

void ApngWriter::addStoredFrame(const QByteArray& pixels, QRect rect, qint64 ms)
{
    if (_frames == 0 || !QRect(QPoint(0, 0), _canvas).contains(rect))
        throw std::logic_error("a stored subtitle picture cannot start the track or lie outside it");
    addCompressed(pixels, rect, ms, true);
}

void ApngWriter::addBlank(qint64 ms)
{
    if (_frames == 0) {
        QImage blank(_canvas, QImage::Format_ARGB32_Premultiplied);
        blank.fill(Qt::transparent);
        addCompressed(compressed(blank, _channels), blank.rect(), ms, false);
        return;
    }
    // One transparent pixel: everything shown before has cleared itself.
    QImage clear(1, 1, QImage::Format_ARGB32_Premultiplied);
    clear.fill(Qt::transparent);
    addCompressed(PixelRunDeflate::rows(clear, _channels), QRect(0, 0, 1, 1), ms, false);
}

void ApngWriter::finish()
{
    writeChunk("IEND", {});
    const qint64 end = _file.pos();
    _file.seek(_actlOffset);
    writeChunk("acTL", be32(_frames) + be32(0));
    _file.seek(end);
    if (!_file.flush())
        throw std::runtime_error(("Cannot write " + _file.fileName() + ": " + _file.errorString()).toStdString());
    _file.close();
}
