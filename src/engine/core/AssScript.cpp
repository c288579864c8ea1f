#include "engine/core/AssScript.h"

#include "document/core/MyanmarText.h"
#include "engine/core/AppFFmpeg.h"

#include <algorithm>
#include <cmath>

namespace {

qint64 roundAway(double v)
{
    if (!std::isfinite(v))
        return 0;
    return qint64(std::llround(std::clamp(v, -9.0e18, 9.0e18)));
}

double seconds(Duration d)
{
    return double(d.count()) / 1.0e6;
}

bool usable(const SubtitleItem& cue)
{
    return cue.end > cue.start && cue.end.count() > 0 && !cue.translated.trimmed().isEmpty();
}

bool isLineBreak(char32_t c)
{
    return c == U'\n' || c == U'\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isControl(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

} // namespace

QString AssScript::assTime(double secondsValue)
{
    qint64 cs = roundAway(secondsValue * 100);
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

QString AssScript::assText(const QString& text)
{
    // libass reads "\{" and "\}" as literal braces; a backslash is kept from
    // joining the next character into an escape (\N, \n, \h) by a word joiner.
    QStringList lines;
    QString line;
    bool pendingCr = false;
    for (const char32_t c : text.toUcs4()) {
        if (isLineBreak(c)) {
            if (c == U'\n' && pendingCr) {
                pendingCr = false;
                continue;
            }
            pendingCr = c == U'\r';
            lines.append(line.trimmed());
            line.clear();
            continue;
        }
        pendingCr = false;
        if (c == U'\t')
            line += QLatin1Char(' ');
        if (isControl(c))
            continue;
        if (c == U'{' || c == U'}') {
            line += QLatin1Char('\\') + QChar(c);
        } else if (c == U'\\') {
            line += QStringLiteral("\\\u2060");
        } else {
            line += QString::fromUcs4(&c, 1);
        }
    }
    lines.append(line.trimmed());
    return lines.join(QStringLiteral("\\N"));
}

QString AssScript::assColor(quint32 argb, double alpha)
{
    const double a = AppFFmpeg::clampedValue(alpha, 0, 1);
    const double alphaByte = double((argb >> 24) & 0xFF);
    const qint64 A = std::clamp<qint64>(255 - roundAway(alphaByte / 255.0 * a * 255.0), 0, 255);
    return QStringLiteral("&H%1%2%3%4")
        .arg(A, 2, 16, QLatin1Char('0'))
        .arg(argb & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((argb >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((argb >> 16) & 0xFF, 2, 16, QLatin1Char('0'));
}

qsizetype AssScript::usableCueCount(const SubtitleList& cues)
{
    return std::count_if(cues.begin(), cues.end(), usable);
}

std::optional<double> AssScript::firstShown(const SubtitleList& cues)
{
    std::optional<double> first;
    for (const SubtitleItem& cue : cues) {
        if (usable(cue))
            first = std::min(first.value_or(seconds(cue.start)), seconds(cue.start));
    }
    return first;
}

QString AssScript::build(const SubtitleList& cues, const AppSubtitleStyle& style, const BurnFonts& fonts)
{
    const double size = AppFFmpeg::clampedValue(style.fontSize, 6, 240);
    const qint64 outline = std::clamp<qint64>(roundAway(size * 0.3), 2, 28);
    const qint64 marginV = std::clamp<qint64>(roundAway((0.82 - AppFFmpeg::clampedValue(style.subtitleY, 0, 1)) * 260 + 36), 8, 260);
    QString allText;
    for (const SubtitleItem& cue : cues)
        allText += cue.translated;
    const QString family = assText(fonts.fontFamilyForText(allText)).remove(QLatin1Char(','));
    const QString back = assColor(style.backgroundColor, style.backgroundOpacity);

    QString script = QStringLiteral(
        "[Script Info]\n"
        "ScriptType: v4.00+\n"
        "PlayResX: 360\n"
        "PlayResY: 360\n"
        "WrapStyle: 0\n"
        "ScaledBorderAndShadow: yes\n"
        "\n"
        "[V4+ Styles]\n"
        "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, "
        "Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, "
        "MarginR, MarginV, Encoding\n");
    script += QStringLiteral("Style: Default,") + family + QLatin1Char(',') + QString::number(size, 'f', 2)
        + QLatin1Char(',') + assColor(style.textColor) + QStringLiteral(",&H000000FF,") + back + QLatin1Char(',')
        + back + QStringLiteral(",0,0,0,0,100,100,0,0,3,") + QString::number(outline)
        + QStringLiteral(",0,5,24,24,") + QString::number(marginV) + QStringLiteral(",1\n");
    script += QStringLiteral("\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, "
                             "Text\n");
    const qint64 x = roundAway(AppFFmpeg::clampedValue(style.subtitleX, 0, 1) * 360);
    const qint64 y = roundAway(AppFFmpeg::clampedValue(style.subtitleY, 0, 1) * 360);
    for (const SubtitleItem& cue : cues) {
        if (!usable(cue))
            continue;
        const QString text = exportNormalizeMyanmarUnicodeText(cue.translated);
        const QString cueFamily = assText(fonts.fontFamilyForText(text));
        script += QStringLiteral("Dialogue: 0,") + assTime(seconds(cue.start)) + QLatin1Char(',')
            + assTime(seconds(cue.end)) + QStringLiteral(",Default,,0,0,0,,{\\an5\\pos(%1,%2)\\fn").arg(x).arg(y)
            + QString(cueFamily).remove(QLatin1Char('}')).remove(QLatin1Char('\\')) + QLatin1Char('}')
            + assText(text) + QLatin1Char('\n');
    }
    return script;
}
