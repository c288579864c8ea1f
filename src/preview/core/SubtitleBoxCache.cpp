/*
 * Keeps, for each distinct box request, a lazily computed layout and one picture per device pixel
 * ratio, found by a string key built from the request's text, metrics and styles. measure() lays a
 * box out only the first time its key is seen. image() reuses that layout and draws only for a
 * ratio not yet cached. entry() finds or creates the slot, evicts the least recently used entry
 * once capacity is reached, and stamps every lookup with a rising counter.
 */
#include "preview/core/SubtitleBoxCache.h"

#include <QPainter>

#include <cmath>

namespace {

void appendNumber(QString& key, double v)
{
    // Seventeen significant digits round-trip a double, so values that differ even in their last
    // bits give different keys.
    key += QString::number(v, 'g', 17);
    key += QLatin1Char(';');
}

void appendStyle(QString& key, const SubtitleTextStyle& s)
{
    key += s.family + QLatin1Char(';') + s.fallbackFamilies.join(QLatin1Char(',')) + QLatin1Char(';');
    appendNumber(key, s.fontSize);
    appendNumber(key, s.weight);
    appendNumber(key, s.lineHeight);
    appendNumber(key, s.color.rgba());
    if (s.stroke) {
        key += QLatin1String("stroke;");
        appendNumber(key, s.stroke->color.rgba());
        appendNumber(key, s.stroke->width);
    }
    if (s.shadow) {
        key += QLatin1String("shadow;");
        appendNumber(key, s.shadow->color.rgba());
        appendNumber(key, s.shadow->offset.x());
        appendNumber(key, s.shadow->offset.y());
        appendNumber(key, s.shadow->blurRadius);
    }
}

} // namespace

QString SubtitleBoxRequest::key() const
{
    // The NUL ends the text, so a text ending in digits cannot run into the first metric and
    // collide with another key.
    QString k = text + QChar(0);
    const SubtitleBoxMetrics& m = metrics;
    // An absent requested width is written as -1.
    for (double v : {m.scale, m.fontSize, m.margin, m.horizontalPadding, m.verticalPadding, m.outlineExtent,
                     m.maxWidth, m.maxHeight, m.requestedWidth.value_or(-1)})
        appendNumber(k, v);
    appendStyle(k, fill);
    if (outline) {
        k += QLatin1String("outline;");
        appendStyle(k, *outline);
    }
    appendNumber(k, background.rgba());
    return k;
}

SubtitleBoxLayout SubtitleBoxCache::layOut(const SubtitleBoxRequest& boxRequest)
{
    const SubtitleBoxMetrics& m = boxRequest.metrics;
    return SubtitleBoxRenderer::subtitleTextBoxLayout(m.requestedWidth, boxRequest.fill, boxRequest.text, m.horizontalPadding,
                                                       m.maxHeight, m.maxWidth, m.outlineExtent, m.verticalPadding);
}

QImage SubtitleBoxCache::draw(const SubtitleBoxRequest& boxRequest, const SubtitleBoxLayout& layout, double devicePixelRatio)
{
    const QSizeF boxSize(layout.boxWidth, layout.boxHeight);
    // A non-positive ratio is drawn at 1. For example, a 100.4 × 30 box at ratio 2 gets ⌈200.8⌉ ×
    // ⌈60⌉ = 201 × 60 pixels.
    const double ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    QImage image(std::max(1, int(std::ceil(boxSize.width() * ratio))),
                 std::max(1, int(std::ceil(boxSize.height() * ratio))), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const SubtitleBoxMetrics& m = boxRequest.metrics;
    SubtitleBoxRenderer::paintBox(painter, QRectF(QPointF(0, 0), boxSize), boxRequest.background, m.horizontalPadding,
                                  m.verticalPadding, m.outlineExtent, boxRequest.text, boxRequest.fill, boxRequest.outline,
                                  layout.layout);
    return image;
}

SubtitleBoxCache::Entry& SubtitleBoxCache::entry(const SubtitleBoxRequest& boxRequest)
{
    const QString key = boxRequest.key();
    auto it = _entries.find(key);
    if (it == _entries.end()) {
        // The oldest entry is found by a linear scan for the smallest lastUse. Erasing before
        // inserting keeps the count at capacity.
        if (_entries.size() >= _capacity) {
            auto oldest = _entries.begin();
            for (auto e = _entries.begin(); e != _entries.end(); ++e)
                if (e->lastUse < oldest->lastUse)
                    oldest = e;
            _entries.erase(oldest);
        }
        it = _entries.insert(key, Entry{});
    }
    // Every lookup, hit or miss, takes a new tick, so cache hits also refresh an entry's age.
    it->lastUse = ++_clock;
    return *it;
}

const SubtitleBoxLayout& SubtitleBoxCache::measure(const SubtitleBoxRequest& boxRequest)
{
    Entry& e = entry(boxRequest);
    // _layouts counts only real layouts, not cache hits.
    if (!e.layout) {
        e.layout = layOut(boxRequest);
        ++_layouts;
    }
    return *e.layout;
}

QSizeF SubtitleBoxCache::boxSize(const SubtitleBoxRequest& boxRequest)
{
    const SubtitleBoxLayout& l = measure(boxRequest);
    return {l.boxWidth, l.boxHeight};
}

QImage SubtitleBoxCache::image(const SubtitleBoxRequest& boxRequest, double devicePixelRatio)
{
    const SubtitleBoxLayout layout = measure(boxRequest);
    Entry& e = entry(boxRequest);
    // The picture cache is keyed by the ratio rounded to hundredths. Ratios 1.25 and 1.254 both
    // give 125 and share whichever picture was drawn first, at that call's exact ratio.
    const int ratioKey = int(std::lround(devicePixelRatio * 100));
    auto it = e.images.find(ratioKey);
    if (it == e.images.end()) {
        it = e.images.insert(ratioKey, draw(boxRequest, layout, devicePixelRatio));
        ++_draws;
    }
    return *it;
}
