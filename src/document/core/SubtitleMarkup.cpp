#include "document/core/SubtitleMarkup.h"

#include <QColor>
#include <QFont>
#include <QTextCharFormat>

#include <algorithm>
#include <optional>

namespace {

enum class TagKind { Italic, Bold, Underline, Font, Other };

struct Tag {
    TagKind kind = TagKind::Other;
    bool closing = false;
    std::optional<QColor> color;   // <font color=…> only
};

bool isAsciiLetterOrDigit(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

// "#rrggbb", "#rgb", "#aarrggbb", an SVG colour name, or (often in the wild)
// six hex digits without the "#".
std::optional<QColor> readColor(QStringView value)
{
    QColor color = QColor::fromString(value);
    if (!color.isValid() && value.size() == 6) {
        const QString hashed = u'#' + value.toString();
        color = QColor::fromString(hashed);
    }
    if (!color.isValid())
        return std::nullopt;
    return color;
}

// The value of the color attribute inside a <font …> tag body, quoted or not.
std::optional<QColor> fontColor(QStringView body)
{
    const qsizetype at = body.indexOf(QLatin1String("color"), 0, Qt::CaseInsensitive);
    if (at < 0)
        return std::nullopt;
    qsizetype i = at + 5;
    while (i < body.size() && body[i].isSpace())
        ++i;
    if (i >= body.size() || body[i] != u'=')
        return std::nullopt;
    ++i;
    while (i < body.size() && body[i].isSpace())
        ++i;
    if (i >= body.size())
        return std::nullopt;
    qsizetype end;
    if (body[i] == u'"' || body[i] == u'\'') {
        const QChar quote = body[i++];
        end = body.indexOf(quote, i);
        if (end < 0)
            end = body.size();
    } else {
        end = i;
        while (end < body.size() && !body[end].isSpace() && body[end] != u'/')
            ++end;
    }
    return readColor(body.sliced(i, end - i).trimmed());
}

// A tag starting at text[from] == '<': "<", an optional "/", a letter or
// digit, then anything up to ">" on the same line. Returns its length, or 0
// when the "<" is ordinary text ("a < b", "<3").
qsizetype readAngleTag(QStringView text, qsizetype from, Tag& tag)
{
    qsizetype i = from + 1;
    tag = Tag{};
    if (i < text.size() && text[i] == u'/') {
        tag.closing = true;
        ++i;
    }
    if (i >= text.size() || !isAsciiLetterOrDigit(text[i]))
        return 0;
    qsizetype end = i;
    while (end < text.size() && text[end] != u'>' && text[end] != u'<' && text[end] != u'\n')
        ++end;
    if (end >= text.size() || text[end] != u'>')
        return 0;
    qsizetype nameEnd = i;
    while (nameEnd < end && isAsciiLetterOrDigit(text[nameEnd]))
        ++nameEnd;
    const QStringView name = text.sliced(i, nameEnd - i);
    if (name.compare(QLatin1String("i"), Qt::CaseInsensitive) == 0)
        tag.kind = TagKind::Italic;
    else if (name.compare(QLatin1String("b"), Qt::CaseInsensitive) == 0)
        tag.kind = TagKind::Bold;
    else if (name.compare(QLatin1String("u"), Qt::CaseInsensitive) == 0)
        tag.kind = TagKind::Underline;
    else if (name.compare(QLatin1String("font"), Qt::CaseInsensitive) == 0) {
        tag.kind = TagKind::Font;
        if (!tag.closing)
            tag.color = fontColor(text.sliced(nameEnd, end - nameEnd));
    }
    return end + 1 - from;
}

// An override block of the ASS kind ("{\an8}") that SRT files often carry:
// "{\" up to "}" on the same line. Not drawn. Returns its length or 0.
qsizetype readOverrideBlock(QStringView text, qsizetype from)
{
    if (from + 1 >= text.size() || text[from + 1] != u'\\')
        return 0;
    for (qsizetype i = from + 2; i < text.size() && text[i] != u'\n'; ++i) {
        if (text[i] == u'}')
            return i + 1 - from;
    }
    return 0;
}

// The character references WebVTT names; returns the length consumed.
qsizetype readEntity(QStringView text, qsizetype from, QChar& out)
{
    static const struct {
        QLatin1String name;
        char16_t ch;
    } entities[] = {
        {QLatin1String("&amp;"), u'&'},   {QLatin1String("&lt;"), u'<'},    {QLatin1String("&gt;"), u'>'},
        {QLatin1String("&nbsp;"), 0x00A0}, {QLatin1String("&lrm;"), 0x200E}, {QLatin1String("&rlm;"), 0x200F},
    };
    const QStringView rest = text.sliced(from);
    for (const auto& e : entities) {
        if (rest.startsWith(e.name)) {
            out = QChar(e.ch);
            return e.name.size();
        }
    }
    return 0;
}

// The drawing state while walking the text; each tag changes it.
class MarkupWalker {
public:
    void apply(const Tag& tag)
    {
        const int step = tag.closing ? -1 : 1;
        switch (tag.kind) {
        case TagKind::Italic: italic = std::max(0, italic + step); break;
        case TagKind::Bold: bold = std::max(0, bold + step); break;
        case TagKind::Underline: underline = std::max(0, underline + step); break;
        case TagKind::Font:
            if (!tag.closing)
                fonts.append(tag.color);
            else if (!fonts.isEmpty())
                fonts.removeLast();
            break;
        case TagKind::Other: break;
        }
    }

    QTextCharFormat format() const
    {
        QTextCharFormat f;
        if (italic)
            f.setFontItalic(true);
        if (bold)
            f.setFontWeight(QFont::Bold);
        if (underline)
            f.setFontUnderline(true);
        for (qsizetype i = fonts.size() - 1; i >= 0; --i) {
            if (fonts[i]) {
                f.setForeground(*fonts[i]);
                break;
            }
        }
        return f;
    }

private:
    int italic = 0;
    int bold = 0;
    int underline = 0;
    QList<std::optional<QColor>> fonts;   // one entry per open <font>
};

void addRange(QList<QTextLayout::FormatRange>& ranges, int start, int end, const QTextCharFormat& format)
{
    if (end <= start || format.properties().isEmpty())
        return;
    if (!ranges.isEmpty()) {
        QTextLayout::FormatRange& last = ranges.last();
        if (last.start + last.length == start && last.format == format) {
            last.length = end - last.start;
            return;
        }
    }
    ranges.append({start, end - start, format});
}

}  // namespace

StyledCueText parseSubtitleMarkup(const QString& cueText)
{
    StyledCueText out;
    if (!cueText.contains(u'<') && !cueText.contains(u'&') && !cueText.contains(u'{')) {
        out.text = cueText;
        return out;
    }
    out.text.reserve(cueText.size());
    MarkupWalker walker;
    QTextCharFormat runFormat;
    int runStart = 0;
    const QStringView text(cueText);
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text[i];
        Tag tag;
        qsizetype length = 0;
        if (c == u'<' && (length = readAngleTag(text, i, tag)) > 0) {
            walker.apply(tag);
            const QTextCharFormat next = walker.format();
            if (next != runFormat) {
                addRange(out.formats, runStart, int(out.text.size()), runFormat);
                runFormat = next;
                runStart = int(out.text.size());
            }
            i += length;
            continue;
        }
        if (c == u'{' && (length = readOverrideBlock(text, i)) > 0) {
            i += length;
            continue;
        }
        QChar decoded;
        if (c == u'&' && (length = readEntity(text, i, decoded)) > 0) {
            out.text.append(decoded);
            i += length;
            continue;
        }
        out.text.append(c);
        ++i;
    }
    addRange(out.formats, runStart, int(out.text.size()), runFormat);
    return out;
}

QString stripSubtitleMarkup(const QString& cueText)
{
    return parseSubtitleMarkup(cueText).text;
}
