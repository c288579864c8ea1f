#include "engine/core/CueImageTrack.h"

#include "engine/core/PngPicture.h"
#include "engine/core/PictureMemory.h"
#include "engine/core/YuvaCanvas.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <libdeflate.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>

namespace {

struct Placed {
    int index = 0;  // paint order: later cues on top
    qint64 startUs = 0;
    qint64 endUs = 0;
    CueImageTrack::Picture picture;
};

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray pngOf(const CueImageTrack::Picture& p)
{
    return p.png.isEmpty() ? fileBytes(p.path) : p.png;
}

// The picture's size, from the PNG header alone when it is one of ours;
// other images are measured by Qt.
QSize pictureSize(const AppSubtitleOverlay& o)
{
    QByteArray start = o.png.left(64);
    if (o.png.isEmpty()) {
        QFile file(o.imagePath.trimmed());
        if (file.open(QIODevice::ReadOnly))
            start = file.read(64);
    }
    if (const auto header = PngPicture::pngHeader(start))
        return header->size;
    if (o.png.isEmpty())
        return QImageReader(o.imagePath.trimmed()).size();
    QBuffer buffer;
    buffer.setData(o.png);
    return QImageReader(&buffer).size();
}

qint64 micros(double seconds)
{
    if (!std::isfinite(seconds))
        return 0;
    return qint64(std::llround(std::clamp(seconds, 0.0, 1.0e9) * 1.0e6));
}

QList<Placed> placedOverlays(const QList<AppSubtitleOverlay>& overlays)
{
    QList<Placed> placed;
    for (qsizetype i = 0; i < overlays.size(); ++i) {
        const AppSubtitleOverlay& o = overlays[i];
        Placed p{int(i), micros(o.start), micros(o.end), {{}, o.png, o.imagePath.trimmed()}};
        if (p.endUs <= p.startUs || (p.picture.png.isEmpty() && p.picture.path.isEmpty()))
            continue;
        const QSize size = pictureSize(o);
        if (!size.isValid() || size.isEmpty())
            continue;
        const auto coordinate = [](double v) { return std::isfinite(v) ? int(std::lround(v)) : 0; };
        p.picture.rect = QRect(QPoint(coordinate(o.x), coordinate(o.y)), size);
        if (p.picture.rect.right() < 0 || p.picture.rect.bottom() < 0)
            continue;
        placed.append(p);
    }
    return placed;
}

struct DecompressorFree {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};
using Decompressor = std::unique_ptr<libdeflate_decompressor, DecompressorFree>;

// Draws one picture onto the canvas at `at`. Our own PNGs (rows stored
// without filters) are inflated straight into their rows, in `rows`, which is
// kept from picture to picture so its memory is not mapped anew for each;
// anything else is decoded by Qt.
QRect drawPicture(YuvaCanvas& canvas, const QByteArray& png, QPoint at, libdeflate_decompressor* inflater,
                  QByteArray& rows)
{
    if (const auto stored = PngPicture::storedPixels(png)) {
        const int channels = stored->channels == PixelRunDeflate::Channels::grayAlpha ? 2 : 4;
        const qsizetype stride = 1 + qsizetype(stored->size.width()) * channels;
        const qsizetype used = stride * stored->size.height();
        if (rows.size() < used)
            rows.resize(used);
        size_t got = 0;
        if (libdeflate_zlib_decompress(inflater, stored->data.constData(), size_t(stored->data.size()), rows.data(),
                                       size_t(used), &got)
                == LIBDEFLATE_SUCCESS
            && got == size_t(used)) {
            bool unfiltered = true;
            for (qsizetype row = 0; row < used && unfiltered; row += stride)
                unfiltered = rows[row] == 0;
            if (unfiltered)
                return canvas.draw(reinterpret_cast<const uchar*>(rows.constData()) + 1, stride, channels,
                                   stored->size, at);
        }
    }
    const QImage image = QImage::fromData(png);
    if (image.isNull())
        throw std::runtime_error("a subtitle picture could not be read back");
    return canvas.draw(image, at);
}

// Paints several pictures onto one image of `area` (frame coordinates).
QImage paintSpan(const QList<int>& shown, const CueImageTrack& track, const QRect& area)
{
    QImage span(area.size(), QImage::Format_ARGB32_Premultiplied);
    span.fill(Qt::transparent);
    QPainter painter(&span);
    for (const int k : shown) {
        const QImage picture = QImage::fromData(pngOf(track.pictures[k]));
        if (picture.isNull())
            throw std::runtime_error("a subtitle picture could not be read back");
        painter.drawImage(track.pictures[k].rect.topLeft() - area.topLeft(), picture);
    }
    painter.end();
    return span;
}

// Draws one frame: a lone picture straight from its rows, several painted
// together first. Returns the area touched, to be cleared for the next one.
QRect drawFrame(YuvaCanvas& canvas, const CueImageTrack& track, const QList<int>& shown,
                libdeflate_decompressor* inflater, QByteArray& rows)
{
    if (shown.size() == 1) {
        const CueImageTrack::Picture& p = track.pictures[shown.first()];
        return drawPicture(canvas, pngOf(p), p.rect.topLeft() - track.band.topLeft(), inflater, rows);
    }
    QRect area;
    for (const int k : shown)
        area = area.united(track.pictures[k].rect);
    area = area.intersected(track.band);
    if (area.isEmpty())
        return {};
    return canvas.draw(paintSpan(shown, track, area), area.topLeft() - track.band.topLeft());
}

// Cuts the track at every moment the set of shown cues may change; returns
// the set shown in each span (the spans get start, length and cue indexes).
QList<std::set<int>> splitIntoSpans(const QList<Placed>& placed, qint64 endUs, QList<CueSpan>& spans,
                                    const std::atomic<bool>* cancelled)
{
    QList<std::set<int>> shownSets;
    std::multimap<qint64, int> starts;
    std::set<qint64> cuts = {0, endUs};
    for (qsizetype k = 0; k < placed.size(); ++k) {
        starts.emplace(placed[k].startUs, int(k));
        cuts.insert(placed[k].startUs);
        cuts.insert(placed[k].endUs);
    }
    std::set<int> active;
    std::optional<std::set<int>> shownBefore;
    auto nextStart = starts.begin();
    for (auto cut = cuts.begin(); cut != cuts.end() && *cut < endUs; ++cut) {
        if (cancelled && cancelled->load())
            throw std::runtime_error("cancelled");
        for (auto it = active.begin(); it != active.end();) {
            if (placed[*it].endUs <= *cut) {
                it = active.erase(it);
            } else {
                ++it;
            }
        }
        for (; nextStart != starts.end() && nextStart->first <= *cut; ++nextStart) {
            const int k = nextStart->second;
            if (placed[k].endUs <= *cut)
                continue;
            active.insert(k);
        }
        if (shownBefore && active == *shownBefore)
            continue;
        shownBefore = active;
        CueSpan span{double(*cut) / 1.0e6, 0, {}};
        for (const int k : active)
            span.shown.append(placed[k].index);
        spans.append(span);
        shownSets.append(active);
        if (spans.size() > 1)
            spans[spans.size() - 2].length = span.start - spans[spans.size() - 2].start;
    }
    if (!spans.isEmpty())
        spans.last().length = double(endUs) / 1.0e6 - spans.last().start;
    return shownSets;
}
} // namespace

