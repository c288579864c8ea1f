#include "engine/core/BurnArguments.h"

#include "document/core/MyanmarText.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace {

qint64 roundAway(double v)
{
    if (!std::isfinite(v))
        return 0;
    return qint64(std::llround(std::clamp(v, -9.0e18, 9.0e18)));
}

bool fileExists(const std::optional<QString>& path)
{
    return path && !path->trimmed().isEmpty() && QFileInfo(path->trimmed()).isFile();
}

QString centredOverlay(double x, double y)
{
    return QStringLiteral("overlay=x=max(0\\,min(main_w-overlay_w\\,main_w*%1-overlay_w/2)):"
                          "y=max(0\\,min(main_h-overlay_h\\,main_h*%2-overlay_h/2))")
        .arg(AppFFmpeg::fixedText(AppFFmpeg::clampedValue(x, 0, 1), 4), AppFFmpeg::fixedText(AppFFmpeg::clampedValue(y, 0, 1), 4));
}

} // namespace

QStringList BurnArguments::encodingTail(const EncoderSettings& encoder, const QString& outputPath)
{
    const QString preset = encoder.preset.trimmed().isEmpty() ? QStringLiteral("ultrafast") : encoder.preset.trimmed();
    const QString bitrate =
        encoder.audioBitrate.trimmed().isEmpty() ? QStringLiteral("128k") : encoder.audioBitrate.trimmed();
    return {QStringLiteral("-c:v"),      QStringLiteral("libx264"),
            QStringLiteral("-threads"),  QStringLiteral("0"),
            QStringLiteral("-preset"),   preset,
            QStringLiteral("-crf"),      QString::number(std::clamp(encoder.crf, 12, 40)),
            QStringLiteral("-pix_fmt"),  QStringLiteral("yuv420p"),
            QStringLiteral("-movflags"), QStringLiteral("+faststart"),
            QStringLiteral("-c:a"),      QStringLiteral("aac"),
            QStringLiteral("-b:a"),      bitrate,
            outputPath};
}

QString BurnArguments::assFilter(const QString& scriptPath, const QString& fontsDir)
{
    // The "ass" filter with complex shaping: without it Myanmar medials and
    // vowel signs land in the wrong places.
    return QStringLiteral("ass=filename=") + AppFFmpeg::filterPathEscape(scriptPath) + QStringLiteral(":fontsdir=")
        + AppFFmpeg::filterPathEscape(fontsDir) + QStringLiteral(":shaping=complex");
}

QString BurnArguments::watermarkFilter(const QString& text, const QString& fontFile, double x, double y,
                                       double scale)
{
    const QString t = exportNormalizeMyanmarUnicodeText(text);
    const double s = AppFFmpeg::clampedValue(scale, 0.35, 4);
    const QString expression = QStringLiteral("max(6\\,min(240\\,h/360*18*%1))").arg(AppFFmpeg::fixedText(s, 4));
    const qint64 b = std::clamp<qint64>(roundAway(s * 4), 1, 12);
    const QString X = AppFFmpeg::fixedText(AppFFmpeg::clampedValue(x, 0, 1), 4);
    const QString Y = AppFFmpeg::fixedText(AppFFmpeg::clampedValue(y, 0, 1), 4);
    return QStringLiteral("drawtext=fontfile=") + AppFFmpeg::filterPathEscape(fontFile) + QStringLiteral(":text=")
        + AppFFmpeg::drawTextEscape(t) + QStringLiteral(":fontsize='") + expression
        + QStringLiteral("':fontcolor=white@0.75:box=1:boxcolor=black@0.25:boxborderw=%1"
                         ":x=max(%1\\,min(w-text_w-%1\\,w*%2-text_w/2)):y=max(%1\\,min(h-text_h-%1\\,h*%3-text_h/2))")
              .arg(b)
              .arg(X, Y);
}

QString BurnArguments::shownExpression(const QList<CueSpan>& spans)
{
    QList<std::pair<qint64, qint64>> shown;  // [start, end) in ms, in order
    for (const CueSpan& span : spans) {
        const qint64 from = std::llround(span.start * 1000), to = std::llround((span.start + span.length) * 1000);
        if (span.shown.isEmpty() || to <= from)
            continue;
        if (!shown.isEmpty() && shown.last().second == from)
            shown.last().second = to;
        else
            shown.append({from, to});
    }
    const auto seconds = [](qint64 ms) { return QString::number(double(ms) / 1000.0, 'f', 3); };
    const auto search = [&](const auto& self, qsizetype lo, qsizetype hi) -> QString {
        if (hi - lo == 1)
            return QStringLiteral("gte(t,%1)*lt(t,%2)").arg(seconds(shown[lo].first), seconds(shown[lo].second));
        const qsizetype mid = (lo + hi) / 2;
        return QStringLiteral("if(lt(t,%1),%2,%3)").arg(seconds(shown[mid].first), self(self, lo, mid), self(self, mid, hi));
    };
    return shown.isEmpty() ? QString() : search(search, 0, shown.size());
}

