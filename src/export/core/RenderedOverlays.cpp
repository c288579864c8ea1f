#include "export/core/RenderedOverlays.h"

#include "document/core/SubtitleTextMetrics.h"
#include "platform/core/Services.h"
#include "preview/core/OverlayCalls.h"
#include "preview/core/OverlayPlacement.h"
#include "preview/core/SubtitleOverlayController.h"
#include "preview/core/WatermarkLogoGeometry.h"
#include "shell/core/HomeScreenState.h"

#include <QBuffer>
#include <QDebug>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <QCoro/QCoroTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>

namespace {

double clampd(double v, double lo, double hi)
{
    return std::max(lo, std::min(v, hi));
}

double secondsOf(Duration d)
{
    return double(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()) / 1000.0;
}

bool plausible(QSizeF size)
{
    return size.width() > 16 && size.height() > 16;
}

QByteArray encodePng(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
        return {};
    return bytes;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error((path + QStringLiteral(": ") + file.errorString()).toStdString());
    if (file.write(bytes) != bytes.size() || !file.flush())
        throw std::runtime_error((path + QStringLiteral(": ") + file.errorString()).toStdString());
}

} // namespace

bool RenderedOverlays::_containsEmoji(const QString& text)
{
    for (const char32_t c : text.toUcs4()) {
        if ((c >= 0x1F000 && c <= 0x1FAFF) || (c >= 0x2600 && c <= 0x27BF) || c == 0xFE0F)
            return true;
    }
    return false;
}

bool RenderedOverlays::_needsRenderedSubtitleImages() const
{
    const HomeScreenState& s = *_state;
    if (s.appFontFamily == QLatin1String("Custom Font"))
        return true;
    if (s.overlayBoxWidth > 0)
        return true;
    for (const SubtitleItem& cue : s.subtitles) {
        if (_containsEmoji(cue.translated) || (cue.customBoxWidth && *cue.customBoxWidth > 0))
            return true;
    }
    if (s.subtitleStrokeEnabled || s.subtitleShadowEnabled)
        return true;
    if (s.subtitleMoveAll)
        return false;
    return std::any_of(s.subtitles.begin(), s.subtitles.end(), [](const SubtitleItem& cue) {
        return cue.customPosition || cue.customFontSize || cue.customBoxWidth;
    });
}

ExportSubtitleMetrics RenderedOverlays::exportMetrics(QSizeF frame, double fontSize, double widthFraction,
                                                      bool myanmar, bool strokeEnabled, double strokeWidth,
                                                      bool shadowEnabled, double shadowX, double shadowY)
{
    const double w = frame.width();
    const double h = frame.height();
    ExportSubtitleMetrics m;
    m.scale = clampd(h / 360.0, 0.25, 3.0);
    m.outlineScale = clampd(h / 360.0, 0.25, 8.0);
    const double k = m.outlineScale;
    m.fontSize = clampd(fontSize * h / 360.0, 8, 720);
    m.margin = 6 * m.scale;
    m.horizontalPadding = 14 * m.scale;
    m.verticalPadding = (myanmar ? 11 : 7) * m.scale;
    m.outlineExtent = std::max(strokeEnabled ? k * strokeWidth : 0.0,
                               shadowEnabled ? k * std::max(std::abs(shadowX), std::abs(shadowY)) : 0.0);
    m.strokeWidth = clampd(k * strokeWidth, 0.5, 80);
    m.maxWidth = std::max(1.0, w - 2 * m.margin);
    m.maxHeight = std::max(1.0, h - 2 * m.margin);
    if (widthFraction > 0)
        m.requestedWidth = clampd(widthFraction * w, 1, m.maxWidth);
    return m;
}

