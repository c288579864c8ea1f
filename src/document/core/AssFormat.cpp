/*
 * Reads ASS/SSA scripts into cues and writes cues back as an ASS script. Reading walks the file
 * line by line and tracks the current section. It uses the [Events] Format line to find the start,
 * end and text fields of each Dialogue line. The event text then passes through OverrideState,
 * which keeps only italic and bold as tags. Writing emits a fixed header, one Default style built
 * from the SubtitleStyle, and one Dialogue per cue. Each cue's text goes through cueTextToAssText,
 * which writes only the override tags that change between characters.
 */
#include "document/core/AssFormat.h"

#include "document/core/MyanmarText.h"
#include "document/core/SubtitleFormat.h"
#include "document/core/SubtitleMarkup.h"

#include <QColor>
#include <QFont>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

const QLatin1String kEventFormat("Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text");

// Field names used until a Format line is seen, lowercased like readFormatFields output, so an
// [Events] section with no Format line reads as the standard ten-field layout.
QStringList defaultEventFields()
{
    return {QStringLiteral("layer"), QStringLiteral("start"), QStringLiteral("end"), QStringLiteral("style"),
            QStringLiteral("name"), QStringLiteral("marginl"), QStringLiteral("marginr"), QStringLiteral("marginv"),
            QStringLiteral("effect"), QStringLiteral("text")};
}

// Each name is trimmed and lowercased, so " Start" matches "start" when readAssDocument looks up
// the start, end and text fields.
QStringList readFormatFields(QStringView value)
{
    QStringList fields;
    for (QStringView f : value.split(u','))
        fields << f.trimmed().toString().toLower();
    return fields;
}

// The override tags inside one "{…}" block, applied to the open tags.
struct OverrideState {
    bool italic = false;
    bool bold = false;
    bool drawing = false;   // \p1 and up: vector drawing, not text
    QString opened;         // "i"/"b" in the order they were opened

    // A tag already open is not opened twice, so a repeated \i1 yields one <i>; the order kept in
    // `opened` lets closeAll close the latest first.
    void open(QChar which, QString& out)
    {
        if (opened.contains(which))
            return;
        opened.append(which);
        out += u'<' + QString(which) + u'>';
    }
    void close(QChar which, QString& out)
    {
        if (!opened.contains(which))
            return;
        opened.remove(which);
        out += QStringLiteral("</") + which + u'>';
    }
    // Closes from the back of `opened`: with "ib" open it writes </b> then </i>.
    void closeAll(QString& out)
    {
        while (!opened.isEmpty())
            close(opened.back(), out);
    }

    // Tags are matched exactly after splitting on backslashes: \i1 opens and \i0 or a bare \i
    // closes, and the same holds for b. Any tag starting with r, except the \rnd family, resets by
    // closing all. Other tags, such as \b700 or \fs20, match no case and are dropped.
    void apply(QStringView block, QString& out)
    {
        for (QStringView tag : block.split(u'\\', Qt::SkipEmptyParts)) {
            tag = tag.trimmed();
            if (tag == u"i1")
                open(u'i', out);
            else if (tag == u"i0" || tag == u"i")
                close(u'i', out);
            else if (tag == u"b1")
                open(u'b', out);
            else if (tag == u"b0" || tag == u"b")
                close(u'b', out);
            else if (tag.startsWith(u'r') && !tag.startsWith(QLatin1String("rnd")))
                closeAll(out);
            else if (tag.size() >= 2 && tag[0] == u'p' && tag[1].isDigit())
                drawing = tag.sliced(1).toInt() > 0;
        }
    }
};

}  // namespace

// Leading byte-order marks and whitespace are skipped before the header test. The file-name
// fallback accepts a script whose [Script Info] is missing or not first, provided "[Events]"
// appears anywhere.
bool isAssDocument(QStringView content, const QString& fileName)
{
    QStringView head = content;
    while (!head.isEmpty() && (head[0] == QChar(0xFEFF) || head[0].isSpace()))
        head = head.sliced(1);
    if (head.startsWith(QLatin1String("[Script Info]"), Qt::CaseInsensitive))
        return true;
    const QString lower = fileName.toLower();
    return (lower.endsWith(QLatin1String(".ass")) || lower.endsWith(QLatin1String(".ssa")))
        && content.contains(QLatin1String("[Events]"), Qt::CaseInsensitive);
}

