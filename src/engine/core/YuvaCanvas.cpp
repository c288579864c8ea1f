/*
 * Turns straight-alpha pictures into a yuva420p canvas held in one buffer as four planes: luma, U,
 * V and alpha. Luma and alpha take a byte for each pixel, and U and V a byte for each 2x2 block.
 * The constructor sizes the planes and clears them. draw() writes a picture at a point, clipped to
 * the canvas, and returns the block-aligned rectangle it touched, which clear() takes. Chroma is
 * the block's colour weighted by alpha, so clear pixels do not pull it toward black.
 */
#include "engine/core/YuvaCanvas.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// BT.601 limited range in 1/32768 steps.
constexpr int kYr = 8414, kYg = 16519, kYb = 3208;
// The U and V rows each sum to zero, so any gray (R = G = B) gives chroma 128, no colour.
constexpr int kUr = -4857, kUg = -9535, kUb = 14392;
constexpr int kVr = 14392, kVg = -12051, kVb = -2341;

inline uchar luma(int r, int g, int b)
{
    // Adds 16 for the limited range and half a step to round. White gives (28141 * 255 + 540672)
    // >> 15 = 235, and black gives 16.
    return uchar((kYr * r + kYg * g + kYb * b + (16 << 15) + (1 << 14)) >> 15);
}

// Reads pixels of `C` channels: gray and alpha (2) or RGBA (4).
template <int C>
struct Pixel {
    static int r(const uchar* p) { return p[0]; }
    // A gray pixel has one value for all three colours, so green and blue read the same byte as
    // red.
    static int g(const uchar* p) { return C == 2 ? p[0] : p[1]; }
    static int b(const uchar* p) { return C == 2 ? p[0] : p[2]; }
    static int a(const uchar* p) { return p[C - 1]; }
};

// The pixels of one chroma block: their colours weighted by alpha.
template <int C>
struct Block {
    // Each colour is summed times its alpha, and the alphas are summed. Four opaque pixels keep
    // every sum below 4 * 255 * 255.
    int wr = 0, wg = 0, wb = 0, weight = 0;

    void add(const uchar* p)
    {
        using P = Pixel<C>;
        const int a = P::a(p);
        wr += a * P::r(p);
        wg += a * P::g(p);
        wb += a * P::b(p);
        weight += a;
    }
};

// 1 / (weight * 32768) for every weight a block can have.
const double* chromaScales()
{
    static const auto table = [] {
        // Weights run from 0 to 1020 (four alphas of 255). Entry 0 is never read, because blocks
        // of weight 0 are skipped.
        std::array<double, 4 * 255 + 1> t{};
        for (int w = 1; w < int(t.size()); ++w)
            t[w] = 1.0 / (double(w) * 32768.0);
        return t;
    }();
    return table.data();
}

inline uchar chromaOf(int cr, int cg, int cb, int wr, int wg, int wb, double scale)
{
    // The extra half rounds when int() truncates. One opaque red pixel (255) among three clear
    // ones has weight 255, so U is 128.5 - 4857 * 255 * 255 / (255 * 32768), about 90.
    const double value = 128.5 + (double(cr) * wr + double(cg) * wg + double(cb) * wb) * scale;
    return uchar(std::clamp(int(value), 0, 255));
}

// A block of four equal alphas: the plain mean of its colours (sums of
// four), in integers.
inline uchar chromaOfMean(int cr, int cg, int cb, int r, int g, int b)
{
    // Four-pixel sums times coefficients over 4 * 32768 is a shift by 17, and adding 1 << 16
    // rounds it.
    return uchar(std::clamp(128 + ((cr * r + cg * g + cb * b + (1 << 16)) >> 17), 0, 255));
}

QRect blocks(QRect r)
{
    // Grows the rectangle out to whole 2x2 chroma blocks: (3, 5) to (6, 6) becomes (2, 4) to (7,
    // 7).
    const int left = r.left() & ~1, top = r.top() & ~1;
    const int right = r.right() | 1, bottom = r.bottom() | 1;
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

} // namespace

// Odd sides round up to even, so every chroma sample has a full block: 1919 x 1079 becomes 1920 x
// 1080.
YuvaCanvas::YuvaCanvas(QSize size) : _size((size.width() + 1) & ~1, (size.height() + 1) & ~1)
{
    const qsizetype luma = qsizetype(_size.width()) * _size.height();
    _offsets[0] = 0;
    _offsets[1] = luma;
    // Planes 1 and 2 hold a quarter of the luma count each, and plane 3 as many as luma. So 1920 x
    // 1080 takes 5,184,000 bytes.
    _offsets[2] = luma + luma / 4;
    _offsets[3] = luma + luma / 2;
    _bytes = QByteArray(luma * 5 / 2, Qt::Uninitialized);
    clear(QRect(QPoint(0, 0), _size));
}

void YuvaCanvas::clear(QRect area)
{
    // Cleared areas are whole blocks, so the chroma loops can halve the left edge and width
    // exactly.
    area = blocks(area).intersected(QRect(QPoint(0, 0), _size));
    if (area.isEmpty())
        return;
    const int w = _size.width();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        // Luma 16 with chroma 128 is limited-range black without colour, and alpha 0 makes it
        // fully clear.
        std::memset(plane(0) + qsizetype(y) * w + area.left(), 16, area.width());
        std::memset(plane(3) + qsizetype(y) * w + area.left(), 0, area.width());
    }
    for (int y = area.top() / 2; y <= area.bottom() / 2; ++y) {
        std::memset(plane(1) + qsizetype(y) * (w / 2) + area.left() / 2, 128, area.width() / 2);
        std::memset(plane(2) + qsizetype(y) * (w / 2) + area.left() / 2, 128, area.width() / 2);
    }
}

