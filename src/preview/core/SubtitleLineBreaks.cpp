#include "preview/core/SubtitleLineBreaks.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

namespace {

bool isMyanmar(char16_t c)
{
    return (c >= 0x1000 && c <= 0x109F) || (c >= 0xA9E0 && c <= 0xA9FF) || (c >= 0xAA60 && c <= 0xAA7F);
}

bool isMark(char16_t c)
{
    const QChar::Category cat = QChar::category(char32_t(c));
    return cat == QChar::Mark_NonSpacing || cat == QChar::Mark_SpacingCombining || cat == QChar::Mark_Enclosing;
}

// Characters that must not start a line (they close what came before).
bool closesBefore(char16_t c)
{
    if (c == 0x104A || c == 0x104B)  // Myanmar little and full section marks
        return true;
    const QChar::Category cat = QChar::category(char32_t(c));
    return cat == QChar::Punctuation_Close || cat == QChar::Punctuation_FinalQuote || cat == QChar::Punctuation_Other;
}

bool opensAfter(char16_t c)
{
    const QChar::Category cat = QChar::category(char32_t(c));
    return cat == QChar::Punctuation_Open || cat == QChar::Punctuation_InitialQuote;
}

constexpr char16_t kVirama = 0x1039;  // stacks the next consonant under this one
constexpr char16_t kAsat = 0x103A;    // kills the vowel: the consonant closes a syllable
constexpr char16_t kDotBelow = 0x1037;

// One iterator of each kind per thread: creating one loads its rules and
// dictionaries. Graphemes come from ICU too: Qt 6.4 splits a Myanmar
// consonant from its medial or asat.
icu::BreakIterator* lineIterator()
{
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createLineInstance(icu::Locale("my"), status));
        return U_FAILURE(status) ? nullptr : std::move(it);
    }();
    return iterator.get();
}

icu::BreakIterator* graphemeIterator()
{
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(
            icu::BreakIterator::createCharacterInstance(icu::Locale("my"), status));
        return U_FAILURE(status) ? nullptr : std::move(it);
    }();
    return iterator.get();
}

// Calls `visit` with every boundary of `it` over `text` strictly inside it.
template <typename Visit>
void forEachBoundary(icu::BreakIterator* it, const QString& text, Visit visit)
{
    if (!it)
        return;
    const icu::UnicodeString alias(false, reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
    it->setText(alias);
    for (int32_t b = it->next(); b != icu::BreakIterator::DONE && b < text.size(); b = it->next())
        if (b > 0)
            visit(qsizetype(b));
    it->setText(icu::UnicodeString());  // drop the alias before `text` goes away
}

} // namespace

bool SubtitleLineBreaks::isSyllableStart(const QString& text, qsizetype i)
{
    if (i <= 0 || i >= text.size())
        return false;
    const char16_t c = text.at(i).unicode();
    const char16_t p = text.at(i - 1).unicode();
    const bool cm = isMyanmar(c);
    const bool pm = isMyanmar(p);
    if (!cm && !pm)
        return false;
    if (isMark(c) || closesBefore(c) || QChar::isSpace(char32_t(c)))
        return false;
    if (!cm)
        return true;  // Myanmar text followed by other text
    if (!pm)
        return !opensAfter(p);
    if (p == kVirama)
        return false;
    if (QChar::isDigit(char32_t(c)) && QChar::isDigit(char32_t(p)))
        return false;  // one number
    // A consonant followed by asat (after an optional dot below) or by the
    // virama belongs to the syllable before it.
    qsizetype j = i + 1;
    while (j < text.size() && text.at(j).unicode() == kDotBelow)
        ++j;
    return !(j < text.size() && (text.at(j).unicode() == kAsat || text.at(j).unicode() == kVirama));
}

QList<SubtitleLineBreaks::Level> SubtitleLineBreaks::levels(const QString& text)
{
    const qsizetype n = text.size();
    QList<Level> result(n + 1, Level::None);
    forEachBoundary(graphemeIterator(), text, [&](qsizetype b) { result[b] = Level::Grapheme; });
    for (qsizetype i = 1; i < n; ++i)
        if (result[i] == Level::Grapheme && isSyllableStart(text, i))
            result[i] = Level::Syllable;
    forEachBoundary(lineIterator(), text, [&](qsizetype b) {
        if (result[b] == Level::None)
            return;
        // The dictionary knows words, not every syllable: keep only its
        // breaks that fall between syllables.
        const bool myanmarSide = isMyanmar(text.at(b).unicode()) || isMyanmar(text.at(b - 1).unicode());
        if (!myanmarSide || result[b] == Level::Syllable)
            result[b] = Level::Word;
    });
    return result;
}

QList<qsizetype> SubtitleLineBreaks::wrap(const QString& text, const Measure& measure, double maxWidth)
{
    const qsizetype n = text.size();
    if (n == 0)
        return {0};
    // A paragraph that fits needs no break levels (ICU's iterators are the
    // dearer part of a short cue).
    if (measure(0, n) <= maxWidth + widthSlack)
        return {n};
    const QList<Level> level = levels(text);
    QList<qsizetype> between;  // ends between syllables (or words)
    QList<qsizetype> anywhere; // every end
    for (qsizetype i = 1; i < n; ++i) {
        if (level[i] >= Level::Syllable)
            between.append(i);
        if (level[i] != Level::None)
            anywhere.append(i);
    }
    // The farthest end after `start` in `ends` that fits, or -1. Widths grow
    // with the end from one syllable to the next, so it is found by halving.
    const auto farthestFitting = [&](const QList<qsizetype>& ends, qsizetype start) -> qsizetype {
        auto lo = std::upper_bound(ends.begin(), ends.end(), start);
        auto hi = ends.end();
        const auto first = lo;
        while (lo < hi) {
            const auto mid = lo + (hi - lo) / 2;
            if (measure(start, *mid) <= maxWidth + widthSlack)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo == first ? -1 : *(lo - 1);
    };

    QList<qsizetype> lengths;
    qsizetype start = 0;
    while (start < n) {
        if (start > 0 && measure(start, n) <= maxWidth + widthSlack) {
            lengths.append(n - start);
            break;
        }
        qsizetype end = farthestFitting(between, start);
        if (end > 0) {
            // The last word break that fits wins over later syllable breaks.
            for (qsizetype e = end; e > start; --e) {
                if (level[e] == Level::Word) {
                    end = e;
                    break;
                }
            }
        } else {
            // One syllable wider than the line: break inside it.
            end = farthestFitting(anywhere, start);
            if (end < 0) {
                const auto next = std::upper_bound(anywhere.begin(), anywhere.end(), start);
                end = next != anywhere.end() ? *next : n;
            }
        }
        lengths.append(end - start);
        start = end;
    }
    return lengths;
}
