#include "engine/core/PixelRunDeflate.h"

#include <libdeflate.h>

#include <QRgb>

#include <algorithm>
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

// A copy of 3..258 bytes as one code: its length symbol and extra bits,
// packed first bit first.
struct CopyCode {
    quint32 bits = 0;
    quint8 count = 0;
};

const std::array<CopyCode, 259>& copyCodes()
{
    static const std::array<CopyCode, 259> table = [] {
        std::array<CopyCode, 259> t{};
        for (int length = 3; length <= 258; ++length) {
            const LengthCode l = lengthCode(length);
            const Code& c = fixedCodes()[l.symbol];
            t[size_t(length)] = {quint32(c.bits) | (quint32(l.extra) << c.length), quint8(c.length + l.extraBits)};
        }
        return t;
    }();
    return table;
}

// A distance as one code: five bits of symbol and its extra bits.
CopyCode distance(int bytes)
{
    const LengthCode d = distanceCode(bytes);
    return {quint32(reversed(d.symbol, 5)) | (quint32(d.extra) << 5), quint8(5 + d.extraBits)};
}

// The pixel as PNG stores it, in its first bytes (little-endian): R, G, B, A
// or gray, A, un-premultiplied. Function objects, so that each conversion is
// inlined into its encoder.
struct RgbaOfPremultiplied {
    quint32 operator()(quint32 pixel) const
    {
        const QRgb p = qUnpremultiply(pixel);
        return quint32(qRed(p)) | (quint32(qGreen(p)) << 8) | (quint32(qBlue(p)) << 16) | (quint32(qAlpha(p)) << 24);
    }
};

struct GrayOfPremultiplied {
    quint32 operator()(quint32 pixel) const
    {
        const QRgb p = qUnpremultiply(pixel);
        return quint32(qRed(p)) | (quint32(qAlpha(p)) << 8);
    }
};

struct RgbaOfRgba {
    quint32 operator()(quint32 pixel) const { return pixel; }
};

struct GrayOfRgba {
    quint32 operator()(quint32 pixel) const { return (pixel & 0xFF) | ((pixel >> 16) & 0xFF00); }
};

// `N` bytes a pixel.
template <int N, typename Stored>
QByteArray encode(const QImage& image, Stored storedPixel)
{
    const std::array<Code, 288>& codes = fixedCodes();
    const std::array<CopyCode, 259>& lengths = copyCodes();
    const int width = image.width(), height = image.height();
    const size_t rowBytes = size_t(width) * N + 1;
    // Nine bits is the longest code for a byte; the header, the end of block
    // and the checksum fit in the slack.
    BitWriter out(rowBytes * size_t(height) * 9 / 8 + 64);
    out.putByte(0x78);  // deflate with a 32 KiB window
    out.putByte(0x01);  // no dictionary, fastest; makes the header a multiple of 31
    out.put(1 | (1 << 1), 3);  // the last block, fixed codes

    const auto literal = [&](quint8 byte) { out.put(codes[byte].bits, codes[byte].length); };
    // `bytes` (whole pixels) copied from `back` bytes back, in copies of 3
    // to 258 bytes.
    const auto copy = [&](int bytes, const CopyCode& back) {
        while (bytes > 0) {
            int take = std::min(bytes, 258);
            if (bytes - take > 0 && bytes - take < 3)
                take = bytes - 3;
            out.put(lengths[size_t(take)].bits, lengths[size_t(take)].count);
            out.put(back.bits, back.count);
            bytes -= take;
        }
    };
    // A run of one two-byte pixel is too short to copy.
    const int shortestRun = N == 2 ? 2 : 1;
    const CopyCode pixelBack = distance(N);
    // The row above is one PNG row back; deflate reaches 32 KiB back.
    const bool reachesAbove = rowBytes <= 32768;
    const CopyCode rowBack = distance(reachesAbove ? int(rowBytes) : 1);

    // Equal pixels store equal bytes, so runs are found on the image as it
    // is; only literals are converted. The row above stays in `stored`
    // wherever this row copies it.
    QByteArray stored(qsizetype(width) * N, Qt::Uninitialized);
    auto* bytes = reinterpret_cast<uchar*>(stored.data());
    quint32 adler = 1;
    for (int y = 0; y < height; ++y) {
        const auto* pixels = reinterpret_cast<const quint32*>(image.constScanLine(y));
        const auto* above = y > 0 && reachesAbove ? reinterpret_cast<const quint32*>(image.constScanLine(y - 1)) : nullptr;
        literal(0);  // filter "none"
        if (above && width * N >= 3 && std::memcmp(pixels, above, size_t(width) * 4) == 0) {
            copy(width * N, rowBack);
        } else {
            for (int x = 0; x < width;) {
                // The longer of a run of the pixel before and a stretch equal to
                // the row above; a pixel that starts neither goes in as literals.
                int up = 0, left = 0;
                if (above)
                    while (x + up < width && pixels[x + up] == above[x + up])
                        ++up;
                if (x > 0 && x + up < width)
                    while (x + left < width && pixels[x + left] == pixels[x - 1])
                        ++left;
                up = up >= shortestRun ? up : 0;
                left = left >= shortestRun ? left : 0;
                if (left == 0 && up == 0) {
                    const quint32 b = storedPixel(pixels[x]);
                    std::memcpy(bytes + size_t(x) * N, &b, N);  // little-endian: the first N bytes
                    for (int i = 0; i < N; ++i)
                        literal(quint8(b >> (8 * i)));
                    ++x;
                } else if (left > up) {
                    for (int i = 0; i < left; ++i)
                        std::memcpy(bytes + size_t(x + i) * N, bytes + size_t(x - 1) * N, N);
                    copy(left * N, pixelBack);
                    x += left;
                } else {
                    copy(up * N, rowBack);
                    x += up;
                }
            }
        }
        static const char none = 0;
        adler = quint32(libdeflate_adler32(adler, &none, 1));
        adler = quint32(libdeflate_adler32(adler, bytes, size_t(width) * N));
    }
    out.put(codes[256].bits, codes[256].length);  // end of block

    QByteArray stream = out.finish();
    const char check[4] = {char(adler >> 24), char(adler >> 16), char(adler >> 8), char(adler)};
    stream.append(check, 4);
    return stream;
}

} // namespace

QByteArray PixelRunDeflate::rows(const QImage& image, Channels channels)
{
    const bool gray = channels == Channels::grayAlpha;
    if (image.format() == QImage::Format_ARGB32_Premultiplied)
        return gray ? encode<2>(image, GrayOfPremultiplied()) : encode<4>(image, RgbaOfPremultiplied());
    if (image.format() == QImage::Format_RGBA8888)
        return gray ? encode<2>(image, GrayOfRgba()) : encode<4>(image, RgbaOfRgba());
    throw std::logic_error("run-length rows need RGBA8888 or premultiplied ARGB32 pixels");
}

bool PixelRunDeflate::isGray(const QImage& image)
{
    if (image.format() != QImage::Format_ARGB32_Premultiplied && image.format() != QImage::Format_RGBA8888)
        return false;
    // Premultiplying keeps equal channels equal, in either byte order.
    const int width = image.width(), height = image.height();
    for (int y = 0; y < height; ++y) {
        const auto* pixels = reinterpret_cast<const quint32*>(image.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            const quint32 p = pixels[x];
            if (((p ^ (p >> 8)) & 0xFFFF) != 0)
                return false;
        }
    }
    return true;
}