QRect YuvaCanvas::draw(const uchar* rows, qsizetype stride, int channels, QSize size, QPoint at)
{
    return channels == 2 ? drawRows<2>(rows, stride, size, at) : drawRows<4>(rows, stride, size, at);
}

// One pass over each pair of rows: the luma and alpha of the block's pixels
// and its chroma, so every source pixel is read once.
template <int C>
QRect YuvaCanvas::drawRows(const uchar* rows, qsizetype stride, QSize size, QPoint at)
{
    using P = Pixel<C>;
    const QRect target = QRect(at, size).intersected(QRect(QPoint(0, 0), _size));
    if (target.isEmpty())
        return {};
    const int w = _size.width();
    // Maps canvas coordinates back into the source rows.
    const auto pixel = [&](int x, int y) { return rows + qsizetype(y - at.y()) * stride + qsizetype(x - at.x()) * C; };
    const double* scales = chromaScales();
    // Blocks cut by the target's edge are visited too. The canvas sides are even, so clipping
    // keeps the area aligned.
    const QRect area = blocks(target).intersected(QRect(QPoint(0, 0), _size));
    for (int by = area.top(); by <= area.bottom(); by += 2) {
        uchar* y0 = plane(0) + qsizetype(by) * w;
        uchar* y1 = y0 + w;
        uchar* a0 = plane(3) + qsizetype(by) * w;
        uchar* a1 = a0 + w;
        uchar* uRow = plane(1) + qsizetype(by / 2) * (w / 2);
        uchar* vRow = plane(2) + qsizetype(by / 2) * (w / 2);
        // The four-pixel path needs both rows of the pair, and both columns, inside the picture.
        const bool bothRows = by >= target.top() && by + 1 <= target.bottom();
        for (int bx = area.left(); bx <= area.right(); bx += 2) {
            Block<C> block;
            if (bothRows && bx >= target.left() && bx + 1 <= target.right()) {
                const uchar* p0 = pixel(bx, by);
                const uchar* p1 = p0 + stride;
                const uchar* q0 = p0 + C;
                const uchar* q1 = p1 + C;
                y0[bx] = luma(P::r(p0), P::g(p0), P::b(p0));
                y0[bx + 1] = luma(P::r(q0), P::g(q0), P::b(q0));
                y1[bx] = luma(P::r(p1), P::g(p1), P::b(p1));
                y1[bx + 1] = luma(P::r(q1), P::g(q1), P::b(q1));
                const int alpha = P::a(p0);
                a0[bx] = uchar(alpha);
                a0[bx + 1] = uchar(P::a(q0));
                a1[bx] = uchar(P::a(p1));
                a1[bx + 1] = uchar(P::a(q1));
                // Equal alphas make the weighted mean the plain mean, which integers compute
                // without a division.
                if (alpha == P::a(q0) && alpha == P::a(p1) && alpha == P::a(q1)) {
                    if (alpha == 0)
                        continue;  // stays neutral from clear()
                    const int r = P::r(p0) + P::r(q0) + P::r(p1) + P::r(q1);
                    const int g = P::g(p0) + P::g(q0) + P::g(p1) + P::g(q1);
                    const int b = P::b(p0) + P::b(q0) + P::b(p1) + P::b(q1);
                    uRow[bx / 2] = chromaOfMean(kUr, kUg, kUb, r, g, b);
                    vRow[bx / 2] = chromaOfMean(kVr, kVg, kVb, r, g, b);
                    continue;
                }
                block.add(p0);
                block.add(q0);
                block.add(p1);
                block.add(q1);
            } else {
                // An edge block: only its pixels inside the picture.
                for (int y = std::max(by, target.top()); y <= std::min(by + 1, target.bottom()); ++y) {
                    for (int x = std::max(bx, target.left()); x <= std::min(bx + 1, target.right()); ++x) {
                        // Block pixels outside the picture keep the canvas's values and do not
                        // count in its chroma.
                        const uchar* p = pixel(x, y);
                        (y == by ? y0 : y1)[x] = luma(P::r(p), P::g(p), P::b(p));
                        (y == by ? a0 : a1)[x] = uchar(P::a(p));
                        block.add(p);
                    }
                }
            }
            // A block where this picture has no alpha keeps the chroma it had.
            if (block.weight == 0)
                continue;
            const double scale = scales[block.weight];
            uRow[bx / 2] = chromaOf(kUr, kUg, kUb, block.wr, block.wg, block.wb, scale);
            vRow[bx / 2] = chromaOf(kVr, kVg, kVb, block.wr, block.wg, block.wb, scale);
        }
    }
    // The touched area in whole blocks, up to one row or column wider than the picture on each
    // side.
    return area;
}

QRect YuvaCanvas::draw(const QImage& image, QPoint at)
{
    // Whatever the input format, drawRows reads un-premultiplied R, G, B, A.
    const QImage straight = image.convertToFormat(QImage::Format_RGBA8888);
    return draw(straight.constBits(), straight.bytesPerLine(), 4, straight.size(), at);
}
