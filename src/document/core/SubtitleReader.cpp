// Reading SRT, WebVTT and plain text (and handing ASS/SSA to its reader).

#include "document/core/AssFormat.h"
#include "document/core/MyanmarText.h"
#include "document/core/SubtitleFormat.h"
#include "document/core/SubtitleScan.h"

#include <QStringList>

#include <algorithm>

using namespace SubtitleScan;

namespace {

// How much of a read's progress the cue reading is; normalising is the rest.
constexpr double kReadShare = 0.6;

bool isBlankLine(QStringView line)
{
    for (QChar c : line) {
        if (!isBlockSpace(c.unicode()))
            return false;
    }
    return true;
}

// Without the blank lines at its end; the spaces that end its last line of
// text are that cue's.
QStringView trimBlankEnd(QStringView v)
{
    qsizetype end = v.size();
    for (;;) {
        const qsizetype lineStart = v.first(end).lastIndexOf(u'\n') + 1;
        if (!isBlankLine(v.sliced(lineStart, end - lineStart)))
            return v.first(end);
        if (lineStart == 0)
            return v.first(0);
        end = lineStart - 1;
    }
}

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// An SRT counter line: decimal digits only.
bool isCounterLine(QStringView line)
{
    line = trimView(line);
    return !line.isEmpty() && std::all_of(line.begin(), line.end(), isAsciiDigit);
}

// Dashes seen in place of "-" in arrows: hyphen, non-breaking hyphen, figure
// dash, en and em dash, minus sign.
bool isDash(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'-' || (u >= 0x2010 && u <= 0x2015) || u == 0x2212;
}

// A time code as timing lines write it: digits, one or two ":digits", an
// optional "," or "." fraction. Returns where it ends, or -1.
qsizetype matchTimeCode(QStringView v, qsizetype i)
{
    auto digits = [&](qsizetype& k) {
        const qsizetype from = k;
        while (k < v.size() && isAsciiDigit(v[k]))
            ++k;
        return k > from;
    };
    if (!digits(i))
        return -1;
    int groups = 0;
    while (groups < 2 && i < v.size() && v[i] == u':') {
        qsizetype k = i + 1;
        if (!digits(k))
            break;
        i = k;
        ++groups;
    }
    if (groups == 0)
        return -1;
    if (i < v.size() && (v[i] == u',' || v[i] == u'.')) {
        qsizetype k = i + 1;
        if (digits(k))
            i = k;
    }
    return i;
}

// The arrow of a timing line: "-->" or a variant seen in real files ("-- >",
// "->", "—>"): up to six dashes and spaces, at least one dash, then ">".
qsizetype matchArrow(QStringView v, qsizetype i)
{
    const qsizetype from = i;
    bool dash = false;
    while (i < v.size() && i - from < 6 && (isDash(v[i]) || v[i] == u' ')) {
        dash = dash || isDash(v[i]);
        ++i;
    }
    if (!dash || i >= v.size() || v[i] != u'>')
        return -1;
    return i + 1;
}

qsizetype skipSpaces(QStringView v, qsizetype i)
{
    while (i < v.size() && isTrimmed(v[i].unicode()))
        ++i;
    return i;
}

// A well-formed timing line (trimmed): time, arrow, time, then nothing or
// white space and anything. A line with a second "-->" is not one.
struct TimingMatch {
    qsizetype arrowFrom = 0;   // where the white space before the arrow starts
    qsizetype endFrom = 0;     // where the end time starts
};

std::optional<TimingMatch> matchTimingLine(QStringView line)
{
    const qsizetype startEnd = matchTimeCode(line, 0);
    if (startEnd < 0)
        return std::nullopt;
    const qsizetype arrowEnd = matchArrow(line, skipSpaces(line, startEnd));
    if (arrowEnd < 0)
        return std::nullopt;
    const qsizetype endFrom = skipSpaces(line, arrowEnd);
    const qsizetype endEnd = matchTimeCode(line, endFrom);
    if (endEnd < 0 || (endEnd < line.size() && !isTrimmed(line[endEnd].unicode())))
        return std::nullopt;
    const qsizetype arrow = line.indexOf(QLatin1String("-->"));
    if (arrow >= 0 && line.indexOf(QLatin1String("-->"), arrow + 3) >= 0)
        return std::nullopt;
    return TimingMatch{startEnd, endFrom};
}

// A WebVTT block that is not a cue: a comment, a style sheet or a region.
bool isWebVttMetaBlock(QStringView firstLine)
{
    for (QLatin1String word : {QLatin1String("NOTE"), QLatin1String("STYLE"), QLatin1String("REGION")}) {
        if (firstLine.startsWith(word) && (firstLine.size() == word.size() || isTrimmed(firstLine[word.size()].unicode())))
            return true;
    }
    return false;
}

// Replaces "\r\n" and every lone "\r" by "\n".
QString withLineFeeds(const QString& content)
{
    if (!content.contains(u'\r'))
        return content;
    QString text = content;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

QStringView spanOf(const QList<QStringView>& lines, qsizetype from, qsizetype to)
{
    if (to <= from)
        return {};
    const QChar* begin = lines[from].data();
    return QStringView(begin, lines[to - 1].data() + lines[to - 1].size() - begin);
}

// Reads SRT or WebVTT cues block by block (blocks are runs of non-blank
// lines). A block's first line holding "-->" (or a well-formed timing line
// with another arrow) is its timing line; a later well-formed timing line
// starts the next cue; a block without one continues the cue above.
class CueReader {
public:
    CueReader(QStringView body, bool webVtt, int firstLineNumber, const ReadProgress& progress)
        : _body(body), _webVtt(webVtt), _firstLineNumber(firstLineNumber), _progress(progress) {}

    // False when the progress callback stopped the read.
    bool run();

    SubtitleList cues;
    int unreadParts = 0;
    int firstUnreadLine = 0;

private:
    void readBlock(const QList<QStringView>& lines, int lineNumber);
    void readContinuation(const QList<QStringView>& lines);
    bool addCue(QStringView timingLine, QStringView index, QStringView text);
    void appendToOpenCue(QStringView text);

    QStringView _body;
    bool _webVtt;
    int _firstLineNumber;
    const ReadProgress& _progress;
    qsizetype _openCue = -1;                 // the cue a following block continues
    std::optional<QStringView> _pendingCounter;  // a lone SRT counter block
};

bool CueReader::run()
{
    QList<QStringView> block;
    int blockLine = 0;
    int lineNumber = _firstLineNumber;
    qsizetype from = 0;
    while (from <= _body.size()) {
        if (_progress && (lineNumber & 0x3fff) == 0 && !_progress(kReadShare * double(from) / double(_body.size())))
            return false;
        qsizetype end = _body.indexOf(u'\n', from);
        if (end < 0)
            end = _body.size();
        const QStringView line = _body.sliced(from, end - from);
        if (isBlankLine(line)) {
            if (!block.isEmpty())
                readBlock(block, blockLine);
            block.clear();
        } else {
            if (block.isEmpty())
                blockLine = lineNumber;
            block.append(line);
        }
        ++lineNumber;
        from = end + 1;
    }
    if (!block.isEmpty())
        readBlock(block, blockLine);
    if (_pendingCounter)
        appendToOpenCue(*_pendingCounter);
    return true;
}

void CueReader::readBlock(const QList<QStringView>& lines, int lineNumber)
{
    qsizetype timing = -1;
    for (qsizetype k = 0; k < lines.size() && timing < 0; ++k) {
        if (lines[k].contains(QLatin1String("-->")) || matchTimingLine(trimView(lines[k])))
            timing = k;
    }
    if (_pendingCounter) {
        // A counter separated from its timing line by a blank line is dropped.
        if (timing != 0)
            appendToOpenCue(*_pendingCounter);
        _pendingCounter.reset();
    }
    if (timing < 0) {
        readContinuation(lines);
        return;
    }
    QStringView index = timing > 0 ? trimView(lines[0]) : QStringView(u"0");
    while (timing < lines.size()) {
        qsizetype next = timing + 1;
        while (next < lines.size() && !matchTimingLine(trimView(lines[next])))
            ++next;
        qsizetype textEnd = next;
        QStringView nextIndex = u"0";
        // Without a blank line before it, an SRT counter sits right above
        // the next timing line.
        if (next < lines.size() && !_webVtt && next - 1 > timing && isCounterLine(lines[next - 1])) {
            textEnd = next - 1;
            nextIndex = trimView(lines[textEnd]);
        }
        if (!addCue(lines[timing], index, spanOf(lines, timing + 1, textEnd)) && !unreadParts++)
            firstUnreadLine = lineNumber + int(timing);
        timing = next;
        index = nextIndex;
    }
}

void CueReader::readContinuation(const QList<QStringView>& lines)
{
    if (_webVtt && isWebVttMetaBlock(lines[0])) {
        _openCue = -1;
        return;
    }
    if (!_webVtt && lines.size() == 1 && isCounterLine(lines[0])) {
        _pendingCounter = lines[0];
        return;
    }
    appendToOpenCue(trimView(spanOf(lines, 0, lines.size())));
}

void CueReader::appendToOpenCue(QStringView text)
{
    if (_openCue < 0)
        return;
    QString& cueText = cues[_openCue].sourceText;
    if (!trimEnd(cueText).isEmpty())
        cueText.append(u'\n');
    cueText.append(trimView(text));
}

bool CueReader::addCue(QStringView timingLine, QStringView index, QStringView text)
{
    const QStringView line = trimView(timingLine);
    SubtitleItem item;
    const qsizetype arrow = line.indexOf(QLatin1String("-->"));
    if (arrow >= 0) {
        if (line.indexOf(QLatin1String("-->"), arrow + 3) >= 0) {
            _openCue = -1;
            return false;
        }
        item.timestamp = line.toString();
        item.start = parseTime(line.first(arrow).toString());
        item.end = readEndTime(line.sliced(arrow + 3));
    } else {
        // Another arrow: written back with the usual one.
        const TimingMatch match = *matchTimingLine(line);
        const QStringView start = line.first(match.arrowFrom);
        const QStringView rest = line.sliced(match.endFrom);
        item.timestamp = start.toString() + QLatin1String(" --> ") + rest.toString();
        item.start = parseTime(start.toString());
        item.end = readEndTime(rest);
    }
    item.index = index.toString();
    // Trailing spaces are the file's: the cue keeps them (the writers decide
    // what they write).
    item.sourceText = text.toString();
    _openCue = cues.size();
    cues.append(std::move(item));
    return true;
}

// One 3-second cue per non-empty line.
SubtitleList readPlainText(QStringView body)
{
    SubtitleList list;
    qint64 k = 0;
    for (QStringView raw : body.split(u'\n')) {
        const QStringView line = trimView(raw);
        if (line.isEmpty())
            continue;
        SubtitleItem item;
        item.start = Duration{k * 3'000'000};
        item.end = Duration{(k + 1) * 3'000'000};
        item.index = QString::number(k + 1);
        item.timestamp = timestampFromDurations(item.start, item.end);
        item.sourceText = line.toString();
        list.append(std::move(item));
        ++k;
    }
    return list;
}

}  // namespace

QString SubtitleReadReport::userMessage() const
{
    QStringList parts;
    if (unreadParts > 0) {
        const QString cues = cueCount == 1 ? QStringLiteral("1 cue") : QStringLiteral("%1 cues").arg(cueCount);
        if (unreadParts == 1)
            parts << QStringLiteral("Read %1; could not read line %2.").arg(cues).arg(firstUnreadLine);
        else
            parts << QStringLiteral("Read %1; could not read line %2 and %3 more %4.")
                         .arg(cues).arg(firstUnreadLine).arg(unreadParts - 1)
                         .arg(unreadParts == 2 ? QStringLiteral("part") : QStringLiteral("parts"));
    }
    if (stylesNotImported)
        parts << QStringLiteral("Styles were not imported; the current style applies.");
    return parts.join(u' ');
}

SubtitleReadResult readSubtitleDocument(const QString& content, const QString& fileName,
                                        const ReadProgress& progress)
{
    SubtitleReadResult result;
    SubtitleList& list = result.cues;
    const QString text = withLineFeeds(content);
    if (isAssDocument(text, fileName)) {
        AssReadResult ass = readAssDocument(text);
        list = std::move(ass.cues);
        result.report.stylesNotImported = ass.hasStyles;
        result.report.unreadParts = ass.unreadEvents;
        result.report.firstUnreadLine = ass.firstUnreadLine;
    } else {
        const bool webVtt = fileName.toLower().endsWith(QLatin1String(".vtt"))
            || trimView(content).startsWith(QLatin1String("WEBVTT"));
        QStringView body = trimBlankEnd(trimView(text, false));
        if (webVtt && body.startsWith(QLatin1String("WEBVTT")))
            body = trimBlankEnd(trimView(body.sliced(6), false));
        const qsizetype skipped = body.isEmpty() ? 0 : body.data() - text.constData();
        const int firstLine = 1 + int(QStringView(text).first(skipped).count(u'\n'));
        CueReader reader(body, webVtt, firstLine, progress);
        // Every cue has one arrow: reserving for that many keeps the list from
        // growing past what it needs.
        reader.cues.reserve(body.count(QLatin1String("-->")));
        if (!reader.run()) {
            result.cancelled = true;
            return result;
        }
        list = std::move(reader.cues);
        result.report.unreadParts = reader.unreadParts;
        result.report.firstUnreadLine = reader.firstUnreadLine;
        if (list.isEmpty()) {
            list = readPlainText(body);
            result.report.unreadParts = 0;
        }
    }
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (progress && (i & 0x1fff) == 0
            && !progress(kReadShare + (1 - kReadShare) * double(i) / double(list.size()))) {
            result.cancelled = true;
            list.clear();
            return result;
        }
        SubtitleItem& item = list[i];
        item.sourceText = normalizeMyanmarUnicodeText(item.sourceText);
        item.translated = item.sourceText;
    }
    std::stable_sort(list.begin(), list.end(),
                     [](const SubtitleItem& x, const SubtitleItem& y) { return x.start < y.start; });
    renumberSubtitleList(list);
    result.report.cueCount = int(list.size());
    return result;
}

SubtitleList parseSubtitleDocument(const QString& content, const QString& fileName)
{
    return readSubtitleDocument(content, fileName).cues;
}

