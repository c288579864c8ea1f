#include "engine/core/AppFFmpeg.h"

#include "document/core/MyanmarText.h"
#include "platform/core/Services.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>

int AppFFmpeg::_activeExportCrf = 28;
QString AppFFmpeg::_activeExportPreset = QStringLiteral("ultrafast");
QString AppFFmpeg::_activeAudioBitrate = QStringLiteral("128k");
std::optional<QString> AppFFmpeg::_activeFontFamily;
std::optional<QString> AppFFmpeg::_fontAssetsDir;

namespace {

double clampd(double v, double lo, double hi)
{
    if (std::isnan(v))
        return lo;
    return std::clamp(v, lo, hi);
}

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

bool fileExists(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    return info.exists() && info.isFile();
}

bool dirExists(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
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

QString logoChain(int k, const QString& incoming, const AppOverlayDecorations& d)
{
    const qint64 w = std::clamp<qint64>(roundAway(d.logoWidth ? *d.logoWidth : clampd(d.logoScale, 0.25, 4) * 160), 1,
                                        8192);
    const QString a = AppFFmpeg::_fixed(clampd(d.logoOpacity, 0, 1), 3);
    const QString lx = AppFFmpeg::_fixed(clampd(d.logoX, 0, 1), 4);
    const QString ly = AppFFmpeg::_fixed(clampd(d.logoY, 0, 1), 4);
    return QStringLiteral("[%1:v]format=rgba,scale=%2:-1:flags=lanczos,format=rgba,colorchannelmixer=aa=%3[logo];")
               .arg(k)
               .arg(w)
               .arg(a)
        + incoming
        + QStringLiteral("[logo]overlay=x=max(0\\,min(main_w-overlay_w\\,main_w*%1-overlay_w/2)):"
                         "y=max(0\\,min(main_h-overlay_h\\,main_h*%2-overlay_h/2))[v]")
              .arg(lx, ly);
}

QString watermarkImageChain(int k, const QString& incoming, const QString& label, const AppOverlayDecorations& d)
{
    const QString wx = AppFFmpeg::_fixed(clampd(d.watermarkX, 0, 1), 4);
    const QString wy = AppFFmpeg::_fixed(clampd(d.watermarkY, 0, 1), 4);
    return QStringLiteral("[%1:v]format=rgba[wmi];").arg(k) + incoming
        + QStringLiteral("[wmi]overlay=x=max(0\\,min(main_w-overlay_w\\,main_w*%1-overlay_w/2)):"
                         "y=max(0\\,min(main_h-overlay_h\\,main_h*%2-overlay_h/2))")
              .arg(wx, wy)
        + label;
}

bool hasLogo(const AppOverlayDecorations& d)
{
    return d.logoPath && fileExists(d.logoPath->trimmed());
}

bool hasWatermarkImage(const AppOverlayDecorations& d)
{
    return d.watermarkImagePath && fileExists(d.watermarkImagePath->trimmed());
}

bool hasWatermarkText(const AppOverlayDecorations& d)
{
    return !hasWatermarkImage(d) && d.watermarkText && !d.watermarkText->trimmed().isEmpty();
}

QStringList encodingTail(const QString& outputPath)
{
    return {QStringLiteral("-c:v"),     QStringLiteral("libx264"),
            QStringLiteral("-threads"), QStringLiteral("0"),
            QStringLiteral("-preset"),  AppFFmpeg::_activeExportPreset,
            QStringLiteral("-crf"),     QString::number(AppFFmpeg::_activeExportCrf),
            QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
            QStringLiteral("-movflags"), QStringLiteral("+faststart"),
            QStringLiteral("-c:a"),     QStringLiteral("aac"),
            QStringLiteral("-b:a"),     AppFFmpeg::_activeAudioBitrate,
            outputPath};
}

// ---- font lookup

struct FontIndex {
    QHash<QString, QHash<QString, QString>> byDir;  // folder -> file name -> path
    QElapsedTimer age;
};

const QHash<QString, QString>& fontFilesIn(const QString& dir)
{
    static FontIndex index;
    if (!index.age.isValid() || index.age.elapsed() > 5000) {
        index.byDir.clear();
        index.age.start();
    }
    auto it = index.byDir.find(dir);
    if (it != index.byDir.end())
        return *it;
    QHash<QString, QString> files;
    if (QFileInfo(dir).isDir()) {
        QDirIterator walk(dir, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (walk.hasNext()) {
            const QString path = walk.next();
            const QString name = walk.fileName();
            auto existing = files.find(name);
            if (existing == files.end() || path < *existing)
                files.insert(name, path);
        }
    }
    return *index.byDir.insert(dir, files);
}

struct ScriptRow {
    QList<QPair<char32_t, char32_t>> ranges;
    QStringList candidates;  // each listed name, Debian's name for the same font right after it
    QString fallback;
};

const QList<ScriptRow>& scriptRows()
{
    static const QList<ScriptRow> rows = {
        {{{0x0E00, 0x0E7F}}, {"NotoSansThai-Regular.ttf", "LeelawUI.ttf"}, "/system/fonts/NotoSansThai-Regular.ttf"},
        {{{0x0E80, 0x0EFF}}, {"NotoSansLao-Regular.ttf"}, "/system/fonts/NotoSansLao-Regular.ttf"},
        {{{0x1780, 0x17FF}},
         {"NotoSansKhmerUI-Regular.ttf", "NotoSansKhmer-Regular.ttf"},
         "/system/fonts/NotoSansKhmerUI-Regular.ttf"},
        {{{0x4E00, 0x9FFF}, {0x3040, 0x30FF}, {0xAC00, 0xD7AF}},
         {"NotoSansCJK-Regular.ttc", "NotoSansCJKkr-Regular.otf", "malgun.ttf", "msgothic.ttc", "simsun.ttc"},
         "/system/fonts/NotoSansCJK-Regular.ttc"},
        {{{0x0900, 0x097F}},
         {"NotoSansDevanagari-VF.ttf", "NotoSansDevanagari-Regular.ttf", "mangal.ttf"},
         "/system/fonts/NotoSansDevanagari-VF.ttf"},
        {{{0x0980, 0x09FF}},
         {"NotoSansBengali-VF.ttf", "NotoSansBengali-Regular.ttf", "vrinda.ttf"},
         "/system/fonts/NotoSansBengali-VF.ttf"},
        {{{0x0A00, 0x0A7F}},
         {"NotoSansGurmukhi-VF.ttf", "NotoSansGurmukhi-Regular.ttf"},
         "/system/fonts/NotoSansGurmukhi-VF.ttf"},
        {{{0x0A80, 0x0AFF}},
         {"NotoSansGujarati-VF.ttf", "NotoSansGujarati-Regular.ttf"},
         "/system/fonts/NotoSansGujarati-VF.ttf"},
        {{{0x0B00, 0x0B7F}},
         {"NotoSansOriya-VF.ttf", "NotoSansOriya-Regular.ttf"},
         "/system/fonts/NotoSansOriya-VF.ttf"},
        {{{0x0B80, 0x0BFF}},
         {"NotoSansTamil-VF.ttf", "NotoSansTamil-Regular.ttf", "latha.ttf"},
         "/system/fonts/NotoSansTamil-VF.ttf"},
        {{{0x0C00, 0x0C7F}},
         {"NotoSansTelugu-VF.ttf", "NotoSansTelugu-Regular.ttf", "gautami.ttf"},
         "/system/fonts/NotoSansTelugu-VF.ttf"},
        {{{0x0C80, 0x0CFF}},
         {"NotoSansKannada-VF.ttf", "NotoSansKannada-Regular.ttf", "tunga.ttf"},
         "/system/fonts/NotoSansKannada-VF.ttf"},
        {{{0x0D00, 0x0D7F}},
         {"NotoSansMalayalam-VF.ttf", "NotoSansMalayalam-Regular.ttf", "kartika.ttf"},
         "/system/fonts/NotoSansMalayalam-VF.ttf"},
        {{{0x0D80, 0x0DFF}},
         {"NotoSansSinhala-VF.ttf", "NotoSansSinhala-Regular.ttf"},
         "/system/fonts/NotoSansSinhala-VF.ttf"},
        {{{0x0590, 0x05FF}}, {"NotoSansHebrew-Regular.ttf"}, "/system/fonts/NotoSansHebrew-Regular.ttf"},
        {{{0x0600, 0x06FF}, {0x0750, 0x077F}, {0x08A0, 0x08FF}, {0xFB50, 0xFDFF}, {0xFE70, 0xFEFF}},
         {"NotoNaskhArabic-Regular.ttf", "arial.ttf"},
         "/system/fonts/NotoNaskhArabic-Regular.ttf"},
        {{{0x1800, 0x18AF}}, {"NotoSansMongolian-Regular.ttf"}, "/system/fonts/NotoSansMongolian-Regular.ttf"},
    };
    return rows;
}

const QStringList kFontAssets = {QStringLiteral("Pyidaungsu-Regular.ttf"), QStringLiteral("Pyidaungsu-Bold.ttf"),
                                 QStringLiteral("NotoSansMyanmar-Regular.ttf"),
                                 QStringLiteral("NotoSansMyanmar-Bold.ttf")};

// Reads a whole file as UTF-8; throws when it cannot be read or is not UTF-8.
QString readUtf8File(const QString& path)
{
    if (path.isEmpty())
        throw std::runtime_error("No file name given.");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(("Cannot read " + path + ": " + file.errorString()).toStdString());
    const QByteArray bytes = file.readAll();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw std::runtime_error(("The file " + path + " is not valid UTF-8 text.").toStdString());
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

void writeFileOrThrow(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error(("Cannot write " + path + ": " + file.errorString()).toStdString());
}

// Removes the work folder when the merge leaves by any path.
struct WorkDirGuard {
    QString path;
    ~WorkDirGuard()
    {
        if (!path.isEmpty())
            QDir(path).removeRecursively();
    }
};

QString absolutePath(const QString& path)
{
    if (path.isEmpty() || QDir::isAbsolutePath(path))
        return path;
    return QFileInfo(path).absoluteFilePath();
}

} // namespace

// ============================================================ number texts

QString AppFFmpeg::_fixed(double value, int decimals)
{
    if (!std::isfinite(value))
        value = 0;
    return QString::number(value, 'f', decimals);
}

QString AppFFmpeg::_timeText(double seconds)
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

std::optional<QSizeF> AppFFmpeg::_normalizedVideoSize(std::optional<qint64> width, std::optional<qint64> height,
                                                      const QJsonObject& properties)
{
    if (!width || !height || *width < 1 || *height < 1)
        return std::nullopt;
    const int r = std::abs(_rotationFromStreamProperties(properties)) % 360;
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

int AppFFmpeg::_rotationFromStreamProperties(const QJsonObject& properties)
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

QCoro::Task<std::optional<QSizeF>> AppFFmpeg::getVideoSize(QString path)
{
    try {
        const QJsonObject info = co_await runner().probeMedia(path);
        const QJsonArray streams = info.value(QStringLiteral("streams")).toArray();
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
                co_return std::nullopt;
            if (const auto size = _normalizedVideoSize(w, h, stream))
                co_return size;
        }
    } catch (...) {
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<double>> AppFFmpeg::getDurationSeconds(QString path)
{
    try {
        const QJsonObject info = co_await runner().probeMedia(path);
        const QJsonValue format = info.value(QStringLiteral("format"));
        if (!format.isObject())
            co_return std::nullopt;
        const QJsonValue duration = format.toObject().value(QStringLiteral("duration"));
        QString text;
        if (duration.isString())
            text = duration.toString();
        else if (duration.isDouble())
            text = QString::number(duration.toDouble(), 'g', 17);
        else
            co_return std::nullopt;
        bool ok = false;
        const double seconds = text.trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(seconds))
            co_return std::nullopt;
        co_return seconds;
    } catch (...) {
    }
    co_return std::nullopt;
}

// ============================================================ ASS script

QString AppFFmpeg::_normalizeMyanmarUnicodeText(const QString& text)
{
    return exportNormalizeMyanmarUnicodeText(text);
}

std::optional<double> AppFFmpeg::_parseSrtTime(const QString& text)
{
    // Hours are optional: WebVTT timing lines may start at minutes.
    static const QRegularExpression re(QStringLiteral("(?:(\\d+):)?(\\d+):(\\d+)[,.](\\d+)"));
    const auto m = re.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    const double hours = m.captured(1).isEmpty() ? 0.0 : m.captured(1).toDouble();
    const double minutes = m.captured(2).toDouble();
    const double seconds = m.captured(3).toDouble();
    QString fraction = m.captured(4);
    fraction = fraction.leftJustified(3, QLatin1Char('0'), true);
    return hours * 3600 + minutes * 60 + seconds + fraction.toInt() / 1000.0;
}

QList<SrtEntry> AppFFmpeg::_readSrtEntries(const QString& path)
{
    const QString content = readUtf8File(path);
    static const QRegularExpression blockSplit(QStringLiteral("\\r?\\n\\s*\\r?\\n"));
    static const QRegularExpression lineSplit(QStringLiteral("\\r?\\n"));
    QList<SrtEntry> entries;
    for (const QString& block : content.split(blockSplit)) {
        QStringList lines;
        for (const QString& line : block.split(lineSplit)) {
            const QString t = line.trimmed();
            if (!t.isEmpty())
                lines.append(t);
        }
        if (lines.size() < 2)
            continue;
        qsizetype timing = -1;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (lines[i].contains(QStringLiteral("-->"))) {
                timing = i;
                break;
            }
        }
        if (timing < 0 || timing + 1 >= lines.size())
            continue;
        const QStringList parts = lines[timing].split(QStringLiteral("-->"));
        if (parts.size() != 2)
            continue;
        const auto start = _parseSrtTime(parts[0]);
        const auto end = _parseSrtTime(parts[1]);
        if (!start || !end || !(*start < *end))
            continue;
        const QString text = _normalizeMyanmarUnicodeText(lines.mid(timing + 1).join(QLatin1Char('\n')).trimmed());
        if (!text.isEmpty())
            entries.append({*start, *end, text});
    }
    return entries;
}

QString AppFFmpeg::_assTime(double seconds)
{
    qint64 cs = roundAway(seconds * 100);
    cs = std::clamp<qint64>(cs, 0, qint64(1) << 31);
    const qint64 h = cs / 360000;
    const qint64 m = cs / 6000 - h * 60;
    const qint64 s = cs / 100 - (cs / 6000) * 60;
    const qint64 c = cs - (cs / 100) * 100;
    return QStringLiteral("%1:%2:%3.%4")
        .arg(h)
        .arg(m, 2, 10, QLatin1Char('0'))
        .arg(s, 2, 10, QLatin1Char('0'))
        .arg(c, 2, 10, QLatin1Char('0'));
}

QString AppFFmpeg::_assEscape(const QString& text)
{
    QString t = text;
    t.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    t.replace(QLatin1Char('{'), QStringLiteral("\\{"));
    t.replace(QLatin1Char('}'), QStringLiteral("\\}"));
    static const QRegularExpression lineSplit(QStringLiteral("\\r?\\n"));
    QStringList lines = t.split(lineSplit);
    for (QString& line : lines)
        line = line.trimmed();
    return lines.join(QStringLiteral("\\N"));
}

QString AppFFmpeg::_assColor(quint32 argb, double alpha)
{
    const double a = clampd(alpha, 0, 1);
    const double alphaByte = double((argb >> 24) & 0xFF);
    const qint64 A = std::clamp<qint64>(255 - roundAway(alphaByte / 255.0 * a * 255.0), 0, 255);
    return QStringLiteral("&H%1%2%3%4")
        .arg(A, 2, 16, QLatin1Char('0'))
        .arg(argb & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((argb >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((argb >> 16) & 0xFF, 2, 16, QLatin1Char('0'));
}

bool AppFFmpeg::_subtitleFileHasRenderableText(const QString& path)
{
    try {
        const QString content = readUtf8File(path);
        if (content.trimmed().isEmpty())
            return false;
        if (path.toLower().endsWith(QStringLiteral(".ass"))) {
            static const QRegularExpression dialogue(QStringLiteral("^Dialogue:"),
                                                     QRegularExpression::MultilineOption);
            return dialogue.match(content).hasMatch();
        }
        return content.contains(QStringLiteral("-->"));
    } catch (...) {
        return false;
    }
}

QCoro::Task<QString> AppFFmpeg::_prepareBurnSubtitleFile(quint32 backgroundColor, QString fontFamily,
                                                         QString subtitlePath, quint32 textColor, QString workDir,
                                                         double backgroundOpacity, double fontSize,
                                                         double subtitleX, double subtitleY)
{
    if (subtitlePath.toLower().endsWith(QStringLiteral(".ass")))
        co_return subtitlePath;
    const QList<SrtEntry> entries = _readSrtEntries(subtitlePath);
    if (entries.isEmpty())
        co_return subtitlePath;

    _activeFontFamily = fontFamily;
    co_await _ensureBundledFonts(workDir);

    const QString scriptPath = workDir + QStringLiteral("/burn_sub.ass");
    const double size = clampd(fontSize, 6, 240);
    const qint64 outline = std::clamp<qint64>(roundAway(size * 0.3), 2, 28);
    const qint64 marginV = std::clamp<qint64>(roundAway((0.82 - clampd(subtitleY, 0, 1)) * 260 + 36), 8, 260);

    QString allText;
    for (const SrtEntry& e : entries)
        allText += e.text;
    const QString family = _fontFamilyForText(allText);
    const QString primary = _assColor(textColor);
    const QString back = _assColor(backgroundColor, backgroundOpacity);

    QString script;
    script += QStringLiteral("[Script Info]\n"
                             "ScriptType: v4.00+\n"
                             "PlayResX: 360\n"
                             "PlayResY: 360\n"
                             "WrapStyle: 0\n"
                             "ScaledBorderAndShadow: yes\n"
                             "\n"
                             "[V4+ Styles]\n"
                             "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, "
                             "BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, "
                             "BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n");
    script += QStringLiteral("Style: Default,") + family + QLatin1Char(',') + _fixed(size, 2) + QLatin1Char(',')
        + primary + QStringLiteral(",&H000000FF,") + back + QLatin1Char(',') + back
        + QStringLiteral(",1,0,0,0,100,100,0,0,3,") + QString::number(outline) + QStringLiteral(",0,5,24,24,")
        + QString::number(marginV) + QStringLiteral(",1\n");
    script += QStringLiteral("\n[Events]\n"
                             "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n");
    const qint64 x = roundAway(clampd(subtitleX, 0, 1) * 360);
    const qint64 y = roundAway(clampd(subtitleY, 0, 1) * 360);
    for (const SrtEntry& e : entries) {
        script += QStringLiteral("Dialogue: 0,") + _assTime(e.start) + QLatin1Char(',') + _assTime(e.end)
            + QStringLiteral(",Default,,0,0,0,,{\\an5\\pos(%1,%2)\\fn").arg(x).arg(y)
            + _assEscape(_fontFamilyForText(e.text)) + QLatin1Char('}') + _assEscape(e.text) + QLatin1Char('\n');
    }
    writeFileOrThrow(scriptPath, script.toUtf8());
    co_return scriptPath;
}

// ============================================================ burn-in fonts

bool AppFFmpeg::_containsRange(const QString& text, char32_t first, char32_t last)
{
    for (const char32_t cp : text.toUcs4()) {
        if (cp >= first && cp <= last)
            return true;
    }
    return false;
}

QStringList AppFFmpeg::_systemFontDirectories()
{
    const QString home = QDir::homePath();
    return {QStringLiteral("/usr/share/fonts"), QStringLiteral("/usr/local/share/fonts"),
            home + QStringLiteral("/.local/share/fonts"), home + QStringLiteral("/.fonts")};
}

std::optional<QString> AppFFmpeg::_firstExistingFont(const QStringList& names)
{
    for (const QString& dir : _systemFontDirectories()) {
        const auto& files = fontFilesIn(dir);
        for (const QString& name : names) {
            const auto it = files.constFind(name);
            if (it != files.constEnd() && QFileInfo(*it).isFile())
                return *it;
        }
    }
    return std::nullopt;
}

QString AppFFmpeg::_fontForText(const QString& text)
{
    const bool myanmar = _containsRange(text, 0x1000, 0x109F) || _containsRange(text, 0xAA60, 0xAA7F)
        || _containsRange(text, 0xA9E0, 0xA9FF);
    if (myanmar) {
        QStringList candidates;
        const QString family = _activeFontFamily.value_or(QString());
        if (_activeFontFamily && family == QLatin1String("NotoSansMyanmar")) {
            if (_fontAssetsDir) {
                const QString copied = *_fontAssetsDir + QStringLiteral("/NotoSansMyanmar-Bold.ttf");
                if (fileExists(copied))
                    return copied;
            }
            candidates = {"NotoSansMyanmar-Bold.ttf", "NotoSansMyanmar-Regular.ttf", "NotoSansMyanmarUI-Regular.ttf",
                          "mmrtext.ttf"};
        } else {
            if ((!_activeFontFamily || family == QLatin1String("Pyidaungsu")) && _fontAssetsDir) {
                const QString copied = *_fontAssetsDir + QStringLiteral("/Pyidaungsu-Bold.ttf");
                if (fileExists(copied))
                    return copied;
            }
            candidates = {"Pyidaungsu-Bold.ttf",           "Pyidaungsu-2.3_Bold.ttf",    "NotoSansMyanmar-Regular.otf",
                          "NotoSansMyanmar-Regular.ttf",   "NotoSansMyanmarUI-Regular.ttf", "Pyidaungsu-Regular.ttf",
                          "Pyidaungsu-2.3_Regular.ttf",    "MyanmarSangamMN.ttf",        "mmrtext.ttf"};
        }
        return _firstExistingFont(candidates).value_or(QStringLiteral("/system/fonts/NotoSansMyanmar-Regular.otf"));
    }
    for (const ScriptRow& row : scriptRows()) {
        for (const auto& [first, last] : row.ranges) {
            if (_containsRange(text, first, last))
                return _firstExistingFont(row.candidates).value_or(row.fallback);
        }
    }
    return _firstExistingFont({"Roboto-Regular.ttf", "arial.ttf", "segoeui.ttf", "DejaVuSans.ttf",
                               "NotoSans-Regular.ttf"})
        .value_or(QStringLiteral("/system/fonts/Roboto-Regular.ttf"));
}

QString AppFFmpeg::_fontFamilyForText(const QString& text)
{
    const QString path = _fontForText(text);
    const QString segment = path.split(QRegularExpression(QStringLiteral("[/\\\\]"))).last();
    static const QList<QPair<QString, QString>> prefixes = {
        {"Pyidaungsu", "Pyidaungsu"},
        {"NotoSansMyanmar", "Noto Sans Myanmar"},
        {"NotoSansThai", "Noto Sans Thai"},
        {"NotoSansLao", "Noto Sans Lao"},
        {"NotoSansKhmer", "Noto Sans Khmer"},
        {"NotoSansCJK", "Noto Sans CJK"},
        {"NotoSansDevanagari", "Noto Sans Devanagari"},
        {"NotoSansBengali", "Noto Sans Bengali"},
        {"NotoSansGurmukhi", "Noto Sans Gurmukhi"},
        {"NotoSansGujarati", "Noto Sans Gujarati"},
        {"NotoSansOriya", "Noto Sans Oriya"},
        {"NotoSansTamil", "Noto Sans Tamil"},
        {"NotoSansTelugu", "Noto Sans Telugu"},
        {"NotoSansKannada", "Noto Sans Kannada"},
        {"NotoSansMalayalam", "Noto Sans Malayalam"},
        {"NotoSansSinhala", "Noto Sans Sinhala"},
        {"NotoSansHebrew", "Noto Sans Hebrew"},
        {"NotoNaskhArabic", "Noto Naskh Arabic"},
        {"NotoSansMongolian", "Noto Sans Mongolian"},
    };
    for (const auto& [prefix, family] : prefixes) {
        if (segment.startsWith(prefix))
            return family;
    }
    const QString lower = segment.toLower();
    if (lower.startsWith(QStringLiteral("mmrtext")))
        return QStringLiteral("Myanmar Text");
    if (lower == QLatin1String("segoeui.ttf"))
        return QStringLiteral("Segoe UI");
    if (lower == QLatin1String("arial.ttf"))
        return QStringLiteral("Arial");
    if (lower.startsWith(QStringLiteral("dejavusans")))
        return QStringLiteral("DejaVu Sans");
    return QStringLiteral("Roboto");
}

QCoro::Task<void> AppFFmpeg::_ensureBundledFonts(QString workDir)
{
    try {
        for (const QString& name : kFontAssets) {
            const QString target = workDir + QLatin1Char('/') + name;
            if (QFileInfo::exists(target))
                continue;
            const QByteArray bytes = Services::assets().load(QStringLiteral("assets/fonts/") + name);
            writeFileOrThrow(target, bytes);
        }
        _fontAssetsDir = workDir;
    } catch (...) {
    }
    co_return;
}

QString AppFFmpeg::_bestFontsDir()
{
    if (_fontAssetsDir && dirExists(*_fontAssetsDir))
        return *_fontAssetsDir;
    for (const QString& dir : _systemFontDirectories()) {
        if (dirExists(dir))
            return dir;
    }
    return QStringLiteral(".");
}

// ============================================================ filter graphs

QString AppFFmpeg::_ffmpegColor(quint32 argb, double alpha)
{
    return QStringLiteral("0x%1@%2").arg(argb & 0xFFFFFF, 6, 16, QLatin1Char('0')).arg(_fixed(clampd(alpha, 0, 1), 2));
}

QString AppFFmpeg::_drawTextEscape(const QString& text)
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

QString AppFFmpeg::_filterPathEscape(const QString& path)
{
    return filterValue(path);
}

QString AppFFmpeg::_subtitleFilter(const QString& subtitlePath)
{
    // An ASS script goes through the "ass" filter with complex shaping: the
    // "subtitles" filter of FFmpeg 5.1 lays text out without shaping, which
    // scrambles Myanmar (medials and vowel signs in the wrong places).
    if (subtitlePath.toLower().endsWith(QStringLiteral(".ass")))
        return QStringLiteral("ass=filename=") + _filterPathEscape(subtitlePath) + QStringLiteral(":fontsdir=")
            + _filterPathEscape(_bestFontsDir()) + QStringLiteral(":shaping=complex");
    return QStringLiteral("subtitles=filename=") + _filterPathEscape(subtitlePath) + QStringLiteral(":fontsdir=")
        + _filterPathEscape(_bestFontsDir());
}

QString AppFFmpeg::_watermarkFilter(const QString& text, double x, double y, double scale)
{
    const QString t = _normalizeMyanmarUnicodeText(text);
    const double s = clampd(scale, 0.35, 4);
    const QString expression = QStringLiteral("max(6\\,min(240\\,h/360*18*%1))").arg(_fixed(s, 4));
    const qint64 b = std::clamp<qint64>(roundAway(s * 4), 1, 12);
    const QString X = _fixed(clampd(x, 0, 1), 4);
    const QString Y = _fixed(clampd(y, 0, 1), 4);
    return QStringLiteral("drawtext=fontfile=") + _filterPathEscape(_fontForText(t)) + QStringLiteral(":text=")
        + _drawTextEscape(t) + QStringLiteral(":fontsize='") + expression
        + QStringLiteral("':fontcolor=white@0.75:box=1:boxcolor=black@0.25:boxborderw=%1"
                         ":x=max(%1\\,min(w-text_w-%1\\,w*%2-text_w/2)):y=max(%1\\,min(h-text_h-%1\\,h*%3-text_h/2))")
              .arg(b)
              .arg(X, Y);
}

QString AppFFmpeg::_subtitleDrawTextFilter(const QString& text, quint32 backgroundColor, quint32 textColor,
                                           double start, double end, double backgroundOpacity, double fontSize,
                                           double x, double y)
{
    const QString t = _normalizeMyanmarUnicodeText(text);
    const QString expression = QStringLiteral("max(6\\,min(720\\,h/360*%1))").arg(_fixed(clampd(fontSize, 6, 240), 4));
    const qint64 b = std::clamp<qint64>(roundAway(fontSize * 0.32), 2, 32);
    const QString X = _fixed(clampd(x, 0, 1), 4);
    const QString Y = _fixed(clampd(y, 0, 1), 4);
    return QStringLiteral("drawtext=fontfile=") + _filterPathEscape(_fontForText(t)) + QStringLiteral(":text=")
        + _drawTextEscape(t) + QStringLiteral(":enable='between(t\\,%1\\,%2)'").arg(_timeText(start), _timeText(end))
        + QStringLiteral(":x=max(0\\,min(w-text_w\\,w*%1-text_w/2)):y=max(0\\,min(h-text_h\\,h*%2-text_h/2))")
              .arg(X, Y)
        + QStringLiteral(":fontsize='") + expression + QStringLiteral("':fontcolor=") + _ffmpegColor(textColor)
        + QStringLiteral(":box=1:boxcolor=") + _ffmpegColor(backgroundColor, backgroundOpacity)
        + QStringLiteral(":boxborderw=") + QString::number(b);
}

std::optional<QString> AppFFmpeg::_drawTextSubtitleFilter(const QString& subtitlePath, const AppSubtitleStyle& style)
{
    try {
        QStringList filters;
        for (const SrtEntry& e : _readSrtEntries(subtitlePath)) {
            filters.append(_subtitleDrawTextFilter(e.text, style.backgroundColor, style.textColor, e.start, e.end,
                                                   style.backgroundOpacity, style.fontSize, style.subtitleX,
                                                   style.subtitleY));
        }
        if (filters.isEmpty())
            return std::nullopt;
        return filters.join(QLatin1Char(','));
    } catch (...) {
        return std::nullopt;
    }
}

QList<AppSubtitleOverlay> AppFFmpeg::_validImageOverlays(const std::optional<QList<AppSubtitleOverlay>>& overlays)
{
    QList<AppSubtitleOverlay> valid;
    if (!overlays)
        return valid;
    for (const AppSubtitleOverlay& o : *overlays) {
        const QString path = o.imagePath.trimmed();
        if (!path.isEmpty() && fileExists(path) && o.end > o.start)
            valid.append(o);
    }
    return valid;
}

QStringList AppFFmpeg::_burnSubtitleArguments(const AppOverlayDecorations& decorations, QString outputPath,
                                              const QList<AppSubtitleOverlay>& imageOverlays, QString subtitlePath,
                                              QString videoPath, std::optional<QString> overrideVideoFilter)
{
    const bool logo = hasLogo(decorations);
    const bool wmImage = hasWatermarkImage(decorations);
    const bool wmText = hasWatermarkText(decorations);
    const QList<AppSubtitleOverlay> overlays = _validImageOverlays(imageOverlays);
    if (!overlays.isEmpty() && !overrideVideoFilter)
        return _imageOverlayArguments(decorations, outputPath, overlays, videoPath);

    QStringList filters;
    if (overrideVideoFilter)
        filters.append(*overrideVideoFilter);
    else if (_subtitleFileHasRenderableText(subtitlePath))
        filters.append(_subtitleFilter(subtitlePath));
    if (wmText)
        filters.append(_watermarkFilter(decorations.watermarkText->trimmed(), decorations.watermarkX,
                                        decorations.watermarkY, decorations.watermarkScale));

    QStringList args = {QStringLiteral("-y"), QStringLiteral("-i"), videoPath};
    int nextInput = 1;
    int wmInput = -1;
    int logoInput = -1;
    if (wmImage) {
        args << QStringLiteral("-i") << decorations.watermarkImagePath->trimmed();
        wmInput = nextInput++;
    }
    if (logo) {
        args << QStringLiteral("-i") << decorations.logoPath->trimmed();
        logoInput = nextInput++;
    }
    if (logo || wmImage) {
        QString graph = QStringLiteral("[0:v]")
            + (filters.isEmpty() ? QStringLiteral("format=rgba") : filters.join(QLatin1Char(',')))
            + QStringLiteral("[base];");
        QString last = QStringLiteral("[base]");
        if (wmImage) {
            const QString label = logo ? QStringLiteral("[wm]") : QStringLiteral("[v]");
            graph += watermarkImageChain(wmInput, last, label, decorations);
            last = label;
            if (logo)
                graph += QLatin1Char(';');
        }
        if (logo)
            graph += logoChain(logoInput, last, decorations);
        args << QStringLiteral("-filter_complex") << graph << QStringLiteral("-map") << QStringLiteral("[v]")
             << QStringLiteral("-map") << QStringLiteral("0:a?");
    } else if (!filters.isEmpty()) {
        args << QStringLiteral("-vf") << filters.join(QLatin1Char(','));
    }
    args << encodingTail(outputPath);
    return args;
}

QStringList AppFFmpeg::_imageOverlayArguments(const AppOverlayDecorations& decorations, QString outputPath,
                                              const QList<AppSubtitleOverlay>& overlays, QString inputPath)
{
    const bool logo = hasLogo(decorations);
    const bool wmImage = hasWatermarkImage(decorations);
    const bool wmText = hasWatermarkText(decorations);
    const bool watermark = wmImage || wmText;
    const int n = int(overlays.size());

    QStringList args = {QStringLiteral("-y"), QStringLiteral("-i"), inputPath};
    for (const AppSubtitleOverlay& o : overlays)
        args << QStringLiteral("-i") << o.imagePath.trimmed();
    int nextInput = n + 1;
    const int wmInput = wmImage ? nextInput++ : -1;
    if (wmImage)
        args << QStringLiteral("-i") << decorations.watermarkImagePath->trimmed();
    const int logoInput = logo ? nextInput++ : -1;
    if (logo)
        args << QStringLiteral("-i") << decorations.logoPath->trimmed();

    auto coordinate = [](double v) { return _fixed(std::isfinite(v) && v > 0 ? v : 0.0, 2); };

    QString graph = QStringLiteral("[0:v]format=rgba[base0];");
    QString last = QStringLiteral("[base0]");
    for (int i = 0; i < n; ++i) {
        const AppSubtitleOverlay& o = overlays[i];
        const bool lastOne = i == n - 1;
        const QString label = (lastOne && !watermark && !logo) ? QStringLiteral("[v]") : QStringLiteral("[s%1]").arg(i);
        graph += QStringLiteral("[%1:v]format=rgba[o%2];").arg(i + 1).arg(i);
        graph += last + QStringLiteral("[o%1]overlay=x=max(0\\,min(main_w-overlay_w\\,%2)):y=max(0\\,min(main_h-overlay_h\\,%3))")
                            .arg(i)
                            .arg(coordinate(o.x), coordinate(o.y));
        graph += QStringLiteral(":enable='between(t\\,%1\\,%2)'").arg(_timeText(o.start), _timeText(o.end)) + label;
        if (!(lastOne && !watermark && !logo))
            graph += QLatin1Char(';');
        last = label;
    }
    if (wmText) {
        const QString label = logo ? QStringLiteral("[wm]") : QStringLiteral("[v]");
        graph += last
            + _watermarkFilter(decorations.watermarkText->trimmed(), decorations.watermarkX, decorations.watermarkY,
                               decorations.watermarkScale)
            + label;
        last = label;
    } else if (wmImage) {
        const QString label = logo ? QStringLiteral("[wm]") : QStringLiteral("[v]");
        graph += watermarkImageChain(wmInput, last, label, decorations);
        last = label;
    }
    if (logo) {
        if (watermark)
            graph += QLatin1Char(';');
        graph += logoChain(logoInput, last, decorations);
    }
    args << QStringLiteral("-filter_complex") << graph << QStringLiteral("-map") << QStringLiteral("[v]")
         << QStringLiteral("-map") << QStringLiteral("0:a?");
    args << encodingTail(outputPath);
    return args;
}

QList<QStringList> AppFFmpeg::_burnSubtitleAttempts(const AppOverlayDecorations& decorations, QString outputPath,
                                                    const AppSubtitleStyle& style,
                                                    const QList<AppSubtitleOverlay>& imageOverlays,
                                                    QString subtitlePath, QString videoPath)
{
    QList<QStringList> attempts;
    const qsizetype n = _validImageOverlays(imageOverlays).size();
    attempts.append(_burnSubtitleArguments(decorations, outputPath, imageOverlays, subtitlePath, videoPath));
    if (n == 0) {
        const auto d = _drawTextSubtitleFilter(subtitlePath, style);
        if (d && d->size() < 28000)
            attempts.append(_burnSubtitleArguments(decorations, outputPath, imageOverlays, subtitlePath, videoPath, d));
    } else {
        attempts.append(_burnSubtitleArguments(decorations, outputPath, {}, subtitlePath, videoPath));
    }
    return attempts;
}

// ============================================================ merge driver

QList<QList<AppSubtitleOverlay>> AppFFmpeg::_imageOverlayBatches(const QList<AppSubtitleOverlay>& overlays)
{
    QList<QList<AppSubtitleOverlay>> batches;
    for (qsizetype i = 0; i < overlays.size(); i += 200)
        batches.append(overlays.mid(i, 200));
    return batches;
}

QString AppFFmpeg::_summarizeLog(const QString& log)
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

QString AppFFmpeg::_extensionOr(const QString& path, const QString& fallback)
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

QCoro::Task<QString> AppFFmpeg::_mediaExtensionOr(QString path)
{
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray head = file.read(16);
        if (head.size() >= 8 && head.startsWith(QByteArray::fromHex("89504E47")))
            co_return QStringLiteral(".png");
        if (head.size() >= 12 && head.mid(0, 4) == "RIFF" && head.mid(8, 4) == "WEBP")
            co_return QStringLiteral(".webp");
        if (head.size() >= 3 && head.startsWith(QByteArray::fromHex("FFD8FF")))
            co_return QStringLiteral(".jpg");
    }
    co_return _extensionOr(path, QStringLiteral(".png"));
}

QCoro::Task<QString> AppFFmpeg::_createSafeWorkDir()
{
    const QString base = Services::folders().temporary();
    qint64 stamp = std::chrono::duration_cast<std::chrono::microseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
    for (int attempt = 0; attempt < 1000; ++attempt, ++stamp) {
        const QString path = base + QStringLiteral("/velmar_ffmpeg_") + QString::number(stamp);
        if (QDir().mkdir(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            co_return path;
    }
    throw std::runtime_error(("Cannot create a work folder in " + base).toStdString());
}

QCoro::Task<void> AppFFmpeg::_cleanupWorkDir(QString workDir)
{
    if (!workDir.isEmpty() && QFileInfo(workDir).isDir())
        QDir(workDir).removeRecursively();
    co_return;
}

QCoro::Task<void> AppFFmpeg::_deleteStaleOutput(QString path)
{
    if (!path.isEmpty() && QFileInfo(path).isFile())
        QFile::remove(path);
    co_return;
}

QCoro::Task<SafeMergeInputs> AppFFmpeg::_prepareSafeInputs(std::optional<QString> logoPath, QString srtPath,
                                                           QString videoPath, QString workDir)
{
    SafeMergeInputs inputs;
    inputs.videoPath = videoPath;
    inputs.subtitleCopy = workDir + QStringLiteral("/sub") + _extensionOr(srtPath, QStringLiteral(".srt"));
    if (!QFile::copy(srtPath, inputs.subtitleCopy))
        throw std::runtime_error(("Cannot copy the subtitle file " + srtPath).toStdString());
    if (logoPath) {
        const QString trimmed = logoPath->trimmed();
        if (!trimmed.isEmpty() && QFileInfo::exists(trimmed)) {
            const QString copy = workDir + QStringLiteral("/logo") + co_await _mediaExtensionOr(trimmed);
            if (!QFile::copy(trimmed, copy))
                throw std::runtime_error(("Cannot copy the logo " + trimmed).toStdString());
            inputs.logoCopy = copy;
        }
    }
    co_return inputs;
}

QCoro::Task<bool> AppFFmpeg::_hasUsableOutput(QString path, std::optional<double> expected)
{
    try {
        const QFileInfo info(path);
        if (!info.isFile() || info.size() < 1024)
            co_return false;
        if (!expected || !(*expected > 0))
            co_return true;
        const auto actual = co_await getDurationSeconds(path);
        if (!actual)
            co_return true;
        if (!(*actual > 0))
            co_return false;
        if (*expected >= 2)
            co_return *actual >= *expected * 0.85;
        co_return *actual > 0.5;
    } catch (...) {
        co_return false;
    }
}

namespace {

MergeProgressCallback progressSink(const AppMergeRequest& r)
{
    if (r.onProgress)
        return r.onProgress;
    return [](double, const QString&) {};
}

double runFraction(const FfmpegStatistics& s, const std::optional<double>& duration)
{
    if (duration && *duration > 0)
        return s.timeMs / (*duration * 1000.0);
    return 0;
}

QString percentText(double p)
{
    return QString::number(clampd(p * 100, 0, 99), 'f', 0) + QLatin1Char('%');
}

// The attempts of one merge, inside its work folder.
QCoro::Task<AppFFmpegResult> mergeInWorkDir(AppMergeRequest r, QString workDir)
{
    const MergeProgressCallback progress = progressSink(r);
    QString lastLog;
    const SafeMergeInputs inputs =
        co_await AppFFmpeg::_prepareSafeInputs(r.decorations.logoPath, r.srtPath, r.videoPath, workDir);
    const QString subtitleFile = co_await AppFFmpeg::_prepareBurnSubtitleFile(
        r.style.backgroundColor, r.fontFamily, inputs.subtitleCopy, r.style.textColor, workDir,
        r.style.backgroundOpacity, r.style.fontSize, r.style.subtitleX, r.style.subtitleY);

    AppOverlayDecorations decorations = r.decorations;
    decorations.logoPath = inputs.logoCopy;

    const QList<AppSubtitleOverlay> valid = AppFFmpeg::_validImageOverlays(r.imageOverlays);
    if (valid.size() > 600) {
        AppMergeRequest batched = r;
        batched.videoPath = inputs.videoPath;
        batched.decorations = decorations;
        co_return co_await AppFFmpeg::_runBatchedImageOverlayMergeWithKit(batched, valid, workDir);
    }

    const QList<QStringList> attempts = AppFFmpeg::_burnSubtitleAttempts(
        decorations, r.outputPath, r.style, r.imageOverlays, subtitleFile, inputs.videoPath);
    for (qsizetype i = 0; i < attempts.size(); ++i) {
        co_await AppFFmpeg::_deleteStaleOutput(r.outputPath);
        if (i == 0)
            progress(0.05, QStringLiteral("Burning subtitles into video..."));
        else
            progress(0.08, QStringLiteral("Retrying compatible merge mode..."));
        bool completed = false;
        const FfmpegSessionResult run = co_await runner().executeAsync(
            attempts[i], [&lastLog](const QString& line) { lastLog = line; },
            [&](const FfmpegStatistics& s) {
                if (completed)
                    return;
                const double p = runFraction(s, r.durationSeconds);
                progress(clampd(clampd(p, 0, 1) * 0.93 + 0.05, 0, 0.98), QStringLiteral("Merging... ") + percentText(p));
            },
            [&completed](const FfmpegSessionResult&) { completed = true; });
        if (run.returnCode == 0 && co_await AppFFmpeg::_hasUsableOutput(r.outputPath, r.durationSeconds)) {
            progress(1.0, QStringLiteral("Merge complete."));
            co_return AppFFmpegResult{true, r.outputPath};
        }
        if (!run.allLogs.isEmpty())
            lastLog = run.allLogs;
    }
    co_await AppFFmpeg::_cleanupWorkDir(workDir);
    if (co_await AppFFmpeg::_hasUsableOutput(r.outputPath, r.durationSeconds)) {
        progress(1.0, QStringLiteral("Merge complete."));
        co_return AppFFmpegResult{true, r.outputPath};
    }
    co_return AppFFmpegResult{false, AppFFmpeg::_summarizeLog(lastLog)};
}

} // namespace

QCoro::Task<AppFFmpegResult> AppFFmpeg::_runBatchedImageOverlayMergeWithKit(AppMergeRequest request,
                                                                           QList<AppSubtitleOverlay> overlays,
                                                                           QString workDir)
{
    const MergeProgressCallback progress = progressSink(request);
    const QList<QList<AppSubtitleOverlay>> batches = _imageOverlayBatches(overlays);
    const int n = int(batches.size());
    QString lastLog;
    QString input = request.videoPath;
    for (int t = 0; t < n; ++t) {
        const bool lastBatch = t == n - 1;
        const QString output = lastBatch
            ? request.outputPath
            : workDir + QStringLiteral("/overlay_stage_%1.mp4").arg(t, 3, 10, QLatin1Char('0'));
        co_await _deleteStaleOutput(output);
        const double base = double(t) / n * 0.9 + 0.05;
        const double span = 0.9 / n;
        progress(clampd(base, 0, 0.98), QStringLiteral("Burning subtitle batch %1/%2...").arg(t + 1).arg(n));

        AppOverlayDecorations decorations = request.decorations;
        if (!lastBatch) {
            decorations.logoPath.reset();
            decorations.watermarkText.reset();
            decorations.watermarkImagePath.reset();
        }
        const QStringList args = _imageOverlayArguments(decorations, output, batches[t], input);
        bool completed = false;
        const FfmpegSessionResult run = co_await runner().executeAsync(
            args, [&lastLog](const QString& line) { lastLog = line; },
            [&](const FfmpegStatistics& s) {
                if (completed)
                    return;
                const double p = runFraction(s, request.durationSeconds);
                progress(clampd(base + clampd(p, 0, 1) * span, 0, 0.98),
                         QStringLiteral("Merging batch %1/%2...").arg(t + 1).arg(n));
            },
            [&completed](const FfmpegSessionResult&) { completed = true; });
        if (run.returnCode != 0 || !co_await _hasUsableOutput(output, request.durationSeconds))
            co_return AppFFmpegResult{false, _summarizeLog(run.allLogs.isEmpty() ? lastLog : run.allLogs)};
        input = output;
    }
    progress(1.0, QStringLiteral("Merge complete."));
    co_return AppFFmpegResult{true, request.outputPath};
}

QCoro::Task<AppFFmpegResult> AppFFmpeg::mergeVideo(AppMergeRequest request)
{
    const MergeProgressCallback progress = progressSink(request);
    request.videoPath = absolutePath(request.videoPath);
    request.outputPath = absolutePath(request.outputPath);
    progress(0.02, QStringLiteral("Preparing merge..."));
    co_await _deleteStaleOutput(request.outputPath);

    _activeFontFamily = request.fontFamily;
    _activeExportCrf = std::clamp(request.crf, 12, 40);
    _activeExportPreset = request.preset.trimmed().isEmpty() ? QStringLiteral("ultrafast") : request.preset.trimmed();
    _activeAudioBitrate =
        request.audioBitrate.trimmed().isEmpty() ? QStringLiteral("192k") : request.audioBitrate.trimmed();

    const QString workDir = co_await _createSafeWorkDir();
    WorkDirGuard guard{workDir};
    std::optional<QString> unavailable;
    try {
        AppFFmpegResult result = co_await mergeInWorkDir(request, workDir);
        co_await _cleanupWorkDir(workDir);
        co_return result;
    } catch (const FfmpegUnavailable& e) {
        unavailable = QString::fromUtf8(e.what());
    }
    co_await _cleanupWorkDir(workDir);
    co_return AppFFmpegResult{false, QStringLiteral("FFmpeg plugin was not registered. ")
                                         + QStringLiteral("Please run a clean rebuild and reinstall the app. ")
                                         + *unavailable};
}
