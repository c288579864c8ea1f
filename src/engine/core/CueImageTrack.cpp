#include "engine/core/CueImageTrack.h"

#include <QFile>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <stdexcept>

namespace {

struct Placed {
    int index = 0;  // paint order: later cues on top
    qint64 startUs = 0;
    qint64 endUs = 0;
    QRect rect;
    QString path;
};

qint64 micros(double seconds)
{
    if (!std::isfinite(seconds))
        return 0;
    return qint64(std::llround(std::clamp(seconds, 0.0, 1.0e9) * 1.0e6));
}

void writePng(const QImage& image, const QString& path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error(("Cannot write " + path + ": " + file.errorString()).toStdString());
    QImageWriter writer(&file, "png");
    writer.setQuality(85);  // zlib level 1: the bands are mostly transparent
    if (!writer.write(image) || !file.commit())
        throw std::runtime_error(("Cannot write " + path + ": " + writer.errorString()).toStdString());
}

QList<Placed> placedOverlays(const QList<AppSubtitleOverlay>& overlays, QSize frame, qint64 videoEndUs)
{
    QList<Placed> placed;
    for (qsizetype i = 0; i < overlays.size(); ++i) {
        const AppSubtitleOverlay& o = overlays[i];
        Placed p{int(i), micros(o.start), std::min(micros(o.end), videoEndUs), {}, o.imagePath.trimmed()};
        if (p.endUs <= p.startUs || p.path.isEmpty())
            continue;
        const QSize size = QImageReader(p.path).size();
        if (!size.isValid() || size.isEmpty())
            continue;
        const auto coordinate = [](double v) { return std::isfinite(v) ? int(std::lround(v)) : 0; };
        p.rect = QRect(QPoint(coordinate(o.x), coordinate(o.y)), size).intersected(QRect(QPoint(0, 0), frame));
        if (p.rect.isEmpty())
            continue;
        // Keep the image's own top-left even when it hangs over the edge.
        p.rect = QRect(QPoint(coordinate(o.x), coordinate(o.y)), size);
        placed.append(p);
    }
    return placed;
}

// Paints the active cues onto one band image.
QImage paintSpan(const std::set<int>& active, const QList<Placed>& placed, const QHash<int, QImage>& images,
                 const QRect& band)
{
    QImage span(band.size(), QImage::Format_ARGB32_Premultiplied);
    span.fill(Qt::transparent);
    QPainter painter(&span);
    for (const int k : active)
        painter.drawImage(placed[k].rect.topLeft() - band.topLeft(), images.value(k));
    painter.end();
    return span;
}

} // namespace

QRect CueImageTrackBuilder::bandFor(const QList<QRect>& rects, QSize frame)
{
    QRect all;
    for (const QRect& r : rects)
        all = all.united(r);
    all = all.intersected(QRect(QPoint(0, 0), frame));
    if (all.isEmpty())
        return {};
    const int left = all.left() & ~1;
    const int top = all.top() & ~1;
    const int right = std::min(frame.width(), (all.right() + 2) & ~1);
    const int bottom = std::min(frame.height(), (all.bottom() + 2) & ~1);
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

std::optional<CueImageTrack> CueImageTrackBuilder::build(const QList<AppSubtitleOverlay>& overlays, QSize frame,
                                                         double videoSeconds, const QString& folder,
                                                         const std::atomic<bool>* cancelled)
{
    const qint64 videoEndUs = micros(videoSeconds);
    const QList<Placed> placed = placedOverlays(overlays, frame, videoEndUs);
    QList<QRect> rects;
    for (const Placed& p : placed)
        rects.append(p.rect);
    CueImageTrack track;
    track.band = bandFor(rects, frame);
    if (placed.isEmpty() || track.band.isEmpty())
        return std::nullopt;

    // Every moment at which the set of shown cues may change.
    std::multimap<qint64, int> starts;
    std::set<qint64> cuts = {0, videoEndUs};
    for (qsizetype k = 0; k < placed.size(); ++k) {
        starts.emplace(placed[k].startUs, int(k));
        cuts.insert(placed[k].startUs);
        cuts.insert(placed[k].endUs);
    }
    QImage blank(track.band.size(), QImage::Format_ARGB32_Premultiplied);
    blank.fill(Qt::transparent);
    writePng(blank, folder + QStringLiteral("/blank.png"));

    QString list = QStringLiteral("ffconcat version 1.0\n");
    std::set<int> active;
    std::set<int> shownBefore = {-1};
    QHash<int, QImage> images;
    QString currentFile;
    qint64 currentFrom = 0;
    auto flush = [&](qint64 until) {
        if (!currentFile.isEmpty() && until > currentFrom)
            list += QStringLiteral("file %1\nduration %2\n")
                        .arg(currentFile, QString::number(double(until - currentFrom) / 1.0e6, 'f', 6));
    };
    auto nextStart = starts.begin();
    for (auto cut = cuts.begin(); cut != cuts.end() && *cut < videoEndUs; ++cut) {
        if (cancelled && cancelled->load())
            throw std::runtime_error("cancelled");
        for (auto it = active.begin(); it != active.end();) {
            if (placed[*it].endUs <= *cut) {
                images.remove(*it);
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
            images.insert(k, QImage(placed[k].path).convertToFormat(QImage::Format_ARGB32_Premultiplied));
        }
        if (active == shownBefore)
            continue;
        flush(*cut);
        shownBefore = active;
        currentFrom = *cut;
        if (active.empty()) {
            currentFile = QStringLiteral("blank.png");
            continue;
        }
        currentFile = QStringLiteral("span_%1.png").arg(++track.imageCount, 6, 10, QLatin1Char('0'));
        writePng(paintSpan(active, placed, images, track.band), folder + QLatin1Char('/') + currentFile);
    }
    flush(videoEndUs);
    // A last blank picture, so the final span keeps its full length.
    list += QStringLiteral("file blank.png\nduration 1.000000\n");

    track.listPath = folder + QStringLiteral("/cues.ffconcat");
    QSaveFile file(track.listPath);
    const QByteArray bytes = list.toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error(("Cannot write " + track.listPath + ": " + file.errorString()).toStdString());
    return track;
}
