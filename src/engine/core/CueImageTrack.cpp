#include "engine/core/CueImageTrack.h"

#include "engine/core/ApngWriter.h"
#include "engine/core/PictureMemory.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>

namespace {

struct Placed {
    int index = 0;  // paint order: later cues on top
    qint64 startUs = 0;
    qint64 endUs = 0;
    QRect rect;
    QByteArray png;  // in memory, or else read from `path`
    QString path;
    bool gray = false;  // a PNG of gray and alpha
};

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray pngOf(const Placed& p)
{
    return p.png.isEmpty() ? fileBytes(p.path) : p.png;
}

// The picture's size and whether it is stored gray, from the PNG header
// alone; other images are measured by Qt and count as coloured.
std::pair<QSize, bool> describePicture(const AppSubtitleOverlay& o)
{
    QByteArray start = o.png.left(64);
    if (o.png.isEmpty()) {
        QFile file(o.imagePath.trimmed());
        if (file.open(QIODevice::ReadOnly))
            start = file.read(64);
    }
    if (const auto header = ApngWriter::pngHeader(start))
        return {header->size, header->channels == PixelRunDeflate::Channels::grayAlpha};
    if (o.png.isEmpty())
        return {QImageReader(o.imagePath.trimmed()).size(), false};
    QBuffer buffer;
    buffer.setData(o.png);
    return {QImageReader(&buffer).size(), false};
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
        Placed p{int(i), micros(o.start), micros(o.end), {}, o.png, o.imagePath.trimmed()};
        if (p.endUs <= p.startUs || (p.png.isEmpty() && p.path.isEmpty()))
            continue;
        const auto [size, gray] = describePicture(o);
        if (!size.isValid() || size.isEmpty())
            continue;
        const auto coordinate = [](double v) { return std::isfinite(v) ? int(std::lround(v)) : 0; };
        p.rect = QRect(QPoint(coordinate(o.x), coordinate(o.y)), size);
        p.gray = gray;
        if (p.rect.right() < 0 || p.rect.bottom() < 0)
            continue;
        placed.append(p);
    }
    return placed;
}

// Paints the active cues onto one picture of `area` (band coordinates).
QImage paintSpan(const std::set<int>& active, const QList<Placed>& placed, const QRect& area)
{
    QImage span(area.size(), QImage::Format_ARGB32_Premultiplied);
    span.fill(Qt::transparent);
    QPainter painter(&span);
    for (const int k : active)
        painter.drawImage(placed[k].rect.topLeft() - area.topLeft(), QImage::fromData(pngOf(placed[k])));
    painter.end();
    return span;
}

// Adds the picture of one span: a lone cue's PNG goes in as it is stored,
// without decoding; anything else is painted on the rectangle its cues cover.
void addSpan(ApngWriter& writer, const std::set<int>& active, const QList<Placed>& placed, const QRect& band,
             qint64 ms)
{
    if (active.size() == 1 && writer.frameCount() > 0) {
        const Placed& p = placed[*active.begin()];
        if (band.contains(p.rect)) {
            const auto stored = ApngWriter::storedPixels(pngOf(p));
            if (stored && stored->size == p.rect.size() && stored->channels == writer.channels()) {
                writer.addStoredFrame(stored->data, p.rect.translated(-band.topLeft()), ms);
                return;
            }
        }
    }
    QRect area;
    for (const int k : active)
        area = area.united(placed[k].rect);
    area = area.intersected(band).translated(-band.topLeft());
    if (area.isEmpty()) {
        writer.addBlank(ms);
        return;
    }
    writer.addFrame(paintSpan(active, placed, area.translated(band.topLeft())), area.topLeft(), ms);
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
                                                         const QString& folder, const std::atomic<bool>* cancelled)
{
    PictureMemory::keepFreedBlocks();
    const QList<Placed> placed = placedOverlays(overlays);
    QList<QRect> rects;
    qint64 endUs = 0;
    qint64 firstUs = std::numeric_limits<qint64>::max();
    for (const Placed& p : placed) {
        rects.append(p.rect);
        endUs = std::max(endUs, p.endUs);
        firstUs = std::min(firstUs, p.startUs);
    }
    CueImageTrack track;
    track.band = bandFor(rects);
    if (placed.isEmpty() || track.band.isEmpty())
        return std::nullopt;
    track.firstShown = double(firstUs) / 1.0e6;

    const QList<std::set<int>> shownSets = splitIntoSpans(placed, endUs, track.spans, cancelled);
    track.path = folder + QStringLiteral("/cues.apng");
    // Gray and alpha when every picture is gray, which also keeps what is
    // painted from them gray.
    const bool gray = std::all_of(placed.begin(), placed.end(), [](const Placed& p) { return p.gray; });
    ApngWriter writer(track.path, track.band.size(),
                      gray ? PixelRunDeflate::Channels::grayAlpha : PixelRunDeflate::Channels::rgba);
    // Frame lengths in whole milliseconds from the rounded span edges, so no
    // rounding error adds up along the track. A blank span after the first
    // gets no frame: the overlay is switched off there (see
    // BurnArguments::shownExpression), so decoding and converting it would be
    // wasted; the frame before it just lasts longer.
    QList<std::pair<qint64, qsizetype>> frames;  // start in ms, span
    for (qsizetype i = 0; i < track.spans.size(); ++i) {
        const CueSpan& span = track.spans[i];
        const qint64 startMs = std::llround(span.start * 1000);
        if (std::llround((span.start + span.length) * 1000) <= startMs || (i > 0 && span.shown.isEmpty()))
            continue;
        frames.append({startMs, i});
    }
    const qint64 endMs = std::llround(double(endUs) / 1000.0);
    for (qsizetype j = 0; j < frames.size(); ++j) {
        if (cancelled && cancelled->load())
            throw std::runtime_error("cancelled");
        const qint64 ms = (j + 1 < frames.size() ? frames[j + 1].first : endMs) - frames[j].first;
        const std::set<int>& shown = shownSets[frames[j].second];
        if (shown.empty())
            writer.addBlank(ms);
        else
            addSpan(writer, shown, placed, track.band, ms);
    }
    // A last blank frame, so the final span keeps its full length; the
    // overlay repeats it until the video ends.
    writer.addBlank(1000);
    writer.finish();
    return track;
}
