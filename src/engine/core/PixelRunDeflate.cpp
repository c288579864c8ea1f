#include "engine/core/PixelRunDeflate.h"

#include <libdeflate.h>

#include <array>
#include <cstring>
#include <stdexcept>

namespace {

struct Code {
    quint16 bits = 0;  // bit-reversed, as deflate sends Huffman codes first bit first
    quint8 length = 0;
};

quint16 reversed(quint16 code, int length)
{
    quint16 out = 0;
    for (int i = 0; i < length; ++i)
        out = quint16((out << 1) | ((code >> i) & 1));
    return out;
}

// Deflate's fixed literal/length codes (RFC 1951, 3.2.6).
const std::array<Code, 288>& fixedCodes()
{
    static const std::array<Code, 288> codes = [] {
        std::array<Code, 288> c{};
        for (int s = 0; s < 288; ++s) {
            int length = 0, code = 0;
            if (s < 144) {
                length = 8, code = 0x30 + s;
            } else if (s < 256) {
                length = 9, code = 0x190 + (s - 144);
            } else if (s < 280) {
                length = 7, code = s - 256;
            } else {
                length = 8, code = 0xC0 + (s - 280);
            }
            c[size_t(s)] = {reversed(quint16(code), length), quint8(length)};
        }
        return c;
    }();
    return codes;
}

// A copy length (3..258) as its symbol, extra bits and their count.
struct LengthCode {
    quint16 symbol = 0;
    quint16 extra = 0;
    quint8 extraBits = 0;
};

LengthCode lengthCode(int length)
{
    static constexpr int base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                     31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static constexpr quint8 extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                         2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    int i = 28;
    while (base[i] > length)
        --i;
    return {quint16(257 + i), quint16(length - base[i]), extra[i]};
}

// A copy distance (1..32768) as its code, extra bits and their count.
LengthCode distanceCode(int distance)
{
    static constexpr int base[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                     193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    int i = 29;
    while (base[i] > distance)
        --i;
    return {quint16(i), quint16(distance - base[i]), quint8(i < 4 ? 0 : i / 2 - 1)};
}

class BitWriter {
public:
    explicit BitWriter(size_t capacity) : _out(qsizetype(capacity), Qt::Uninitialized) {}

    void put(quint32 bits, int count)
    {
        _buffer |= quint64(bits) << _count;
        _count += count;
        if (_count >= 32) {
            const quint32 word = quint32(_buffer);
            std::memcpy(_out.data() + _at, &word, 4);  // little-endian, as deflate packs bits
            _at += 4;
            _buffer >>= 32;
            _count -= 32;
        }
    }
    void putByte(quint8 byte) { _out[_at++] = char(byte); }
    QByteArray finish()
    {
        while (_count > 0) {
            _out[_at++] = char(_buffer & 0xFF);
            _buffer >>= 8;
            _count = std::max(0, _count - 8);
        }
        _out.truncate(_at);
        return std::move(_out);
    }

private:
    QByteArray _out;
    qsizetype _at = 0;
    quint64 _buffer = 0;
    int _count = 0;
};

} // namespace

QByteArray PixelRunDeflate::rows(const QImage& image)
{
    if (image.format() != QImage::Format_RGBA8888)
        throw std::logic_error("run-length rows need RGBA8888 pixels");
    const std::array<Code, 288>& codes = fixedCodes();
    const int width = image.width(), height = image.height();
    const size_t rowBytes = size_t(width) * 4 + 1;
    // Nine bits is the longest code for a byte; the header, the end of block
    // and the checksum fit in the slack.
    BitWriter out(rowBytes * size_t(height) * 9 / 8 + 64);
    out.putByte(0x78);  // deflate with a 32 KiB window
    out.putByte(0x01);  // no dictionary, fastest; makes the header a multiple of 31
    out.put(1 | (1 << 1), 3);  // the last block, fixed codes

    const auto literal = [&](quint8 byte) { out.put(codes[byte].bits, codes[byte].length); };
    // `bytes` (a multiple of four) copied from `distance` bytes back, in
    // copies of 3 to 258 bytes.
    const auto copy = [&](int bytes, int distance) {
        const LengthCode d = distanceCode(distance);
        const quint16 dBits = reversed(d.symbol, 5);
        while (bytes > 0) {
            int take = std::min(bytes, 258);
            if (bytes - take > 0 && bytes - take < 3)
                take = bytes - 3;
            const LengthCode l = lengthCode(take);
            out.put(codes[l.symbol].bits, codes[l.symbol].length);
            if (l.extraBits)
                out.put(l.extra, l.extraBits);
            out.put(dBits, 5);
            if (d.extraBits)
                out.put(d.extra, d.extraBits);
            bytes -= take;
        }
    };

    // The row above is one PNG row back; deflate reaches 32 KiB back.
    const bool reachesAbove = rowBytes <= 32768;
    for (int y = 0; y < height; ++y) {
        const auto* pixels = reinterpret_cast<const quint32*>(image.constScanLine(y));
        const auto* above = y > 0 && reachesAbove ? reinterpret_cast<const quint32*>(image.constScanLine(y - 1)) : nullptr;
        const auto* bytes = image.constScanLine(y);
        literal(0);  // filter "none"
        for (int x = 0; x < width;) {
            // The longer of a run of the pixel before and a stretch equal to
            // the row above; a pixel that starts neither goes in as literals.
            int left = 0, up = 0;
            if (x > 0)
                while (x + left < width && pixels[x + left] == pixels[x - 1])
                    ++left;
            if (above)
                while (x + up < width && pixels[x + up] == above[x + up])
                    ++up;
            if (left == 0 && up == 0) {
                for (int b = 0; b < 4; ++b)
                    literal(bytes[x * 4 + b]);
                ++x;
            } else if (left >= up) {
                copy(left * 4, 4);
                x += left;
            } else {
                copy(up * 4, int(rowBytes));
                x += up;
            }
        }
    }
    out.put(codes[256].bits, codes[256].length);  // end of block

    quint32 adler = 1;
    for (int y = 0; y < height; ++y) {
        static const char none = 0;
        adler = quint32(libdeflate_adler32(adler, &none, 1));
        adler = quint32(libdeflate_adler32(adler, image.constScanLine(y), size_t(width) * 4));
    }
    QByteArray stream = out.finish();
    const char check[4] = {char(adler >> 24), char(adler >> 16), char(adler >> 8), char(adler)};
    stream.append(check, 4);
    return stream;
}
