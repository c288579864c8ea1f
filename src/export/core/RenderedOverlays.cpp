/*
 * Works out the output frame size for an export and draws the subtitle, watermark and logo
 * pictures using the preview's scene layout and box renderer, so the burned video matches the
 * preview. buildRenderedSubtitleOverlays is the main path. It copies the OverlayParts, resolves
 * the frame size, adds the logo width and the watermark image, then draws either one picture per
 * timeline segment (when cues overlap) or one picture per cue. The parts are QPointers that can go
 * null while a coroutine waits, so they are checked again after waits, and short-lived
 * RenderedOverlays are rebuilt from the copy.
 */
#include "export/core/RenderedOverlays.h"
#include "export/core/SubtitleTimeline.h"

#include "document/core/SubtitleTextMetrics.h"
#include "engine/core/PngPicture.h"
#include "engine/core/PictureMemory.h"
#include "platform/core/AppFonts.h"
#include "platform/core/Services.h"
#include "preview/core/OverlayPictures.h"
#include "preview/core/SubtitleScene.h"
#include "preview/core/WatermarkLogoGeometry.h"

#include <QDebug>
#include <QFile>

#include <QCoro/QCoroTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>

namespace {

// std::min runs before std::max, so if lo were above hi the result would be lo; clampd(40, 0.5,
// 36) gives 36.
double clampd(double v, double lo, double hi)
{
    return std::max(lo, std::min(v, hi));
}

// True when two shown cues (text, positive length) are on screen at once.
bool hasOverlappingCues(const SubtitleList& list)
{
    // Only shown cues are collected. Sorting the pairs orders them by start, then end, so checking
    // each start against the previous end is enough. The test is strict: spans 0–2 s and 2–4 s
    // only touch, so they do not overlap.
    QList<std::pair<Duration, Duration>> spans;
    for (const SubtitleItem& cue : list)
        if (cue.end > cue.start && !cue.translated.trimmed().isEmpty())
            spans.append({cue.start, cue.end});
    std::sort(spans.begin(), spans.end());
    for (qsizetype i = 1; i < spans.size(); ++i)
        if (spans[i].first < spans[i - 1].second)
            return true;
    return false;
}

double secondsOf(Duration d)
{
    // duration_cast truncates to whole milliseconds before dividing, so 1.2345 s becomes 1.234.
    return double(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()) / 1000.0;
}

bool plausible(QSizeF size)
{
    // Both sides must be above 16, so a 16-pixel side is still rejected.
    return size.width() > 16 && size.height() > 16;
}

// Fast compression, in a form the burn's cue track inflates straight into rows.
QByteArray encodePng(const QImage& image)
{
    // A null image gives empty bytes, and every caller treats empty bytes as nothing drawn.
    return image.isNull() ? QByteArray() : PngPicture::encodePng(image);
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // Both a failed open and a short write or failed flush throw, naming the path and Qt's error
    // text.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error((path + QStringLiteral(": ") + file.errorString()).toStdString());
    if (file.write(bytes) != bytes.size() || !file.flush())
        throw std::runtime_error((path + QStringLiteral(": ") + file.errorString()).toStdString());
}

// Keeps the picture in memory while the bundle stays within `budget` bytes,
// so the track builder reads no file back; past it, the picture goes to
// "overlay_<id>.png" in `folder`.
void keepOrWrite(AppSubtitleOverlay& overlay, qsizetype& kept, qsizetype budget, const QString& folder,
                 const QString& id)
{
    // Example with the 128 MiB budget: if 127 MiB are kept and a 2 MiB picture comes, it is
    // written to disk. kept stays at 127 MiB, so a later picture of 1 MiB or less still fits in
    // memory.
    if (kept + overlay.png.size() <= budget) {
        kept += overlay.png.size();
        return;
    }
    overlay.imagePath = folder + QStringLiteral("/overlay_") + id + QStringLiteral(".png");
    writeFile(overlay.imagePath, overlay.png);
    // The bytes are dropped so the bundle holds only the file path for this picture.
    overlay.png.clear();
}

} // namespace

