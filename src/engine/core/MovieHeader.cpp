#include "engine/core/MovieHeader.h"

#include <QFile>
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

} // namespace

std::optional<double> MovieHeader::durationSeconds(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const qint64 size = file.size();
    const std::optional<Box> first = boxAt(file, 0, size);
    if (!first || first->type != "ftyp")
        return std::nullopt;
    const std::optional<Box> movie = findBox(file, 0, size, "moov");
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