AssReadResult readAssDocument(QStringView content)
{
    AssReadResult result;
    QString section;
    QStringList fields = defaultEventFields();
    int lineNumber = 0;
    for (QStringView raw : content.split(u'\n')) {
        ++lineNumber;
        const QStringView line = raw.trimmed();
        // Section names are lowercased once so the comparisons below need no case flag; "styles]"
        // matches both [V4 Styles] and [V4+ Styles], which only set hasStyles.
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            section = line.toString().toLower();
            continue;
        }
        if (section.endsWith(QLatin1String("styles]")) && line.startsWith(QLatin1String("Style:"), Qt::CaseInsensitive))
            result.hasStyles = true;
        if (section != QLatin1String("[events]"))
            continue;
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0)
            continue;
        const QStringView key = line.first(colon).trimmed();
        const QStringView value = line.sliced(colon + 1);
        // A Format line replaces the field list for the Dialogue lines after it.
        if (key.compare(QLatin1String("Format"), Qt::CaseInsensitive) == 0) {
            fields = readFormatFields(value);
            continue;
        }
        if (key.compare(QLatin1String("Dialogue"), Qt::CaseInsensitive) != 0)
            continue;
        // Every field but the last is comma-free; the text takes the rest.
        QList<QStringView> parts;
        // Takes one value per field except the last and stops if commas run out. With ten fields,
        // "0,0:00:01.00,0:00:02.00,Default,,0,0,0,,Hi, there" gives nine parts and leaves `from`
        // at "Hi, there", keeping its comma in the text.
        qsizetype from = 0;
        while (parts.size() + 1 < fields.size()) {
            const qsizetype comma = value.indexOf(u',', from);
            if (comma < 0)
                break;
            parts << value.sliced(from, comma - from).trimmed();
            from = comma + 1;
        }
        const qsizetype startField = fields.indexOf(QLatin1String("start"));
        const qsizetype endField = fields.indexOf(QLatin1String("end"));
        const qsizetype textField = fields.indexOf(QLatin1String("text"));
        // Too few commas, a format without start or end, or a text field that is not last all make
        // the line unread. The post-increment returns the old count, so only the first such line
        // sets firstUnreadLine.
        if (parts.size() + 1 != fields.size() || startField < 0 || endField < 0 || textField != fields.size() - 1) {
            if (!result.unreadEvents++)
                result.firstUnreadLine = lineNumber;
            continue;
        }
        const QString text = trimSubtitleText(assTextToCueText(value.sliced(from)));
        if (text.isEmpty())
            continue;   // an empty event or a drawing
        SubtitleItem item;
        item.start = parseTime(parts[startField].toString());
        item.end = parseTime(parts[endField].toString());
        item.sourceText = text;
        item.translated = item.sourceText;
        result.cues.append(std::move(item));
    }
    return result;
}

// A "{" with a matching "}" is handed to OverrideState and skipped whole, while an unmatched "{"
// stays as text. \N, \n and \h are consumed as pairs, and any other backslash is copied. In
// drawing mode characters are consumed but not written. Tags still open at the end are closed, so
// "{\i1}Hi" returns "<i>Hi</i>".
QString assTextToCueText(QStringView assText)
{
    QString out;
    out.reserve(assText.size());
    OverrideState state;
    qsizetype i = 0;
    while (i < assText.size()) {
        const QChar c = assText[i];
        if (c == u'{') {
            const qsizetype close = assText.indexOf(u'}', i + 1);
            if (close >= 0) {
                state.apply(assText.sliced(i + 1, close - i - 1), out);   // a block without "\" is a comment
                i = close + 1;
                continue;
            }
        }
        if (c == u'\\' && i + 1 < assText.size()) {
            const QChar n = assText[i + 1];
            if (n == u'N' || n == u'n' || n == u'h') {
                // \n is a line break only in one wrap style; elsewhere a space.
                if (!state.drawing)
                    out += n == u'N' ? QChar(u'\n') : n == u'n' ? QChar(u' ') : QChar(0x00A0);
                i += 2;
                continue;
            }
        }
        if (!state.drawing)
            out += c;
        ++i;
    }
    state.closeAll(out);
    return out;
}