bool RenderedOverlays::containsEmoji(const QString& text)
{
    // toUcs4 joins surrogate pairs, so code points above U+FFFF are compared as single values.
    for (const char32_t c : text.toUcs4()) {
        if ((c >= 0x1F000 && c <= 0x1FAFF) || (c >= 0x2600 && c <= 0x27BF) || c == 0xFE0F)
            return true;
    }
    return false;
}

OverlaySettings RenderedOverlays::settings() const
{
    // This dereferences style and overlays, so it needs live parts.
    return OverlaySettings::fromParts(*m.style, *m.overlays);
}

bool RenderedOverlays::needsRenderedSubtitleImages() const
{
    // The rules are checked in order: custom font, a global box width, emoji or a positive per-cue
    // box width, then stroke or shadow. Each of these always needs pictures.
    if (m.style->style().fontFamily == fontCustom)
        return true;
    if (m.style->style().boxWidth > 0)
        return true;
    for (const SubtitleItem& cue : m.document->cues()) {
        if (containsEmoji(cue.translated) || (cue.customBoxWidth && *cue.customBoxWidth > 0))
            return true;
    }
    if (m.style->style().strokeEnabled || m.style->style().shadowEnabled)
        return true;
    // With move-all on, per-cue place and size are not used (see sceneCue), so they alone do not
    // need pictures.
    if (m.style->style().moveAll)
        return false;
    return std::any_of(m.document->cues().begin(), m.document->cues().end(), [](const SubtitleItem& cue) {
        return cue.customPosition || cue.customFontSize || cue.customBoxWidth;
    });
}

ExportSubtitleMetrics RenderedOverlays::exportMetrics(QSizeF frame, double fontSize, double widthFraction,
                                                      bool myanmar, bool strokeEnabled, double strokeWidth,
                                                      bool shadowEnabled, double shadowX, double shadowY)
{
    // The preview's numbers on a picture of the frame's size.
    const SubtitleBoxMetrics p = SubtitleBoxRenderer::metricsForRect(
        QRectF(QPointF(0, 0), frame), fontSize, widthFraction, myanmar, strokeEnabled ? strokeWidth : 0.0,
        shadowEnabled ? std::max(std::abs(shadowX), std::abs(shadowY)) : 0.0);
    // The preview's metrics are copied one to one; outlineScale takes the same scale. Disabled
    // stroke or shadow was passed in as 0 above, so it adds no outline extent.
    ExportSubtitleMetrics m;
    m.scale = p.scale;
    m.outlineScale = p.scale;
    m.fontSize = p.fontSize;
    m.margin = p.margin;
    m.horizontalPadding = p.horizontalPadding;
    m.verticalPadding = p.verticalPadding;
    m.outlineExtent = p.outlineExtent;
    // The stroke width is scaled to the frame, then clamped. A width of 2 at scale 3 gives 6, and
    // a width of 0 still gives 0.5.
    m.strokeWidth = clampd(strokeWidth * p.scale, 0.5, 36);
    m.maxWidth = p.maxWidth;
    m.maxHeight = p.maxHeight;
    m.requestedWidth = p.requestedWidth;
    return m;
}

std::optional<RenderedSubtitleImage> RenderedOverlays::drawSubtitleOverlayImage(
    const SubtitleOverlayImageRequest& r) const
{
    // These are the same skip rules that SubtitleTimeline uses, so both paths drop the same cues.
    if (r.text.trimmed().isEmpty() || !(r.start < r.end))
        return std::nullopt;
    // The preview's box for this cue on a picture of the frame's size,
    // drawn by the preview's renderer.
    SubtitleStyle style = r.look;
    // The window's current font family replaces the request's, but only while the parts are alive;
    // otherwise the request's own family is used.
    if (m.alive())
        style.fontFamily = m.style->style().fontFamily;
    const QRectF frame(QPointF(0, 0), r.frameSize);
    const SubtitleBoxRequest boxRequest = SubtitleScene::boxRequestFor(style, frame, r.text, r.fontSize, r.boxWidthFraction);

    RenderedSubtitleImage out;
    out.metrics = exportMetrics(r.frameSize, r.fontSize, r.boxWidthFraction, containsMyanmarText(r.text),
                                style.strokeEnabled, style.strokeWidth, style.shadowEnabled, style.shadowX, style.shadowY);
    // The box is laid out once. The arrange callback returns this size, so arrange does not
    // measure again. With a single cue, constFirst is that cue's placement.
    out.layout = SubtitleBoxCache::layOut(boxRequest);
    const QSizeF box(out.layout.boxWidth, out.layout.boxHeight);
    const SubtitleSceneCue cue{0, r.text, r.anchor, r.fontSize, r.boxWidthFraction};
    out.position = SubtitleScene::arrange(frame, style, {cue}, [&](const SubtitleSceneCue&, const SubtitleBoxRequest&) {
        return box;
    }).constFirst().box.topLeft();
    // Scale 1.0 on a frame of output size means one picture pixel is one output pixel.
    out.image = SubtitleBoxCache::draw(boxRequest, out.layout, 1.0);
    return out;
}

