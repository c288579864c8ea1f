#pragma once
// A picture in FFmpeg's yuva420p layout (planes Y, U, V and A, packed
// without padding): what the overlay filter blends onto a yuv420p video
// without converting anything per picture. Colours are BT.601, limited
// range, as FFmpeg's own RGB conversion gives them.

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QSize>

class YuvaCanvas {
public:
    // `size` is rounded up to even sides.
    explicit YuvaCanvas(QSize size);

    QSize size() const { return _size; }
    const QByteArray& bytes() const { return _bytes; }

    // Makes `area` transparent again (widened to whole chroma blocks).
    void clear(QRect area);
    // Draws 8-bit rows of straight (not premultiplied) alpha with
    // `channels` bytes a pixel: 2 for gray and alpha, 4 for RGBA. The canvas
    // under them must be clear. Chroma is the alpha-weighted mean of each 2x2
    // block, so transparent neighbours do not wash out an edge's colour.
    // Returns the area it touched.
    QRect draw(const uchar* rows, qsizetype stride, int channels, QSize size, QPoint at);
    // The same for any QImage.
    QRect draw(const QImage& image, QPoint at);

private:
    template <int C>
    QRect drawRows(const uchar* rows, qsizetype stride, QSize size, QPoint at);
    uchar* plane(int k) { return reinterpret_cast<uchar*>(_bytes.data()) + _offsets[k]; }

    QSize _size;
    QByteArray _bytes;
    qsizetype _offsets[4] = {};
};
