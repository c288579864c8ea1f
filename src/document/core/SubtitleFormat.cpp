#include "document/core/SubtitleFormat.h"
#include "document/core/SubtitleScan.h"

#include "document/core/MyanmarText.h"
#include "document/core/SubtitleMarkup.h"

#include <QStringList>
#include <QStringView>

#include <algorithm>
#include <limits>

using namespace SubtitleScan;

namespace {

// An integer piece of a time code: optional surrounding white space, an
// optional sign and decimal digits. Anything else (or a value that does not
// fit) is not an integer.
std::optional<qint64> parseInteger(QStringView v)
{
    v = trimView(v);
    if (v.isEmpty())
        return std::nullopt;
    bool negative = false;
    if (v[0] == u'+' || v[0] == u'-') {
        negative = v[0] == u'-';
        v = v.sliced(1);
    }
    if (v.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (QChar ch : v) {
        const char16_t c = ch.unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        if (value > (std::numeric_limits<qint64>::max() - (c - u'0')) / 10)
            return std::nullopt;
        value = value * 10 + (c - u'0');
    }
    return negative ? -value : value;
}

qint64 integerOrZero(QStringView v)
{
    return parseInteger(v).value_or(0);
}

// A cue setting: name:value, the name a letter followed by letters or
// digits (WebVTT "align:start", "line:0"; the older SRT "X1:40").
bool isCueSetting(QStringView token)
{
    auto letter = [](QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
    if (token.isEmpty() || !letter(token[0]))
        return false;
    qsizetype i = 1;
    while (i < token.size() && (letter(token[i]) || (token[i] >= u'0' && token[i] <= u'9')))
        ++i;
    return i + 1 < token.size() && token[i] == u':';
}

// The time code proper: a time followed by WebVTT cue settings
// ("00:00:02.000 align:start") is read without them. Only a run of settings
// that reaches the end of the text is cut off. Expects trimmed text.
QStringView stripCueSettings(QStringView v)
{
    const qsizetype n = v.size();
    qsizetype settingsFrom = -1;  // where the trailing run of settings starts
    qsizetype i = 0;
    bool firstToken = true;
    while (i < n) {
        const qsizetype gap = i;
        while (i < n && isTrimmed(v[i].unicode()))
            ++i;
        const qsizetype tokenStart = i;
        while (i < n && !isTrimmed(v[i].unicode()))
            ++i;
        if (tokenStart == i)
            break;
        if (!firstToken && isCueSetting(v.sliced(tokenStart, i - tokenStart))) {
            if (settingsFrom < 0)
                settingsFrom = gap;
        } else {
            settingsFrom = -1;
        }
        firstToken = false;
    }
    return settingsFrom < 0 ? v : trimView(v.first(settingsFrom));
}

Duration checkedTime(qint64 hours, qint64 minutes, qint64 seconds, qint64 millis)
{
    qint64 total = 0;
    qint64 part = 0;
    if (__builtin_mul_overflow(hours, qint64(3'600'000'000), &part) || __builtin_add_overflow(total, part, &total))
        return Duration{0};
    if (__builtin_mul_overflow(minutes, qint64(60'000'000), &part) || __builtin_add_overflow(total, part, &total))
        return Duration{0};
    if (__builtin_mul_overflow(seconds, qint64(1'000'000), &part) || __builtin_add_overflow(total, part, &total))
        return Duration{0};
    if (__builtin_mul_overflow(millis, qint64(1000), &part) || __builtin_add_overflow(total, part, &total))
        return Duration{0};
    return Duration{total};
}

// "SS,mmm", "SS.mmm" or "SS": seconds and milliseconds. The fraction is
// right-padded with "0" to three characters and cut to three.
std::pair<qint64, qint64> readSeconds(QStringView third)
{
    QStringView secondsPiece = third;
    QStringView fraction;
    bool hasFraction = false;
    qsizetype cut = third.indexOf(u',');
    if (cut < 0)
        cut = third.indexOf(u'.');
    if (cut >= 0) {
        secondsPiece = third.first(cut);
        fraction = third.sliced(cut + 1);
        const qsizetype next = fraction.indexOf(third[cut]);
        if (next >= 0)
            fraction = fraction.first(next);
        hasFraction = true;
    }
    qint64 millis = 0;
    if (hasFraction) {
        char16_t digits[3] = {u'0', u'0', u'0'};
        for (qsizetype i = 0; i < 3 && i < fraction.size(); ++i)
            digits[i] = fraction[i].unicode();
        millis = integerOrZero(QStringView(digits, 3));
    }
    return {integerOrZero(secondsPiece), millis};
}

void appendPadded(QString& out, qint64 value, int width)
{
    // Decimal text of the value, left-padded with "0" to the width.
    char buf[24];
    int len = 0;
    const bool negative = value < 0;
    quint64 v = negative ? quint64(0) - quint64(value) : quint64(value);
    do {
        buf[len++] = char('0' + v % 10);
        v /= 10;
    } while (v);
    if (negative)
        buf[len++] = '-';
    for (int i = len; i < width; ++i)
        out.append(u'0');
    while (len)
        out.append(QLatin1Char(buf[--len]));
}

}  // namespace

QString trimSubtitleText(const QString& text)
{
    const QStringView v = trimView(text);
    if (v.size() == text.size())
        return text;
    return v.toString();
}

Duration parseTime(const QString& text)
{
    QStringView v = trimView(text);
    QString ascii;
    if (std::any_of(v.begin(), v.end(), [](QChar c) { return asciiTimeChar(c.unicode()) != c.unicode(); })) {
        ascii.reserve(v.size());
        for (QChar c : v)
            ascii.append(QChar(asciiTimeChar(c.unicode())));
        v = ascii;
    }
    v = stripCueSettings(v);
    // H:M:S or (WebVTT without hours) M:S.
    QStringView parts[3];
    int count = 0;
    qsizetype from = 0;
    for (;;) {
        const qsizetype colon = v.indexOf(u':', from);
        if (count == 3)
            return Duration{0};
        if (colon < 0) {
            parts[count++] = v.sliced(from);
            break;
        }
        parts[count++] = v.sliced(from, colon - from);
        from = colon + 1;
    }
    if (count == 3) {
        const auto [seconds, millis] = readSeconds(parts[2]);
        return checkedTime(integerOrZero(parts[0]), integerOrZero(parts[1]), seconds, millis);
    }
    if (count == 2) {
        const auto [seconds, millis] = readSeconds(parts[1]);
        return checkedTime(0, integerOrZero(parts[0]), seconds, millis);
    }
    return Duration{0};
}

std::optional<std::pair<Duration, Duration>> parseTimestampRange(const QString& text)
{
    const qsizetype arrow = text.indexOf(QLatin1String("-->"));
    if (arrow < 0 || text.indexOf(QLatin1String("-->"), arrow + 3) >= 0)
        return std::nullopt;
    return std::pair{parseTime(text.first(arrow)), readEndTime(QStringView(text).sliced(arrow + 3))};
}

QString formatSrtDuration(Duration d)
{
    const qint64 us = d.count();
    const qint64 hours = us / 3'600'000'000;
    const qint64 minutes = us / 60'000'000 - hours * 60;
    const qint64 seconds = us / 1'000'000 - (us / 60'000'000) * 60;
    const qint64 millis = us / 1000 - (us / 1'000'000) * 1000;
    QString out;
    out.reserve(12);
    appendPadded(out, hours, 2);
    out.append(u':');
    appendPadded(out, minutes, 2);
    out.append(u':');
    appendPadded(out, seconds, 2);
    out.append(u',');
    appendPadded(out, millis, 3);
    return out;
}

QString timestampFromDurations(Duration start, Duration end)
{
    return formatSrtDuration(start) + QLatin1String(" --> ") + formatSrtDuration(end);
}

namespace {

// WebVTT's cue settings: these names, each with a value and no space.
bool isWebVttSetting(QStringView token)
{
    const qsizetype colon = token.indexOf(u':');
    if (colon <= 0 || colon + 1 >= token.size())
        return false;
    const QStringView name = token.first(colon);
    for (QLatin1String known : {QLatin1String("vertical"), QLatin1String("line"), QLatin1String("position"),
                                QLatin1String("size"), QLatin1String("align"), QLatin1String("region")}) {
        if (name == known)
            return true;
    }
    return false;
}

// The SRT coordinates some editors add: X1:n X2:n Y1:n Y2:n.
bool isSrtCoordinate(QStringView token)
{
    if (token.size() < 4 || (token[0] != u'X' && token[0] != u'Y') || (token[1] != u'1' && token[1] != u'2')
        || token[2] != u':')
        return false;
    return std::all_of(token.begin() + 3, token.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// The settings of a cue that the format being written understands, each
// separated by one space; empty when there are none.
QString settingsFor(const QString& settings, bool (*keep)(QStringView))
{
    QString out;
    const QString spaced = QString(settings).replace(u'\t', u' ');
    for (QStringView token : QStringView(spaced).split(u' ', Qt::SkipEmptyParts)) {
        if (keep(token)) {
            out.append(u' ');
            out.append(token);
        }
    }
    return out;
}

void appendTime(QString& out, Duration d, QChar fractionSeparator)
{
    QString time = formatSrtDuration(std::max(d, Duration::zero()));
    time[time.size() - 4] = fractionSeparator;
    out.append(time);
}

// Cue text as the SRT and WebVTT readers of other programs take it: a blank
// line would end the cue there, so blank lines are left out.
void appendCueText(QString& out, const QString& text)
{
    const QString normalized = normalizeMyanmarUnicodeText(text);
    bool first = true;
    for (QStringView line : QStringView(normalized).split(u'\n')) {
        if (trimView(line).isEmpty())
            continue;
        if (!first)
            out.append(u'\n');
        out.append(line);
        first = false;
    }
}

}  // namespace

QString generateSubtitleContent(const SubtitleList& list, const QString& format)
{
    QString out;
    if (format == QLatin1String("TXT")) {
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (i)
                out.append(u'\n');
            out.append(normalizeMyanmarUnicodeText(stripSubtitleMarkup(list[i].translated)));
        }
        return out;
    }
    // Timing lines are made from the times, in the format being written, and
    // carry only that format's own settings; cues are numbered from 1.
    const bool vtt = format == QLatin1String("VTT");
    const QChar separator = vtt ? u'.' : u',';
    if (vtt)
        out.append(QLatin1String("WEBVTT\n\n"));
    const qsizetype bodyStart = out.size();
    for (qsizetype i = 0; i < list.size(); ++i) {
        const SubtitleItem& item = list[i];
        if (i)
            out.append(u'\n');
        out.append(QString::number(i + 1));
        out.append(u'\n');
        appendTime(out, item.start, separator);
        out.append(QLatin1String(" --> "));
        appendTime(out, item.end, separator);
        if (!item.cueSettings.isEmpty())
            out.append(settingsFor(item.cueSettings, vtt ? isWebVttSetting : isSrtCoordinate));
        out.append(u'\n');
        appendCueText(out, item.translated);
        out.append(u'\n');
    }
    // Trim the body (for WebVTT only what follows the header).
    const QStringView body = QStringView(out).sliced(bodyStart);
    const QStringView trimmed = trimView(body);
    const qsizetype lead = trimmed.data() - body.data();
    const qsizetype tail = body.size() - lead - trimmed.size();
    out.chop(tail);
    if (lead)
        out.remove(bodyStart, lead);
    return out;
}