std::optional<AppSubtitleOverlay> RenderedOverlays::renderSubtitleOverlayImage(
    const SubtitleOverlayImageRequest& request) const
{
    const std::optional<RenderedSubtitleImage> drawn = drawSubtitleOverlayImage(request);
    if (!drawn)
        return std::nullopt;
    AppSubtitleOverlay overlay;
    // If PNG encoding fails, the cue is dropped rather than given an empty picture.
    overlay.png = encodePng(drawn->image);
    if (overlay.png.isEmpty())
        return std::nullopt;
    overlay.text = request.text;
    overlay.start = secondsOf(request.start);
    overlay.end = secondsOf(request.end);
    overlay.x = drawn->position.x();
    overlay.y = drawn->position.y();
    return overlay;
}

QCoro::Task<RenderedOverlayBundle> RenderedOverlays::buildRenderedSubtitleOverlays(QString folder,
                                                                                   std::optional<SubtitleList> cues,
                                                                                   qsizetype memoryBudget)
{
    const OverlayParts parts = m;  // this object may not outlive the first await
    PictureMemory::keepFreedBlocks();
    // A temporary RenderedOverlays built on the copied parts does the size work, so nothing here
    // touches `this` after the wait.
    const QSizeF resolved = co_await RenderedOverlays(parts).resolvedExportVideoSize();
    // The window may have closed during the size lookup.
    if (!parts.alive())
        throw std::runtime_error("the home screen was closed");
    // Each side is at least 1 pixel, even if the lookup gives zero.
    const QSizeF frame(std::max(1.0, resolved.width()), std::max(1.0, resolved.height()));
    RenderedOverlays self(parts);

    RenderedOverlayBundle bundle;
    if (parts.overlays->logo().enabled && parts.overlays->logo().path)
        bundle.logoWidth = self.exportLogoOverlaySizeForVideoSize(frame).width();
    // The watermark is written before any cue, so a write error here stops the whole build.
    bundle.watermarkImagePath = self.renderWatermarkImage(folder, frame);
    // With no explicit cues and no need for pictures, the bundle holds only the logo width and
    // watermark.
    if (!cues && !self.needsRenderedSubtitleImages())
        co_return bundle;

    const SubtitleList list = cues ? *cues : parts.document->cues();
    qsizetype kept = 0;  // picture bytes held in memory
    // Cues on screen together are drawn as the preview stacks them: one
    // picture per stretch of time with the same cues, so pictures never overlap.
    if (hasOverlappingCues(list)) {
        // The timeline is measured with the current subtitle style, on the frame rounded to whole
        // pixels.
        const SubtitleTimeline timeline(list, RenderedOverlays(parts).settings().subtitle, frame.toSize());
        for (qsizetype i = 0; i < timeline.segments().size(); ++i) {
            const SubtitleSegment& segment = timeline.segments()[i];
            QStringList ids, texts;
            for (int cue : segment.cues) {
                ids << QString::number(cue);
                texts << list[cue].translated;
            }
            // The fields are: the joined text, the times, the place from the segment's bounds, an
            // empty image path and the PNG. Segment ids join the cue positions, so cues 3 and 4
            // become "s_3_4", and on disk "overlay_s_3_4.png".
            AppSubtitleOverlay overlay{texts.join(u'\n'), secondsOf(segment.start), secondsOf(segment.end),
                                       double(segment.bounds.x()), double(segment.bounds.y()), {},
                                       encodePng(timeline.picture(i))};
            if (overlay.png.isEmpty())
                continue;
            keepOrWrite(overlay, kept, memoryBudget, folder, QStringLiteral("s_") + ids.join(u'_'));
            bundle.overlays.append(overlay);
            // The loop yields after every eighth picture (i = 7, 15, …). sleepFor(0) returns to
            // the event loop once.
            if (i % 8 == 7)
                co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        }
        co_return bundle;
    }
    const qsizetype count = list.size();
    for (qsizetype i = 0; i < count; ++i) {
        // After each yield the window may be gone, so the parts are checked before every cue.
        if (!parts.alive())
            throw std::runtime_error("the home screen was closed");
        const SubtitleItem& cue = list[i];
        SubtitleOverlayImageRequest r;
        // The id is the list position, e.g. "s_12". Blank or empty cues produce no overlay, so ids
        // can skip numbers.
        r.id = QStringLiteral("s_%1").arg(i);
        r.text = cue.translated;
        r.start = cue.start;
        r.end = cue.end;
        // The preview's move-all rule: per-cue values only when it is off.
        const SubtitleSceneCue shown = SubtitleScene::sceneCue(list, int(i), parts.style->style());
        r.anchor = shown.anchor;
        r.fontSize = shown.fontSize;
        r.boxWidthFraction = shown.widthFraction;
        r.look = parts.style->style();
        r.frameSize = frame;
        if (auto overlay = RenderedOverlays(parts).renderSubtitleOverlayImage(r)) {
            keepOrWrite(*overlay, kept, memoryBudget, folder, r.id);
            bundle.overlays.append(*overlay);
        }
        // One cue at a time; the window keeps answering between them.
        if (i % 8 == 7)
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    }
    co_return bundle;
}

