#include "document/core/BurmeseChecks.h"

#include "document/core/MyanmarText.h"
#include "document/core/MyanmarTyping.h"
#include "document/core/SubtitleDocument.h"
#include "document/core/ZawgyiDetector.h"

#include <QStringList>

namespace {

constexpr char16_t kWa = 0x101D;
constexpr char16_t kMyanmarZero = 0x1040;

bool isLetter(char16_t c) { return c >= 0x1000 && c <= 0x102A; }
bool isMark(char16_t c) { return c >= 0x102B && c <= 0x103E; }
bool isMyanmarDigit(char16_t c) { return c >= 0x1040 && c <= 0x1049; }
bool isLatinDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool isDigit(char16_t c) { return isMyanmarDigit(c) || isLatinDigit(c); }
bool isZeroWidth(char16_t c) { return c == 0x200B || c == 0x200C || c == 0x200D; }

bool hasMyanmar(const QString& text)
{
    for (QChar c : text) {
        if (c.unicode() >= 0x1000 && c.unicode() <= 0x109F)
            return true;
    }
    return false;
}

// o, O, 0 or ၀ starting or inside a Burmese word, where only ဝ makes
// sense: followed by a Burmese letter or mark, and not part of a Latin word
// or of a number.
bool standsForWa(const QString& s, qsizetype i)
{
    const char16_t c = s[i].unicode();
    if (c != u'o' && c != u'O' && c != u'0' && c != kMyanmarZero)
        return false;
    const QChar prev = i > 0 ? s[i - 1] : QChar();
    const char16_t next = i + 1 < s.size() ? s[i + 1].unicode() : 0;
    if (!isLetter(next) && !isMark(next))
        return false;
    return !(prev.isLetter() && !isLetter(prev.unicode())) && !isDigit(prev.unicode());
}

bool doubledMark(const QString& s, qsizetype i)
{
    return i > 0 && isMark(s[i].unicode()) && s[i] == s[i - 1];
}

// A number in both kinds of digits is written in the kind most of its
// digits are.
QString withDigitsOfOneKind(const QString& text, bool* mixed)
{
    QString out = text;
    qsizetype i = 0;
    while (i < out.size()) {
        if (!isDigit(out[i].unicode())) {
            ++i;
            continue;
        }
        qsizetype j = i;
        int myanmar = 0, latin = 0;
        for (; j < out.size() && isDigit(out[j].unicode()); ++j)
            (isMyanmarDigit(out[j].unicode()) ? myanmar : latin)++;
        if (myanmar > 0 && latin > 0) {
            *mixed = true;
            for (qsizetype k = i; k < j; ++k) {
                const char16_t c = out[k].unicode();
                if (myanmar >= latin && isLatinDigit(c))
                    out[k] = QChar(char16_t(kMyanmarZero + (c - u'0')));
                else if (myanmar < latin && isMyanmarDigit(c))
                    out[k] = QChar(char16_t(u'0' + (c - kMyanmarZero)));
            }
        }
        i = j;
    }
    return out;
}

}  // namespace

namespace BurmeseChecks {

BurmeseIssues check(const QString& text)
{
    BurmeseIssues issues;
    if (!hasMyanmar(text))
        return issues;
    if (ZawgyiDetector::toUnicode(text).convertedLines > 0)
        issues |= BurmeseIssue::Zawgyi;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (doubledMark(text, i))
            issues |= BurmeseIssue::DoubledMark;
        if (isZeroWidth(text[i].unicode()) && i + 1 < text.size() && isMark(text[i + 1].unicode()))
            issues |= BurmeseIssue::StrayInvisible;
        if (standsForWa(text, i))
            issues |= BurmeseIssue::LookAlike;
    }
    // Marks out of order, once what the other checks find is left aside.
    QString bare = text;
    bare.removeIf([](QChar c) { return isZeroWidth(c.unicode()); });
    if (!issues.testFlag(BurmeseIssue::Zawgyi) && !issues.testFlag(BurmeseIssue::DoubledMark)
        && !isWellFormedMyanmar(bare) && normalizeMyanmarUnicodeText(bare) != bare)
        issues |= BurmeseIssue::MarkOrder;
    bool mixed = false;
    withDigitsOfOneKind(text, &mixed);
    if (mixed)
        issues |= BurmeseIssue::MixedDigits;
    return issues;
}

QString fix(const QString& text)
{
    if (check(text) == BurmeseIssues())
        return text;
    QString out = ZawgyiDetector::toUnicode(text).text;
    for (qsizetype i = 0; i < out.size(); ++i) {
        if (standsForWa(out, i))
            out[i] = QChar(kWa);
    }
    // A mark typed twice with no letter after it for the second to go to.
    for (qsizetype i = out.size() - 1; i > 0; --i) {
        if (doubledMark(out, i) && !(i + 1 < out.size() && isLetter(out[i + 1].unicode())))
            out.remove(i, 1);
    }
    bool mixed = false;
    out = withDigitsOfOneKind(out, &mixed);
    // The normaliser puts marks in order, drops repeated ones and the
    // zero-width characters in front of a mark.
    return normalizeMyanmarUnicodeText(out);
}

QString describe(BurmeseIssues issues)
{
    QStringList parts;
    if (issues.testFlag(BurmeseIssue::Zawgyi))
        parts << QStringLiteral("still in Zawgyi");
    if (issues.testFlag(BurmeseIssue::MarkOrder))
        parts << QStringLiteral("marks out of order");
    if (issues.testFlag(BurmeseIssue::DoubledMark))
        parts << QStringLiteral("a mark typed twice");
    if (issues.testFlag(BurmeseIssue::StrayInvisible))
        parts << QStringLiteral("a zero-width character before a mark");
    if (issues.testFlag(BurmeseIssue::LookAlike))
        parts << QStringLiteral("o or ၀ for ဝ");
    if (issues.testFlag(BurmeseIssue::MixedDigits))
        parts << QStringLiteral("Myanmar and Latin digits in one number");
    return parts.join(QStringLiteral(", "));
}

int fixCues(SubtitleDocument& document, int row)
{
    QList<CueChange> changes;
    for (int i = row < 0 ? 0 : row; i < (row < 0 ? document.count() : std::min(row + 1, document.count())); ++i) {
        SubtitleItem cue = document.cue(i);
        const QString fixed = fix(cue.translated);
        if (fixed == cue.translated)
            continue;
        cue.translated = fixed;
        changes.append({i, std::move(cue)});
    }
    if (!changes.isEmpty())
        document.changeCues(changes, QStringLiteral("Fix Burmese text"));
    return int(changes.size());
}

}  // namespace BurmeseChecks