std::optional<RenderedSubtitleImage> RenderedOverlays::drawSubtitleOverlayImage(
    const SubtitleOverlayImageRequest& r) const
{
    if (r.text.trimmed().isEmpty() || !(r.start < r.end))
        return std::nullopt;
    const double w = r.frameSize.width();
    const double h = r.frameSize.height();
    RenderedSubtitleImage out;
    const bool myanmar = _containsMyanmarText(r.text);
    out.metrics = exportMetrics(r.frameSize, r.fontSize, r.boxWidthFraction, myanmar, r.strokeEnabled,
                                r.strokeWidth, r.shadowEnabled, r.shadowX, r.shadowY);
    const ExportSubtitleMetrics& m = out.metrics;
    const double k = m.outlineScale;

    // The preview's text styles with the export's numbers.
    const SubtitleOverlayController controller(*_state);
    SubtitleTextStyle fill;
    fill.fontSize = m.fontSize;
    fill.weight = 600;
    fill.lineHeight = _subtitleLineHeightForText(r.text);
    fill.color = QColor::fromRgba(r.textColor);
    if (r.shadowEnabled)
        fill.shadow = SubtitleTextStyle::Shadow{QColor::fromRgba(r.shadowColor),
                                                QPointF(r.shadowX * k, r.shadowY * k), std::max(1.0, 2.5 * k)};
    fill = controller._withOverlayFont(fill);
    std::optional<SubtitleTextStyle> outline;
    if (r.strokeEnabled) {
        SubtitleTextStyle stroke;
        stroke.fontSize = m.fontSize;
        stroke.weight = 600;
        stroke.lineHeight = fill.lineHeight;
        stroke.color = Qt::transparent;
        stroke.stroke = SubtitleTextStyle::Stroke{QColor::fromRgba(r.strokeColor), m.strokeWidth};
        outline = controller._withOverlayFont(stroke);
    }

    out.layout = SubtitleBoxRenderer::_subtitleTextBoxLayout(m.requestedWidth, fill, r.text, m.horizontalPadding,
                                                             m.maxHeight, m.maxWidth, m.outlineExtent,
                                                             m.verticalPadding);
    const QSizeF box(out.layout.boxWidth, out.layout.boxHeight);
    out.position = SubtitleBoxRenderer::placeBox(QRectF(0, 0, w, h), r.anchor, box, m.margin);

    out.image = QImage(std::max(1, int(std::ceil(box.width()))), std::max(1, int(std::ceil(box.height()))),
                       QImage::Format_ARGB32_Premultiplied);
    out.image.fill(Qt::transparent);
    QPainter painter(&out.image);
    painter.setRenderHint(QPainter::Antialiasing);
    SubtitleBoxRenderer::paintBox(painter, QRectF(QPointF(0, 0), box),
                                  SubtitleBoxRenderer::backgroundWithOpacity(r.backgroundColor, r.backgroundOpacity),
                                  m.horizontalPadding, m.verticalPadding, m.outlineExtent, r.text, fill, outline);
    painter.end();
    return out;
}

std::optional<AppSubtitleOverlay> RenderedOverlays::_renderSubtitleOverlayImage(
    const SubtitleOverlayImageRequest& request) const
{
    const std::optional<RenderedSubtitleImage> drawn = drawSubtitleOverlayImage(request);
    if (!drawn)
        return std::nullopt;
    const QByteArray png = encodePng(drawn->image);
    if (png.isEmpty())
        return std::nullopt;
    const QString path = request.folder + QStringLiteral("/overlay_") + request.id + QStringLiteral(".png");
    writeFile(path, png);
    AppSubtitleOverlay overlay;
    overlay.text = request.text;
    overlay.start = secondsOf(request.start);
    overlay.end = secondsOf(request.end);
    overlay.x = drawn->position.x();
    overlay.y = drawn->position.y();
    overlay.imagePath = path;
    return overlay;
}

QCoro::Task<RenderedOverlayBundle> RenderedOverlays::_buildRenderedSubtitleOverlays(QString folder,
                                                                                   std::optional<SubtitleList> cues)
{
    QPointer<HomeScreenState> state = _state;  // this object may not outlive the first await
    const QSizeF resolved = co_await RenderedOverlays(*state)._resolvedExportVideoSize();
    if (!state)
        throw std::runtime_error("the home screen was closed");
    const QSizeF frame(std::max(1.0, resolved.width()), std::max(1.0, resolved.height()));
    RenderedOverlays self(*state);

    RenderedOverlayBundle bundle;
    if (state->logoEnabled && state->logoPath)
        bundle.logoWidth = self._exportLogoOverlaySizeForVideoSize(frame).width();
    bundle.watermarkImagePath = self._renderWatermarkImage(folder, frame);
    if (!cues && !self._needsRenderedSubtitleImages())
        co_return bundle;

    const SubtitleList list = cues ? *cues : state->subtitles;
    const qsizetype count = list.size();
    for (qsizetype i = 0; i < count; ++i) {
        if (!state)
            throw std::runtime_error("the home screen was closed");
        const HomeScreenState& s = *state;
        const SubtitleItem& cue = list[i];
        SubtitleOverlayImageRequest r;
        r.id = QStringLiteral("s_%1").arg(i);
        r.text = cue.translated;
        r.start = cue.start;
        r.end = cue.end;
        r.anchor = cue.customPosition.value_or(s.subtitlePosition);
        r.fontSize = cue.customFontSize.value_or(s.overlayFontSize);
        r.boxWidthFraction = cue.customBoxWidth.value_or(s.overlayBoxWidth);
        r.textColor = s.overlayTextColor;
        r.backgroundColor = s.overlayBackgroundColor;
        r.backgroundOpacity = s.overlayBackgroundOpacity;
        r.strokeEnabled = s.subtitleStrokeEnabled;
        r.strokeColor = s.subtitleStrokeColor;
        r.strokeWidth = s.subtitleStrokeWidth;
        r.shadowEnabled = s.subtitleShadowEnabled;
        r.shadowColor = s.subtitleShadowColor;
        r.shadowX = s.subtitleShadowX;
        r.shadowY = s.subtitleShadowY;
        r.folder = folder;
        r.frameSize = frame;
        if (auto overlay = RenderedOverlays(*state)._renderSubtitleOverlayImage(r))
            bundle.overlays.append(*overlay);
        // One cue at a time; the window keeps answering between them.
        if (i % 8 == 7)
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    }
    co_return bundle;
}