std::optional<QSizeF> RenderedOverlays::currentVideoSourceSize() const
{
    // There is nothing to report when the parts are gone or no player is open.
    if (!m.alive() || !m.player->player())
        return std::nullopt;
    const QSize size = m.player->player()->pixelSize();
    if (size.width() > 0 && size.height() > 0)
        return QSizeF(size);
    return std::nullopt;
}

bool RenderedOverlays::isPlaceholderVideoSize(QSizeF size)
{
    // Sizes are rounded first, so 18.4 x 31.6 counts as the placeholder size.
    return std::lround(size.width()) == std::lround(placeholderWidth)
        && std::lround(size.height()) == std::lround(placeholderHeight);
}

QCoro::Task<QSizeF> RenderedOverlays::resolvedExportVideoSize()
{
    const OverlayParts parts = m;  // this object may not outlive the first await
    // This accepts the open player's size only when it is plausible and not the placeholder size.
    const auto playerSize = [&parts]() -> std::optional<QSizeF> {
        if (!parts.alive())
            return std::nullopt;
        const std::optional<QSizeF> size = RenderedOverlays(parts).currentVideoSourceSize();
        if (size && plausible(*size) && !isPlaceholderVideoSize(*size))
            return size;
        return std::nullopt;
    };

    const std::optional<QString> videoPath = parts.alive() ? parts.player->videoPath() : std::nullopt;
    if (videoPath) {
        try {
            // The probe of the file comes first; if it throws, the error is only logged and the
            // next source is tried.
            const std::optional<QSizeF> probed = co_await AppFFmpeg::getVideoSize(*videoPath);
            if (probed && plausible(*probed))
                co_return *probed;
        } catch (const std::exception& e) {
            qDebug().noquote() << "Export size probe failed: " + QString::fromUtf8(e.what());
        }
    }
    if (const auto size = playerSize())
        co_return *size;

    // A temporary player is opened only when a video path is known and players can be created.
    if (videoPath && Services::hasVideoPlayers()) {
        std::unique_ptr<VideoPlayer> player;
        std::optional<QSizeF> found;
        try {
            player = Services::videoPlayers().create(*videoPath);
            if (player) {
                co_await player->initialize();
                const QSize size = player->pixelSize();
                if (plausible(QSizeF(size)))
                    found = QSizeF(size);
            }
        } catch (const std::exception& e) {
            qDebug().noquote() << "Export size player failed: " + QString::fromUtf8(e.what());
        } catch (...) {
        }
        // Dispose runs after the try, so it happens whether initialize succeeded or threw.
        if (player)
            player->dispose();
        if (found)
            co_return *found;
    }
    // The open player is asked again because it may have learned its real size during the waits
    // above.
    if (const auto size = playerSize())
        co_return *size;
    co_return fallbackExportSize();
}

