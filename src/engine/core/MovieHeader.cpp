#include "engine/core/MovieHeader.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace {

struct Box {
    QByteArray type;
    qint64 start = 0;  // of the content, after the header
    qint64 end = 0;
};

// The box that starts at `at`, within `limit`; nullopt past the end or for a
// size that does not fit.
std::optional<Box> boxAt(QFile& file, qint64 at, qint64 limit)
{
    if (at + 8 > limit || !file.seek(at))
        return std::nullopt;
    const QByteArray header = file.read(16);
    if (header.size() < 8)
        return std::nullopt;
    quint64 size = qFromBigEndian<quint32>(header.constData());
    qint64 content = at + 8;
    if (size == 1) {  // a 64-bit size follows the type
        if (header.size() < 16)
            return std::nullopt;
        size = qFromBigEndian<quint64>(header.constData() + 8);
        content = at + 16;
    } else if (size == 0) {  // up to the end
        size = quint64(limit - at);
    }
    if (size < quint64(content - at) || size > quint64(limit - at))
        return std::nullopt;
    return Box{header.mid(4, 4), content, at + qint64(size)};
}

std::optional<Box> findBox(QFile& file, qint64 from, qint64 limit, const char* type)
{
    for (qint64 at = from; at < limit;) {
        const std::optional<Box> box = boxAt(file, at, limit);
        if (!box)
            return std::nullopt;
        if (box->type == type)
            return box;
        at = box->end;
    }
    return std::nullopt;
}

QByteArray readBody(QFile& file, const Box& box, qint64 most)
{
    if (!file.seek(box.start))
        return {};
    return file.read(std::min(box.end - box.start, most));
}

// The movie box of an ISO media file (one that starts with "ftyp").
std::optional<Box> movieBox(QFile& file)
{
    const qint64 size = file.size();
    const std::optional<Box> first = boxAt(file, 0, size);
    if (!first || first->type != "ftyp")
        return std::nullopt;
    return findBox(file, 0, size, "moov");
}

// Whether the track header's display matrix turns the picture by 90 or 270
// degrees: then its diagonal is zero.
std::optional<bool> quarterTurned(QFile& file, const Box& trackHeader)
{
    const QByteArray body = readBody(file, trackHeader, 92);
    const qsizetype matrix = body.isEmpty() ? -1 : (body[0] == 0 ? 40 : body[0] == 1 ? 52 : -1);
    if (matrix < 0 || body.size() < matrix + 36)
        return std::nullopt;
    const qint32 a = qFromBigEndian<qint32>(body.constData() + matrix);
    const qint32 b = qFromBigEndian<qint32>(body.constData() + matrix + 4);
    const qint32 d = qFromBigEndian<qint32>(body.constData() + matrix + 16);
    return a == 0 && d == 0 && b != 0;
}

// Width and height of the first sample description of a video track.
std::optional<QSize> describedSize(QFile& file, const Box& media)
{
    const std::optional<Box> info = findBox(file, media.start, media.end, "minf");
    const std::optional<Box> table = info ? findBox(file, info->start, info->end, "stbl") : std::nullopt;
    const std::optional<Box> descriptions = table ? findBox(file, table->start, table->end, "stsd") : std::nullopt;
    // Version and flags, the number of entries, then the first entry.
    const std::optional<Box> entry = descriptions ? boxAt(file, descriptions->start + 8, descriptions->end) : std::nullopt;
    if (!entry)
        return std::nullopt;
    // A visual sample entry: 24 bytes of reference index and reserved
    // fields, then the width and the height.
    const QByteArray body = readBody(file, *entry, 28);
    if (body.size() < 28)
        return std::nullopt;
    const QSize size(qFromBigEndian<quint16>(body.constData() + 24), qFromBigEndian<quint16>(body.constData() + 26));
    if (size.width() < 2 || size.height() < 2)
        return std::nullopt;
    return size;
}

bool isVideoTrack(QFile& file, const Box& media)
{
    const std::optional<Box> handler = findBox(file, media.start, media.end, "hdlr");
    const QByteArray body = handler ? readBody(file, *handler, 12) : QByteArray();
    return body.size() == 12 && body.mid(8, 4) == "vide";
}

// Only a regular file is opened: opening a FIFO would wait for a writer.
bool openRegular(QFile& file)
{
    return QFileInfo(file.fileName()).isFile() && file.open(QIODevice::ReadOnly);
}

} // namespace

std::optional<QSize> MovieHeader::videoSize(const QString& path)
{
    QFile file(path);
    if (!openRegular(file))
        return std::nullopt;
    const std::optional<Box> movie = movieBox(file);
    if (!movie)
        return std::nullopt;
    for (qint64 at = movie->start; at < movie->end;) {
        const std::optional<Box> track = boxAt(file, at, movie->end);
        if (!track)
            return std::nullopt;
        at = track->end;
        if (track->type != "trak")
            continue;
        const std::optional<Box> media = findBox(file, track->start, track->end, "mdia");
        if (!media || !isVideoTrack(file, *media))
            continue;
        const std::optional<Box> header = findBox(file, track->start, track->end, "tkhd");
        const std::optional<bool> turned = header ? quarterTurned(file, *header) : std::nullopt;
        const std::optional<QSize> size = describedSize(file, *media);
        if (!turned || !size)
            return std::nullopt;
        return *turned ? size->transposed() : *size;
    }
    return std::nullopt;
}

std::optional<double> MovieHeader::durationSeconds(const QString& path)
{
    QFile file(path);
    if (!openRegular(file))
        return std::nullopt;
    const std::optional<Box> movie = movieBox(file);
    const std::optional<Box> header = movie ? findBox(file, movie->start, movie->end, "mvhd") : std::nullopt;
    if (!header || !file.seek(header->start))
        return std::nullopt;
    const QByteArray body = file.read(std::min<qint64>(header->end - header->start, 32));
    if (body.size() < 20)
        return std::nullopt;
    // Version 0: 32-bit creation and change times, time scale, 32-bit length;
    // version 1: 64-bit times and length.
    quint32 scale = 0;
    quint64 length = 0;
    if (body[0] == 0) {
        scale = qFromBigEndian<quint32>(body.constData() + 12);
        length = qFromBigEndian<quint32>(body.constData() + 16);
    } else if (body[0] == 1 && body.size() >= 32) {
        scale = qFromBigEndian<quint32>(body.constData() + 20);
        length = qFromBigEndian<quint64>(body.constData() + 24);
    } else {
        return std::nullopt;
    }
    if (scale == 0 || length == 0 || length == 0xFFFFFFFFu || length == ~quint64(0))
        return std::nullopt;
    const double seconds = double(length) / double(scale);
    return std::isfinite(seconds) ? std::optional(seconds) : std::nullopt;
}
