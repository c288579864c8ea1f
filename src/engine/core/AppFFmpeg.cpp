#include "engine/core/AppFFmpeg.h"

#include "engine/core/MovieHeader.h"

#include "platform/core/Services.h"

#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

namespace {

// Nearest integer, halves away from zero.
qint64 roundAway(double v)
{
    if (!std::isfinite(v))
        return 0;
    return qint64(std::llround(std::clamp(v, -9.0e18, 9.0e18)));
}

FfmpegRunner& runner()
{
    try {
        return Services::ffmpeg();
    } catch (const std::logic_error& e) {
        throw FfmpegUnavailable(e.what());
    }
}

// ---- filter graph quoting
//
// A filter graph is parsed twice: the graph parser splits filters at "[],;"
// and removes one level of quotes and backslashes, then the filter splits its
// options at ":" and removes another. Each value is therefore quoted for the
// option level ('...' with an apostrophe written '\'') and that text escaped
// for the graph level.

QString optionQuote(const QString& value)
{
    QString q = value;
    q.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + q + QLatin1Char('\'');
}

QString graphEscape(const QString& value)
{
    static const QString special = QStringLiteral("\\'[],;");
    QString out;
    out.reserve(value.size() + 16);
    for (const QChar c : value) {
        if (special.contains(c))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

QString filterValue(const QString& value)
{
    return graphEscape(optionQuote(value));
}

} // namespace

// ============================================================ number texts

double AppFFmpeg::clampedValue(double value, double low, double high)
{
    if (std::isnan(value))
        return low;
    return std::clamp(value, low, high);
}

QString AppFFmpeg::fixedText(double value, int decimals)
{
    if (!std::isfinite(value))
        value = 0;
    return QString::number(value, 'f', decimals);
}

QString AppFFmpeg::timeText(double seconds)
{
    if (!std::isfinite(seconds))
        seconds = 0;
    char buf[400];
    const auto res = std::to_chars(buf, buf + sizeof buf, seconds, std::chars_format::fixed);
    QString text = QString::fromLatin1(buf, res.ptr - buf);
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

// ============================================================ media probing

std::optional<QSizeF> AppFFmpeg::normalizedVideoSize(std::optional<qint64> width, std::optional<qint64> height,
                                                      const QJsonObject& properties)
{
    if (!width || !height || *width < 1 || *height < 1)
        return std::nullopt;
    const int r = std::abs(rotationFromStreamProperties(properties)) % 360;
    if (r == 90 || r == 270)
        return QSizeF(double(*height), double(*width));
    return QSizeF(double(*width), double(*height));
}

namespace {
int rotationValue(const QJsonValue& v)
{
    double d = 0;
    if (v.isDouble()) {
        d = v.toDouble();
    } else if (v.isString()) {
        bool ok = false;
        d = v.toString().trimmed().toDouble(&ok);
        if (!ok)
            return 0;
    } else {
        return 0;
    }
    if (!std::isfinite(d) || std::abs(d) > 1.0e9)
        return 0;
    return int(roundAway(d));
}
} // namespace

int AppFFmpeg::rotationFromStreamProperties(const QJsonObject& properties)
{
    const QJsonValue tags = properties.value(QStringLiteral("tags"));
    if (tags.isObject()) {
        const int r = rotationValue(tags.toObject().value(QStringLiteral("rotate")));
        if (r != 0)
            return r;
    }
    const QJsonValue side = properties.value(QStringLiteral("side_data_list"));
    if (side.isArray()) {
        for (const QJsonValue& item : side.toArray()) {
            if (!item.isObject())
                continue;
            const int r = rotationValue(item.toObject().value(QStringLiteral("rotation")));
            if (r != 0)
                return r;
        }
    }
    return 0;
}

std::optional<QSizeF> AppFFmpeg::videoSizeFromProbe(const QJsonObject& probe)
{
    const QJsonArray streams = probe.value(QStringLiteral("streams")).toArray();
    for (const QJsonValue& sv : streams) {
        const QJsonObject stream = sv.toObject();
        if (stream.value(QStringLiteral("codec_type")).toString() != QLatin1String("video"))
            continue;
        auto dimension = [&](const char* key, bool& bad) -> std::optional<qint64> {
            const QJsonValue v = stream.value(QLatin1String(key));
            if (v.isUndefined() || v.isNull())
                return std::nullopt;
            if (!v.isDouble() || !std::isfinite(v.toDouble())) {
                bad = true;
                return std::nullopt;
            }
            return qint64(std::trunc(std::clamp(v.toDouble(), -1.0e12, 1.0e12)));
        };
        bool bad = false;
        const auto w = dimension("width", bad);
        const auto h = dimension("height", bad);
        if (bad)
            return std::nullopt;
        if (const auto size = normalizedVideoSize(w, h, stream))
            return size;
    }
    return std::nullopt;
}

std::optional<double> AppFFmpeg::durationFromProbe(const QJsonObject& probe)
{
    const QJsonValue format = probe.value(QStringLiteral("format"));
    if (!format.isObject())
        return std::nullopt;
    const QJsonValue duration = format.toObject().value(QStringLiteral("duration"));
    QString text;
    if (duration.isString())
        text = duration.toString();
    else if (duration.isDouble())
        text = QString::number(duration.toDouble(), 'g', 17);
    else
        return std::nullopt;
    bool ok = false;
    const double seconds = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(seconds))
        return std::nullopt;
    return seconds;
}

QCoro::Task<std::optional<QSizeF>> AppFFmpeg::getVideoSize(QString path)
{
    // An MP4 or QuickTime file states its size in its header; the probe is
    // left for the others.
    if (const std::optional<QSize> stated = MovieHeader::videoSize(path))
        co_return QSizeF(*stated);
    try {
        co_return videoSizeFromProbe(co_await runner().probeMedia(path));
    } catch (...) {
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<double>> AppFFmpeg::getDurationSeconds(QString path)
{
    try {
        co_return durationFromProbe(co_await runner().probeMedia(path));
    } catch (...) {
    }
    co_return std::nullopt;
}

// ============================================================ filter values

QString AppFFmpeg::ffmpegColor(quint32 argb, double alpha)
{
    return QStringLiteral("0x%1@%2").arg(argb & 0xFFFFFF, 6, 16, QLatin1Char('0')).arg(fixedText(clampedValue(alpha, 0, 1), 2));
}

QString AppFFmpeg::drawTextEscape(const QString& text)
{
    // drawtext expands "%{...}" and backslash sequences in its text; escape
    // both so the text is drawn as written, then quote it for the graph.
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    t.replace(QLatin1Char('\r'), QLatin1Char(' '));
    t.replace(QLatin1Char('\n'), QLatin1Char(' '));
    t.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    t.replace(QLatin1Char('%'), QStringLiteral("\\%"));
    return filterValue(t);
}

QString AppFFmpeg::filterPathEscape(const QString& path)
{
    return filterValue(path);
}

// ============================================================ logs and file names

QString AppFFmpeg::summarizeLog(const QString& log)
{
    static const QRegularExpression lineSplit(QStringLiteral("\\r?\\n"));
    static const QRegularExpression problem(
        QStringLiteral("(error|failed|invalid|unable|permission|not found|no such|denied|unsupported)"),
        QRegularExpression::CaseInsensitiveOption);
    QStringList lines;
    for (const QString& line : log.split(lineSplit)) {
        const QString t = line.trimmed();
        if (!t.isEmpty())
            lines.append(t);
    }
    if (lines.isEmpty())
        return QStringLiteral("FFmpeg merge failed.");
    QStringList kept;
    for (const QString& line : lines) {
        if (problem.match(line).hasMatch())
            kept.append(line);
    }
    if (kept.isEmpty())
        kept = lines;
    QString summary = kept.mid(std::max<qsizetype>(0, kept.size() - 4)).join(QLatin1Char('\n'));
    if (summary.size() > 600)
        summary = summary.left(600) + QStringLiteral("...");
    return summary;
}

QString AppFFmpeg::extensionOr(const QString& path, const QString& fallback)
{
    const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    const QString name = path.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || dot == name.size() - 1)
        return fallback;
    const QString ext = name.mid(dot).toLower();
    static const QRegularExpression valid(QStringLiteral("^\\.[a-z0-9]{1,5}$"));
    return valid.match(ext).hasMatch() ? ext : fallback;
}

QString AppFFmpeg::mediaExtensionOr(const QString& path)
{
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray head = file.read(16);
        if (head.size() >= 8 && head.startsWith(QByteArray::fromHex("89504E47")))
            return QStringLiteral(".png");
        if (head.size() >= 12 && head.mid(0, 4) == "RIFF" && head.mid(8, 4) == "WEBP")
            return QStringLiteral(".webp");
        if (head.size() >= 3 && head.startsWith(QByteArray::fromHex("FFD8FF")))
            return QStringLiteral(".jpg");
    }
    return extensionOr(path, QStringLiteral(".png"));
}

