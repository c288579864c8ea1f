#include "engine/core/ApngWriter.h"

#include <QtEndian>

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

namespace {

quint32 crc32(const QByteArray& bytes, quint32 crc = 0xFFFFFFFFu)
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    for (const char b : bytes)
        crc = table[(crc ^ quint8(b)) & 0xFF] ^ (crc >> 8);
    return crc;
}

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

} // namespace

ApngWriter::ApngWriter(const QString& path, QSize canvas) : _file(path), _canvas(canvas)
{
    if (!_file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw std::runtime_error(("Cannot write " + path + ": " + _file.errorString()).toStdString());
    _file.write("\x89PNG\r\n\x1a\n", 8);
    // 8-bit RGBA, no interlace.
    writeChunk("IHDR", be32(quint32(canvas.width())) + be32(quint32(canvas.height())) + QByteArray("\x08\x06\0\0\0", 5));
    _actlOffset = _file.pos();
    writeChunk("acTL", be32(0) + be32(0));  // frame count filled in by finish(); 0 plays: forever
    QImage blank(canvas, QImage::Format_RGBA8888);
    blank.fill(Qt::transparent);
    _blank = compressed(blank);
}

QByteArray ApngWriter::compressed(const QImage& image) const
{
    // Filter "none" on every row and the fastest zlib level: the frames are
    // mostly transparent, and encoding time matters more than size here.
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    const qsizetype row = qsizetype(rgba.width()) * 4;
    QByteArray raw;
    raw.reserve((row + 1) * rgba.height());
    for (int y = 0; y < rgba.height(); ++y) {
        raw.append('\0');
        raw.append(reinterpret_cast<const char*>(rgba.constScanLine(y)), row);
    }
    return qCompress(raw, 1).mid(4);  // qCompress puts the length before the zlib stream
}

void ApngWriter::writeChunk(const char* type, const QByteArray& data)
{
    const QByteArray typed = QByteArray(type, 4) + data;
    const QByteArray chunk = be32(quint32(data.size())) + typed + be32(crc32(typed) ^ 0xFFFFFFFFu);
    if (_file.write(chunk) != chunk.size())
        throw std::runtime_error(("Cannot write " + _file.fileName() + ": " + _file.errorString()).toStdString());
}

void ApngWriter::addCompressed(const QByteArray& data, qint64 ms)
{
    // A delay is a 16-bit fraction: longer times take several frames.
    while (ms > 0) {
        const quint16 delay = quint16(std::min<qint64>(ms, 60000));
        ms -= delay;
        const QByteArray control = be32(_sequence++) + be32(quint32(_canvas.width())) + be32(quint32(_canvas.height()))
            + be32(0) + be32(0) + be16(delay) + be16(1000) + QByteArray("\0\0", 2);  // dispose none, blend source
        writeChunk("fcTL", control);
        if (_frames == 0)
            writeChunk("IDAT", data);
        else
            writeChunk("fdAT", be32(_sequence++) + data);
        ++_frames;
    }
}

void ApngWriter::addFrame(const QImage& image, qint64 ms)
{
    addCompressed(compressed(image), ms);
}

void ApngWriter::addBlank(qint64 ms)
{
    addCompressed(_blank, ms);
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
