#include "preview/core/SubtitleLineBreaks.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <QHash>
#include <QStringList>

#include <algorithm>
#include <compare>
#include <memory>
#include <optional>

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

constexpr char16_t kZeroWidthSpace = 0x200B;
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

// Particles that end a Burmese phrase or clause, and the section marks: a
// line may end after them before it ends after any other word.
bool endsPhrase(const QString& text, qsizetype at)
{
    static const QStringList particles{
        QStringLiteral("သည်"), QStringLiteral("ပါတယ်"), QStringLiteral("တယ်"), QStringLiteral("မယ်"),
        QStringLiteral("လို့"), QStringLiteral("ပြီး"), QStringLiteral("နဲ့"), QStringLiteral("ကို"),
        QStringLiteral("၊"), QStringLiteral("။")};
    const QStringView before = QStringView(text).first(at);
    for (const QString& p : particles) {
        if (before.endsWith(p))
            return true;
    }
    return false;
}

// Breaks by class: a space, a word (or phrase end), a syllable, anything.
int breakClass(SubtitleLineBreaks::Level level)
{
    using L = SubtitleLineBreaks::Level;
    return level == L::Space ? 0 : level >= L::Word ? 1 : level == L::Syllable ? 2 : 3;
}

// Within a class, what a break costs against the lines' balance (as a share
// of the line width): a phrase end is the next best thing to a space.
double breakCost(SubtitleLineBreaks::Level level)
{
    using L = SubtitleLineBreaks::Level;
    return level == L::Space ? 0 : level == L::Phrase ? 0.1 : level == L::Word ? 0.25 : 0.5;
}

// How good a set of lines is; smaller is better, compared in this order.
struct Score {
    bool orphan = false;   // the last line is under a third of the widest
    int worstClass = 0;    // the worst break's class
    double cost = 0;       // the breaks' costs plus (widest - narrowest) / width
    auto operator<=>(const Score&) const = default;
};

// The best breaks for exactly `lines` lines (2 or 3) among `ends`, or none
// when no such set fits. Widths are measured once per stretch.
std::optional<QList<qsizetype>> balanced(qsizetype n, const QList<qsizetype>& ends,
                                         const QList<SubtitleLineBreaks::Level>& level,
                                         const SubtitleLineBreaks::Measure& measure, double maxWidth, int lines)
{
    QHash<qint64, double> widths;
    const auto width = [&](qsizetype from, qsizetype to) {
        const qint64 key = qint64(from) * (n + 1) + to;
        auto it = widths.constFind(key);
        if (it == widths.cend())
            it = widths.insert(key, measure(from, to));
        return *it;
    };
    const double limit = maxWidth + SubtitleLineBreaks::widthSlack;
    std::optional<Score> best;
    QList<qsizetype> bestEnds;
    const auto consider = [&](const QList<qsizetype>& cut) {
        QList<double> w;
        qsizetype from = 0;
        for (qsizetype end : cut) {
            w.append(width(from, end));
            from = end;
        }
        w.append(width(from, n));
        if (w.back() > limit)
            return;
        Score score;
        const double widest = *std::max_element(w.begin(), w.end());
        score.orphan = w.back() < widest / 3;
        for (qsizetype end : cut) {
            score.worstClass = std::max(score.worstClass, breakClass(level[end]));
            score.cost += breakCost(level[end]);
        }
        score.cost += (widest - *std::min_element(w.begin(), w.end())) / std::max(maxWidth, 1.0);
        if (!best || score < *best) {
            best = score;
            bestEnds = cut;
        }
    };
    for (qsizetype a = 0; a < ends.size() && width(0, ends[a]) <= limit; ++a) {
        if (lines == 2) {
            consider({ends[a]});
            continue;
        }
        for (qsizetype b = a + 1; b < ends.size() && width(ends[a], ends[b]) <= limit; ++b)
            consider({ends[a], ends[b]});
    }
    if (!best)
        return std::nullopt;
    QList<qsizetype> lengths;
    qsizetype from = 0;
    for (qsizetype end : bestEnds) {
        lengths.append(end - from);
        from = end;
    }
    lengths.append(n - from);
    return lengths;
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
            result[b] = endsPhrase(text, b) ? Level::Phrase : Level::Word;
    });
    // After white space (or a zero-width space, the writer's word break).
    for (qsizetype i = 1; i < n; ++i) {
        const QChar before = text.at(i - 1);
        if (result[i] >= Level::Grapheme && (before.isSpace() || before == QChar(kZeroWidthSpace))
            && !text.at(i).isSpace())
            result[i] = Level::Space;
    }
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
    const QList<qsizetype> fewest = greedyWrap(level, measure, maxWidth, false);
    if (fewest.size() < 2 || fewest.size() > kBalancedLines)
        return greedyWrap(level, measure, maxWidth, true);
    // As many lines as the text needs, balanced: the breaks between words
    // first, a syllable break only where no word break fits.
    QList<qsizetype> words;
    QList<qsizetype> syllables;
    for (qsizetype i = 1; i < n; ++i) {
        if (level[i] > Level::Syllable)
            words.append(i);
        if (level[i] >= Level::Syllable)
            syllables.append(i);
    }
    const int lines = int(fewest.size());
    if (auto best = balanced(n, words, level, measure, maxWidth, lines))
        return *best;
    if (auto best = balanced(n, syllables, level, measure, maxWidth, lines))
        return *best;
    return fewest;
}

QList<qsizetype> SubtitleLineBreaks::greedyWrap(const QList<Level>& level, const Measure& measure, double maxWidth,
                                                bool preferBest)
{
    const qsizetype n = level.size() - 1;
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
        if (end > 0 && preferBest) {
            // The last best break that fits wins over later weaker ones.
            Level wanted = Level::None;
            for (qsizetype e = end; e > start; --e)
                wanted = std::max(wanted, level[e]);
            if (wanted > Level::Syllable) {
                while (level[end] != wanted)
                    --end;
            }
        } else if (end < 0) {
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