// ASS alpha is inverted, and the channels are written blue, green, red. Opaque red 0xFFFF0000
// gives "&H000000FF". At opacity 0.5 an opaque colour gets alpha 0.5·255 = 127.5, lround gives
// 128, and 255−128 = 127 is written as "7F".
QString assColor(quint32 argb, double opacity)
{
    const double alpha = double((argb >> 24) & 0xFF) / 255.0 * std::clamp(opacity, 0.0, 1.0);
    const int a = std::clamp(255 - int(std::lround(alpha * 255.0)), 0, 255);
    return QStringLiteral("&H%1%2%3%4")
        .arg(a, 2, 16, QLatin1Char('0'))
        .arg(argb & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((argb >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((argb >> 16) & 0xFF, 2, 16, QLatin1Char('0'))
        .toUpper();
}

// d.count() is taken at 10,000 per centisecond and rounded to the nearest; negatives clamp to 0.
// For 3,723,456,789 the value is cs = 372,346, written as "1:02:03.46", with the hours not padded.
QString assTime(Duration d)
{
    const qint64 cs = std::max<qint64>(0, (d.count() + 5'000) / 10'000);
    return QStringLiteral("%1:%2:%3.%4")
        .arg(cs / 360'000)
        .arg(cs / 6'000 % 60, 2, 10, QLatin1Char('0'))
        .arg(cs / 100 % 60, 2, 10, QLatin1Char('0'))
        .arg(cs % 100, 2, 10, QLatin1Char('0'));
}

// The parsed format ranges are walked with a cursor that only moves forward, so they are expected
// sorted by start and not overlapping. Each character's wanted format is compared with `shown`,
// and only differences become tags. For example, "a<i>bc</i>" yields "a{\i1}bc", with no closing
// tag after the last character.
QString cueTextToAssText(const QString& cueText, const SubtitleStyle& style)
{
    const StyledCueText styled = parseSubtitleMarkup(normalizeMyanmarUnicodeText(cueText));
    // sliced(4) drops "&H" and the two alpha digits of assColor's output, leaving BBGGRR for the
    // \1c form "&HBBGGRR&".
    const QString primary = QStringLiteral("&H%1&").arg(assColor(style.textColor).sliced(4));
    QString out;
    QTextCharFormat shown;   // what the override tags so far have set
    qsizetype range = 0;
    for (qsizetype i = 0; i < styled.text.size(); ++i) {
        while (range < styled.formats.size()
               && styled.formats[range].start + styled.formats[range].length <= i)
            ++range;
        const bool inRange = range < styled.formats.size() && styled.formats[range].start <= i;
        const QTextCharFormat want = inRange ? styled.formats[range].format : QTextCharFormat();
        QString tags;
        if (want.fontItalic() != shown.fontItalic())
            tags += want.fontItalic() ? QLatin1String("\\i1") : QLatin1String("\\i0");
        // The style is bold already, so <b> changes nothing.
        if (want.fontUnderline() != shown.fontUnderline())
            tags += want.fontUnderline() ? QLatin1String("\\u1") : QLatin1String("\\u0");
        // A foreground with no explicit brush means the markup's colour ended, so \1c returns to
        // the style's text colour rather than the default brush's colour.
        if (want.foreground() != shown.foreground()) {
            const QColor c = want.foreground().color();
            tags += QLatin1String("\\1c")
                + (want.hasProperty(QTextFormat::ForegroundBrush)
                       ? QStringLiteral("&H%1&").arg(assColor(c.rgba()).sliced(4))
                       : primary);
        }
        if (!tags.isEmpty())
            out += u'{' + tags + u'}';
        shown = want;
        const QChar c = styled.text[i];
        if (c == u'\n')
            out += QLatin1String("\\N");
        else if (c == u'\\' || c == u'{' || c == u'}')
            out += u'\\' + QString(c);
        else
            out += c;
    }
    return out;
}

// PlayRes 360×360 makes \pos the cue's 0–1 position times 360, so (0.5, 0.9) becomes
// \pos(180,324). Alignment 5 anchors each line at that point's centre.
QString writeAssDocument(const SubtitleList& cues, const SubtitleStyle& style)
{
    const double size = std::clamp(style.fontSize, 6.0, 240.0);
    // A stroke is written as the outline; otherwise the translucent box.
    const bool stroke = style.strokeEnabled && style.strokeWidth > 0;
    const QString back = assColor(style.backgroundColor, style.backgroundOpacity);
    const QString outlineColor = stroke ? assColor(style.strokeColor) : back;
    const QString shadowColor = stroke ? assColor(style.shadowColor) : back;
    // Without a stroke, BorderStyle 3 draws a box whose padding is the outline width. It is 30% of
    // the font size, so 40 pt gives 12, and from 95 pt up it stays at 28.
    const double outline = stroke ? style.strokeWidth : std::clamp(std::round(size * 0.3), 2.0, 28.0);
    // ASS has a single shadow depth, so the larger offset is used and the direction is lost.
    const double shadow = stroke && style.shadowEnabled
        ? std::max(std::abs(style.shadowX), std::abs(style.shadowY))
        : 0;

    QString out;
    out += QStringLiteral("[Script Info]\n"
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
    // Commas are removed from the font name because the Style line is comma-separated; bold is
    // fixed on (-1).
    out += QStringLiteral("Style: Default,%1,%2,%3,&H000000FF,%4,%5,-1,0,0,0,100,100,0,0,%6,%7,%8,5,24,24,24,1\n")
               .arg(QString(style.fontFamily).remove(u','), QString::number(size, 'f', 2), assColor(style.textColor),
                    outlineColor, shadowColor, QString::number(stroke ? 1 : 3), QString::number(outline, 'g', 4),
                    QString::number(shadow, 'g', 4));
    out += QStringLiteral("\n[Events]\nFormat: ") + kEventFormat + u'\n';
    for (const SubtitleItem& cue : cues) {
        const QPointF at = cue.customPosition.value_or(style.position);
        // Positions outside 0–1 clamp to the frame edges. A cue's own font size is clamped like
        // the style's and joins \pos in the same block.
        QString lead = QStringLiteral("{\\pos(%1,%2)")
                           .arg(std::lround(std::clamp(at.x(), 0.0, 1.0) * 360))
                           .arg(std::lround(std::clamp(at.y(), 0.0, 1.0) * 360));
        if (cue.customFontSize)
            lead += QStringLiteral("\\fs") + QString::number(std::clamp(*cue.customFontSize, 6.0, 240.0), 'g', 5);
        out += QStringLiteral("Dialogue: 0,%1,%2,Default,,0,0,0,,").arg(assTime(cue.start), assTime(cue.end)) + lead
            + u'}' + cueTextToAssText(cue.translated, style) + u'\n';
    }
    return out;
}