QString BurnArguments::logoChain(int k, const QString& incoming, const QString& label, const AppOverlayDecorations& d)
{
    const qint64 w = std::clamp<qint64>(roundAway(d.logoWidth ? *d.logoWidth : AppFFmpeg::clampedValue(d.logoScale, 0.25, 4) * 160), 1,
                                        8192);
    const QString a = AppFFmpeg::fixedText(AppFFmpeg::clampedValue(d.logoOpacity, 0, 1), 3);
    return QStringLiteral("[%1:v]format=rgba,scale=%2:-1:flags=lanczos,colorchannelmixer=aa=%3[logo];")
               .arg(k)
               .arg(w)
               .arg(a)
        + incoming + QStringLiteral("[logo]") + centredOverlay(d.logoX, d.logoY) + label;
}

QStringList BurnArguments::build(const BurnInputs& in, const EncoderSettings& encoder, const BurnFonts& fonts,
                                 const QString& outputPath)
{
    const AppOverlayDecorations& d = in.decorations;
    const bool wmImage = fileExists(d.watermarkImagePath);
    const bool wmText = !wmImage && d.watermarkText && !d.watermarkText->trimmed().isEmpty();
    const bool logo = fileExists(d.logoPath);

    QStringList args = {QStringLiteral("-y"), QStringLiteral("-i"), in.videoPath};
    QStringList mainFilters;
    if (in.assScriptPath)
        mainFilters.append(assFilter(*in.assScriptPath, fonts.bestFontsDir()));
    if (wmText) {
        const QString text = d.watermarkText->trimmed();
        mainFilters.append(watermarkFilter(text, fonts.fontForText(text), d.watermarkX, d.watermarkY,
                                           d.watermarkScale));
    }
    // Each step reads `last` and writes a new label; the final one is [v].
    QStringList steps;
    QString last = QStringLiteral("[0:v]");
    int step = 0;
    auto next = [&] { return QStringLiteral("[m%1]").arg(++step); };
    if (!mainFilters.isEmpty()) {
        const QString label = next();
        steps.append(last + mainFilters.join(QLatin1Char(',')) + label);
        last = label;
    }
    int input = 1;
    if (in.cueTrack) {
        // The job feeds the track's frames on ffmpeg's standard input as it
        // makes them; a short queue keeps few of them waiting in memory.
        args << QStringLiteral("-thread_queue_size") << QStringLiteral("4") << QStringLiteral("-f")
             << QStringLiteral("matroska") << QStringLiteral("-i") << QStringLiteral("pipe:0");
        const QString label = next();
        const QString shown = shownExpression(in.cueTrack->spans);
        steps.append(last + QStringLiteral("[%1:v]overlay=x=%2:y=%3:eof_action=repeat")
                                .arg(input++)
                                .arg(in.cueTrack->band.x())
                                .arg(in.cueTrack->band.y())
            + (shown.isEmpty() ? QString() : QStringLiteral(":enable='") + shown + QLatin1Char('\''))
            + label);
        last = label;
    }
    if (wmImage) {
        args << QStringLiteral("-i") << d.watermarkImagePath->trimmed();
        const QString label = next();
        steps.append(last + QStringLiteral("[%1:v]").arg(input++) + centredOverlay(d.watermarkX, d.watermarkY) + label);
        last = label;
    }
    if (logo) {
        args << QStringLiteral("-i") << d.logoPath->trimmed();
        const QString label = next();
        steps.append(logoChain(input++, last, label, d));
        last = label;
    }
    if (!steps.isEmpty()) {
        steps.last().replace(steps.last().lastIndexOf(last), last.size(), QStringLiteral("[v]"));
        args << QStringLiteral("-filter_complex") << steps.join(QLatin1Char(';')) << QStringLiteral("-map")
             << QStringLiteral("[v]") << QStringLiteral("-map") << QStringLiteral("0:a?");
    }
    return args + encodingTail(encoder, outputPath);
}