QSizeF RenderedOverlays::exportLogoOverlaySizeForVideoSize(QSizeF size) const
{
    // The minimum longest edge is 1 when the logo's pixel size is known and positive, else 8.
    const bool known = m.overlays->logoImage().pixelWidth && m.overlays->logoImage().pixelHeight && *m.overlays->logoImage().pixelWidth > 0 && *m.overlays->logoImage().pixelHeight > 0;
    const double lower = known ? 1 : 8;
    const double shortest = std::min(size.width(), size.height());
    // Example on 1080 x 1920 at scale 1: the shortest side is 1080, and 1080 * 0.22 gives 237.6.
    // At scale 10 the result of 2376 is capped at the shortest side, 1080.
    const double longest = std::min(std::max(shortest * 0.22 * m.overlays->logo().scale, lower), shortest);
    // A non-finite aspect becomes 1, and any aspect is then kept within 0.1..10.
    const double ratio = std::isfinite(m.overlays->logoImage().aspectRatio) ? m.overlays->logoImage().aspectRatio : 1.0;
    const double aspect = clampd(ratio, 0.1, 10);
    return WatermarkLogoGeometry::logoSizeFromLongestEdge(aspect, longest, size.height(), size.width());
}

bool RenderedOverlays::watermarkNeedsImage(const QString& text)
{
    // Latin, Greek and Cyrillic draw correctly without shaping; from Hebrew
    // on (Arabic, the Indic scripts, Myanmar, Thai, ..., emoji) they do not.
    for (const char32_t c : text.toUcs4()) {
        if (c >= 0x0590)
            return true;
    }
    return false;
}

QImage RenderedOverlays::drawWatermarkImage(QSizeF frame) const
{
    // This gives a null image when OverlayPictures draws nothing.
    const auto picture = OverlayPictures::watermarkPicture(settings(), frame.toSize());
    return picture ? picture->image : QImage();
}

std::optional<PlacedPicture> RenderedOverlays::watermarkPicture(QSize frame) const
{
    return OverlayPictures::watermarkPicture(settings(), frame);
}

std::optional<PlacedPicture> RenderedOverlays::logoPicture(QSize frame) const
{
    // The logo needs to be enabled and to have bytes; QImage::fromData decodes them.
    if (!m.overlays->logo().enabled || !m.overlays->logoImage().bytes)
        return std::nullopt;
    return OverlayPictures::logoPicture(settings(), QImage::fromData(*m.overlays->logoImage().bytes), frame);
}

SubtitleTimeline RenderedOverlays::subtitleTimeline(QSize frame) const
{
    // This uses the document's full cue list and the current subtitle style.
    return SubtitleTimeline(m.document->cues(), settings().subtitle, frame);
}

std::optional<QString> RenderedOverlays::renderWatermarkImage(const QString& folder, QSizeF frame) const
{
    // For a hidden or blank watermark, or one in scripts without shaping needs, no file is written
    // and no path is returned.
    if (!m.overlays->watermark().enabled || m.overlays->watermark().text.trimmed().isEmpty() || !watermarkNeedsImage(m.overlays->watermark().text))
        return std::nullopt;
    const QByteArray png = encodePng(drawWatermarkImage(frame));
    if (png.isEmpty())
        return std::nullopt;
    const QString path = folder + QStringLiteral("/overlay_watermark.png");
    writeFile(path, png);
    return path;
}
