#include "engine/core/RawVideoStream.h"

#include <QtEndian>

namespace {

// An EBML variable-length size: the shortest form that can hold `n`.
QByteArray sizeField(quint64 n)
{
    int length = 1;
    while (length < 8 && n >= (quint64(1) << (7 * length)) - 1)
        ++length;
    QByteArray out(length, Qt::Uninitialized);
    const quint64 value = n | (quint64(1) << (7 * length));
    for (int i = 0; i < length; ++i)
        out[i] = char(value >> (8 * (length - 1 - i)));
    return out;
}

QByteArray element(const QByteArray& id, const QByteArray& body)
{
    return id + sizeField(quint64(body.size())) + body;
}

QByteArray unsignedElement(const QByteArray& id, quint64 value)
{
    QByteArray body;
    do {
        body.prepend(char(value & 0xff));
        value >>= 8;
    } while (value);
    return element(id, body);
}

// The size of an element whose end is not known: the reader finds it by
// the next element of the same level.
const QByteArray kUnknownSize = QByteArray::fromHex("01ffffffffffffff");

// A block's time is a signed 16-bit offset from its cluster's.
constexpr qint64 kClusterSpanMs = 30000;

} // namespace

RawVideoStream::RawVideoStream(QSize size, Sink sink) : _sink(std::move(sink))
{
    const QByteArray ebml = element(
        QByteArray::fromHex("1a45dfa3"),
        unsignedElement(QByteArray::fromHex("4286"), 1) + unsignedElement(QByteArray::fromHex("42f7"), 1)
            + unsignedElement(QByteArray::fromHex("42f2"), 4) + unsignedElement(QByteArray::fromHex("42f3"), 8)
            + element(QByteArray::fromHex("4282"), "matroska") + unsignedElement(QByteArray::fromHex("4287"), 4)
            + unsignedElement(QByteArray::fromHex("4285"), 2));
    const QByteArray info = element(QByteArray::fromHex("1549a966"),
                                    unsignedElement(QByteArray::fromHex("2ad7b1"), 1000000)  // times in ms
                                        + element(QByteArray::fromHex("4d80"), "Tessaly")
                                        + element(QByteArray::fromHex("5741"), "Tessaly"));
    // The pixel format travels as FFmpeg's raw four-character code for
    // yuva420p ('Y', '4', 11, 8).
    const QByteArray video = unsignedElement(QByteArray::fromHex("b0"), quint64(size.width()))
        + unsignedElement(QByteArray::fromHex("ba"), quint64(size.height()))
        + element(QByteArray::fromHex("2eb524"), QByteArray("Y4\x0b\x08", 4));
    const QByteArray entry = unsignedElement(QByteArray::fromHex("d7"), 1) + unsignedElement(QByteArray::fromHex("73c5"), 1)
        + unsignedElement(QByteArray::fromHex("83"), 1) + unsignedElement(QByteArray::fromHex("9c"), 0)
        + element(QByteArray::fromHex("86"), "V_UNCOMPRESSED") + element(QByteArray::fromHex("e0"), video);
    const QByteArray tracks = element(QByteArray::fromHex("1654ae6b"), element(QByteArray::fromHex("ae"), entry));
    put(ebml + QByteArray::fromHex("18538067") + kUnknownSize + info + tracks);
}

bool RawVideoStream::put(const QByteArray& bytes)
{
    _open = _open && _sink(bytes.constData(), bytes.size());
    return _open;
}

bool RawVideoStream::addFrame(const QByteArray& yuva, qint64 ms)
{
    if (!_open)
        return false;
    if (_clusterMs < 0 || ms - _clusterMs > kClusterSpanMs) {
        _clusterMs = ms;
        if (!put(QByteArray::fromHex("1f43b675") + kUnknownSize
                 + unsignedElement(QByteArray::fromHex("e7"), quint64(ms))))
            return false;
    }
    // SimpleBlock: track 1, time from the cluster, a key frame.
    QByteArray head(4, Qt::Uninitialized);
    head[0] = char(0x81);
    qToBigEndian<qint16>(qint16(ms - _clusterMs), head.data() + 1);
    head[3] = char(0x80);
    if (!put(QByteArray::fromHex("a3") + sizeField(quint64(head.size() + yuva.size())) + head))
        return false;
    _open = _sink(yuva.constData(), yuva.size());
    return _open;
}