std::optional<QSizeF> RenderedOverlays::_currentVideoSourceSize() const
{
    if (!_state || !_state->videoController)
        return std::nullopt;
    const QSize size = _state->videoController->pixelSize();
    if (size.width() > 0 && size.height() > 0)
        return QSizeF(size);
    return std::nullopt;
}

bool RenderedOverlays::_isPlaceholderVideoSize(QSizeF size)
{
    return std::lround(size.width()) == std::lround(placeholderWidth)
        && std::lround(size.height()) == std::lround(placeholderHeight);
}

QCoro::Task<QSizeF> RenderedOverlays::_resolvedExportVideoSize()
{
    QPointer<HomeScreenState> state = _state;  // this object may not outlive the first await
    const auto playerSize = [&state]() -> std::optional<QSizeF> {
        if (!state)
            return std::nullopt;
        const std::optional<QSizeF> size = RenderedOverlays(*state)._currentVideoSourceSize();
        if (size && plausible(*size) && !_isPlaceholderVideoSize(*size))
            return size;
        return std::nullopt;
    };

    const std::optional<QString> videoPath = state ? state->videoPath : std::nullopt;
    if (videoPath) {
        try {
            const std::optional<QSizeF> probed = co_await AppFFmpeg::getVideoSize(*videoPath);
            if (probed && plausible(*probed))
                co_return *probed;
        } catch (const std::exception& e) {
            qDebug().noquote() << "Export size probe failed: " + QString::fromUtf8(e.what());
        }
    }
    if (const auto size = playerSize())
        co_return *size;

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
        if (player)
            player->dispose();
        if (found)
            co_return *found;
    }
    if (const auto size = playerSize())
        co_return *size;
    co_return fallbackExportSize();
}

QSizeF RenderedOverlays::_exportLogoOverlaySizeForVideoSize(QSizeF size) const
{
    const HomeScreenState& s = *_state;
    const bool known = s.logoPixelWidth && s.logoPixelHeight && *s.logoPixelWidth > 0 && *s.logoPixelHeight > 0;
    const double lower = known ? 1 : 8;
    const double shortest = std::min(size.width(), size.height());
    const double longest = std::min(std::max(shortest * 0.22 * s.logoScale, lower), shortest);
    const double ratio = std::isfinite(s.logoAspectRatio) ? s.logoAspectRatio : 1.0;
    const double aspect = clampd(ratio, 0.1, 10);
    return WatermarkLogoGeometry::_logoSizeFromLongestEdge(aspect, longest, size.height(), size.width());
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
    HomeScreenState& s = *_state;
    const QRectF rect(QPointF(0, 0), frame);
    const WatermarkLayout layout = OverlayPlacement(s)._watermarkLayoutForRect(rect);
    const QFont font = WatermarkLogoGeometry::watermarkFont(OverlayCalls::overlayFont(s), layout.fontSize);
    QImage image(std::max(1, int(std::ceil(layout.boxWidth))), std::max(1, int(std::ceil(layout.boxHeight))),
                 QImage::Format_ARGB32_Premultiplied);
    // The watermark font is sized in points for the screen's logical dpi;
    // give the image the same dpi so the text has the measured pixel size.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    image.setDotsPerMeterX(int(std::lround(dpi / 0.0254)));
    image.setDotsPerMeterY(int(std::lround(dpi / 0.0254)));
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF box(0, 0, layout.boxWidth, layout.boxHeight);
    p.fillRect(box, QColor(0, 0, 0, 70));
    p.setFont(font);
    p.setPen(QColor(255, 255, 255, 205));
    const QRectF inner = box.adjusted(-layout.textWidth, layout.verticalPadding, layout.textWidth,
                                      -layout.verticalPadding);
    p.drawText(inner, Qt::AlignCenter | Qt::TextSingleLine | Qt::TextDontClip, s.watermarkText);
    p.end();
    return image;
}

std::optional<QString> RenderedOverlays::_renderWatermarkImage(const QString& folder, QSizeF frame) const
{
    const HomeScreenState& s = *_state;
    if (!s.watermarkEnabled || s.watermarkText.trimmed().isEmpty() || !watermarkNeedsImage(s.watermarkText))
        return std::nullopt;
    const QByteArray png = encodePng(drawWatermarkImage(frame));
    if (png.isEmpty())
        return std::nullopt;
    const QString path = folder + QStringLiteral("/overlay_watermark.png");
    writeFile(path, png);
    return path;
}