QRect CueImageTrackBuilder::bandFor(const QList<QRect>& rects)
{
    QRect all;
    for (const QRect& r : rects)
        all = all.united(r);
    all = all.intersected(QRect(0, 0, std::numeric_limits<int>::max() / 2, std::numeric_limits<int>::max() / 2));
    if (all.isEmpty())
        return {};
    const int left = all.left() & ~1;
    const int top = all.top() & ~1;
    const int right = (all.right() + 2) & ~1;
    const int bottom = (all.bottom() + 2) & ~1;
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

std::optional<CueImageTrack> CueImageTrackBuilder::build(const QList<AppSubtitleOverlay>& overlays,
                                                         const std::atomic<bool>* cancelled)
{
    PictureMemory::keepFreedBlocks();
    const QList<Placed> placed = placedOverlays(overlays);
    QList<QRect> rects;
    qint64 endUs = 0;
    qint64 firstUs = std::numeric_limits<qint64>::max();
    CueImageTrack track;
    for (const Placed& p : placed) {
        rects.append(p.picture.rect);
        track.pictures.append(p.picture);
        endUs = std::max(endUs, p.endUs);
        firstUs = std::min(firstUs, p.startUs);
    }
    track.band = bandFor(rects);
    if (placed.isEmpty() || track.band.isEmpty())
        return std::nullopt;
    track.firstShown = double(firstUs) / 1.0e6;

    const QList<std::set<int>> shownSets = splitIntoSpans(placed, endUs, track.spans, cancelled);
    // Frame starts in whole milliseconds from the rounded span edges, so no
    // rounding error adds up along the track. A blank span after the first
    // gets no frame: the overlay is switched off there (see
    // BurnArguments::shownExpression), so making and blending it would be
    // wasted; the frame before it just lasts longer.
    for (qsizetype i = 0; i < track.spans.size(); ++i) {
        const CueSpan& span = track.spans[i];
        const qint64 startMs = std::llround(span.start * 1000);
        if (std::llround((span.start + span.length) * 1000) <= startMs || (i > 0 && span.shown.isEmpty()))
            continue;
        track.frames.append(CueImageTrack::Frame{startMs, QList<int>(shownSets[i].begin(), shownSets[i].end())});
    }
    // A last blank frame, so the final span keeps its full length; the
    // overlay repeats it until the video ends.
    track.frames.append(CueImageTrack::Frame{std::llround(double(endUs) / 1000.0), {}});
    return track;
}

bool CueImageTrackBuilder::write(const CueImageTrack& track, const RawVideoStream::Sink& sink,
                                 const std::atomic<bool>* cancelled)
{
    const Decompressor inflater(libdeflate_alloc_decompressor());
    if (!inflater)
        throw std::bad_alloc();
    YuvaCanvas canvas(track.band.size());
    RawVideoStream stream(canvas.size(), sink);
    QRect dirty;
    QByteArray rows;
    for (const CueImageTrack::Frame& frame : track.frames) {
        if (cancelled && cancelled->load())
            throw std::runtime_error("cancelled");
        canvas.clear(dirty);
        dirty = frame.shown.isEmpty() ? QRect() : drawFrame(canvas, track, frame.shown, inflater.get(), rows);
        if (!stream.addFrame(canvas.bytes(), frame.startMs))
            return false;
    }
    return true;
}
