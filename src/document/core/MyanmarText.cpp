#include "document/core/MyanmarText.h"

#include <algorithm>
#include <utility>
#include <vector>

// Everything here works on UTF-16 code units. The passes are hand-written
// scans: each one first looks for a match and returns the input untouched (no
// copy) when there is none, which is the common case for text that is already
// in storage order.

namespace {

constexpr char16_t kE = 0x1031;   // vowel sign E
constexpr char16_t kYa = 0x103B;  // medial YA
constexpr char16_t kRa = 0x103C;  // medial RA

inline bool isConsonant(char16_t c) { return c >= 0x1000 && c <= 0x1021; }
inline bool isMedial(char16_t c) { return c >= 0x103B && c <= 0x103E; }

// Vowel signs, tone marks, asat and visarga come after E and the medials in
// storage order, so an E or medial that follows one of them belongs to the
// next syllable: it was typed in visual order, before its consonant.
inline bool closesSyllable(char16_t c)
{
    return (c >= 0x102B && c <= 0x1030) || c == 0x1032 || (c >= 0x1036 && c <= 0x1038) || c == 0x103A;
}

// An E (or RA) right after one that already sits on its consonant is the
// next syllable's, typed before its consonant: a syllable has one of each.
inline bool repeatsPlacedPreBase(const char16_t* s, qsizetype p)
{
    return (s[p] == kE || s[p] == kRa) && p >= 2 && s[p - 1] == s[p] && (isConsonant(s[p - 2]) || isMedial(s[p - 2]));
}

// A syllable starts at p unless the unit before it (in the pass's input)
// belongs to the syllable already: a consonant, a vowel sign or medial
// (U+102B..U+103E) or one of U+1056..U+1059. The document normaliser (`full`)
// also starts one after a unit that closes a syllable.
inline bool atSyllableStart(const char16_t* s, qsizetype p, bool full)
{
    if (p == 0)
        return true;
    const char16_t prev = s[p - 1];
    // After a virama the next consonant is stacked: ေ typed before it is its.
    // ြ and ျ never share a syllable.
    if (full && (closesSyllable(prev) || repeatsPlacedPreBase(s, p) || (prev == 0x1039 && s[p] == kE)
                 || (s[p] == kRa && prev == kYa)))
        return true;
    return !(isConsonant(prev) || (prev >= 0x102B && prev <= 0x103E) || (prev >= 0x1056 && prev <= 0x1059));
}

inline bool isMyanmarChar(char16_t c)
{
    return c >= 0x1000 && c <= 0x109F;
}

// Step 1. A byte-order mark inside text is never meant. Zero-width space,
// joiner and non-joiner are the writer's (word-break hints, emoji
// sequences, Persian and Indic shaping) and stay, except in front of a
// Myanmar mark, where they only cut the mark off its letter. A dotted circle
// beside Myanmar text is a placeholder copied from a character picker (the
// document normaliser drops it there); elsewhere it is text.
inline bool isZeroWidth(char16_t c)
{
    return c == 0xFEFF || c == 0x200B || c == 0x200C || c == 0x200D;
}

// The nearest unit from i on in direction `step` that is neither zero-width
// nor (when `overCircles`) a dotted circle; 0 past the ends. Looking past
// what is dropped keeps the step a fixed point.
inline char16_t neighbour(const char16_t* s, qsizetype n, qsizetype i, int step, bool overCircles)
{
    for (; i >= 0 && i < n; i += step) {
        if (!isZeroWidth(s[i]) && !(overCircles && s[i] == 0x25CC))
            return s[i];
    }
    return 0;
}

inline bool isDropped(const char16_t* s, qsizetype n, qsizetype i, bool dottedCircle)
{
    const char16_t c = s[i];
    if (c == 0xFEFF)
        return true;
    if (c == 0x200B || c == 0x200C || c == 0x200D) {
        // ေ and ြ typed before their consonant start the syllable after it.
        const char16_t next = neighbour(s, n, i + 1, 1, dottedCircle);
        return isMyanmarMark(next) && next != kE && next != kRa;
    }
    if (dottedCircle && c == 0x25CC)
        return isMyanmarChar(neighbour(s, n, i + 1, 1, true)) || isMyanmarChar(neighbour(s, n, i - 1, -1, true));
    return false;
}

QString removeInvisibles(const QString& text, bool dottedCircle)
{
    const char16_t* s = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype n = text.size();
    qsizetype first = 0;
    while (first < n && !isDropped(s, n, first, dottedCircle))
        ++first;
    if (first == n)
        return text;
    QString out;
    out.resize(n);
    char16_t* o = reinterpret_cast<char16_t*>(out.data());
    qsizetype w = 0;
    for (qsizetype i = 0; i < first; ++i)
        o[w++] = s[i];
    for (qsizetype i = first; i < n; ++i) {
        if (!isDropped(s, n, i, dottedCircle))
            o[w++] = s[i];
    }
    out.truncate(w);
    return out;
}

// Sub-steps 2.1 and 2.2: E, medial, consonant -> consonant, written medial, E
// (left to right, without overlap).
bool swapEMedialConsonant(QString& text, char16_t medial, char16_t written)
{
    const qsizetype n = text.size();
    const char16_t* s = reinterpret_cast<const char16_t*>(text.constData());
    qsizetype i = 0;
    for (; i + 2 < n; ++i) {
        if (s[i] == kE && s[i + 1] == medial && isConsonant(s[i + 2]))
            break;
    }
    if (i + 2 >= n)
        return false;
    // Same length: rewrite in place from the first match on.
    char16_t* d = reinterpret_cast<char16_t*>(text.data());
    while (i + 2 < n) {
        if (d[i] == kE && d[i + 1] == medial && isConsonant(d[i + 2])) {
            d[i] = d[i + 2];
            d[i + 1] = written;
            d[i + 2] = kE;
            i += 3;
        } else {
            ++i;
        }
    }
    return true;
}

// Sub-step 2.3: consonant, E, medials -> consonant, medials, E.
bool moveEAfterMedials(QString& text)
{
    const qsizetype n = text.size();
    const char16_t* s = reinterpret_cast<const char16_t*>(text.constData());
    qsizetype i = 0;
    for (; i + 2 < n; ++i) {
        if (isConsonant(s[i]) && s[i + 1] == kE && isMedial(s[i + 2]))
            break;
    }
    if (i + 2 >= n)
        return false;
    char16_t* d = reinterpret_cast<char16_t*>(text.data());
    while (i + 2 < n) {
        if (isConsonant(d[i]) && d[i + 1] == kE && isMedial(d[i + 2])) {
            qsizetype j = i + 2;
            while (j < n && isMedial(d[j])) {
                d[j - 1] = d[j];
                ++j;
            }
            d[j - 1] = kE;
            i = j;
        } else {
            ++i;
        }
    }
    return true;
}

// The reordering rule (1 to 5) that applies at p, or 0 for rule 6. The
// export variant knows rules 1 and 5 only.
int ruleAt(const char16_t* s, qsizetype n, qsizetype p, bool full)
{
    const char16_t c = s[p];
    if (c == kYa || c == kRa) {
        if (p + 1 >= n || !atSyllableStart(s, p, full))
            return 0;
        if (p + 2 < n && s[p + 1] == kE && isConsonant(s[p + 2]))
            return 1;
        if (full && isConsonant(s[p + 1])) {
            if (p + 2 < n && s[p + 2] == kE)
                return 2;
            return 3;
        }
        return 0;
    }
    if (c == kE) {
        if (p + 1 >= n || !isConsonant(s[p + 1]) || !atSyllableStart(s, p, full))
            return 0;
        if (full && p + 2 < n && isMedial(s[p + 2]))
            return 4;
        return 5;
    }
    return 0;
}

// The reordering pass. `full` selects the document rule set (rules 1 to 6);
// the export variant has rules 1, 5 and 6 only. The output always has the
// input's length, so it is written into a copy position by position; the
// syllable-start test reads the untouched input.
bool moveLoosePreBase(QString& text, bool full)
{
    const qsizetype n = text.size();
    const char16_t* s = reinterpret_cast<const char16_t*>(text.constData());


    qsizetype p = 0;
    int rule = 0;
    for (; p < n; ++p) {
        const char16_t c = s[p];
        if ((c == kE || c == kYa || c == kRa) && (rule = ruleAt(s, n, p, full)) != 0)
            break;
    }
    if (p >= n)
        return false;

    QString out(text);
    char16_t* o = reinterpret_cast<char16_t*>(out.data());  // detaches: s stays the input
    while (p < n) {
        const char16_t c = s[p];
        rule = (c == kE || c == kYa || c == kRa) ? ruleAt(s, n, p, full) : 0;
        switch (rule) {
        case 1:  // YA/RA, E, consonant
            o[p] = s[p + 2];
            o[p + 1] = kRa;
            o[p + 2] = kE;
            p += 3;
            break;
        case 2:  // YA/RA, consonant, E
            o[p] = s[p + 1];
            o[p + 1] = kRa;
            o[p + 2] = kE;
            p += 3;
            break;
        case 3:  // YA/RA, consonant
            o[p] = s[p + 1];
            o[p + 1] = kRa;
            p += 2;
            break;
        case 4:  // E, consonant, medial
            o[p] = s[p + 1];
            o[p + 1] = s[p + 2];
            o[p + 2] = kE;
            p += 3;
            break;
        case 5:  // E, consonant
            o[p] = s[p + 1];
            o[p + 1] = kE;
            p += 2;
            break;
        default:
            o[p] = c;
            ++p;
            break;
        }
    }
    text = std::move(out);
    return true;
}

// True if any sub-step of an iteration would match, i.e. if the text is not
// yet normal. One scan; every pattern has an E, YA or RA at a fixed place.
bool anyMatch(const QString& text, bool full)
{
    const char16_t* s = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = s[i];
        if (c == kE) {
            if (i + 2 < n && (s[i + 1] == kYa || s[i + 1] == kRa) && isConsonant(s[i + 2]))
                return true;  // 2.1, 2.2
            if (i > 0 && i + 1 < n && isConsonant(s[i - 1]) && isMedial(s[i + 1]))
                return true;  // 2.3
            if (ruleAt(s, n, i, full))
                return true;
        } else if ((c == kYa || c == kRa) && ruleAt(s, n, i, full)) {
            return true;
        }
    }
    return false;
}

// One iteration (sub-steps 2.1 to 2.4); returns whether anything changed.
bool iterateOnce(QString& text, bool document)
{
    bool changed = swapEMedialConsonant(text, kYa, document ? kYa : kRa);
    changed |= swapEMedialConsonant(text, kRa, kRa);
    changed |= moveEAfterMedials(text);
    changed |= moveLoosePreBase(text, document);
    return changed;
}

// Every pass is a local rewrite: what it writes at a position depends only on
// the units a few positions around it, and on the run of medials that
// position is in. So an iteration can only change the text near what the
// previous iteration changed, and it can be computed on a window of the text
// that reaches far enough past that. kMargin is well above the reach of the
// four passes together (9 units) outside medial runs, which the windows take
// in whole.
constexpr qsizetype kMargin = 16;

qsizetype reachLeft(const char16_t* s, qsizetype p)
{
    p = std::max<qsizetype>(0, p - kMargin);
    while (p > 0 && isMedial(s[p - 1]))
        --p;
    return std::max<qsizetype>(0, p - kMargin);
}

qsizetype reachRight(const char16_t* s, qsizetype n, qsizetype p)
{
    p = std::min(n, p + kMargin);
    while (p < n && isMedial(s[p]))
        ++p;
    return std::min(n, p + kMargin);
}

struct Range {
    qsizetype begin;
    qsizetype end;
};

// Appends the runs of positions (offset by `at`) where a and b differ.
void appendDifferences(std::vector<Range>& out, const char16_t* a, const char16_t* b, qsizetype n, qsizetype at)
{
    qsizetype i = 0;
    while (i < n) {
        if (a[i] == b[i]) {
            ++i;
            continue;
        }
        const qsizetype from = i;
        while (i < n && a[i] != b[i])
            ++i;
        if (!out.empty() && out.back().end >= at + from)
            out.back().end = at + i;
        else
            out.push_back({at + from, at + i});
    }
}

// Mark order within a syllable (document normaliser only): medials YA RA WA
// HA, vowel E, upper vowels, lower vowels, AA, anusvara, dot below, asat,
// visarga. Rank 0 is anything else; it ends a run of marks.
constexpr unsigned char kMarkRank[] = {
    8, 8,        // U+102B, U+102C  tall and short AA
    6, 6,        // U+102D, U+102E  I, II
    7, 7,        // U+102F, U+1030  U, UU
    5,           // U+1031          E
    6,           // U+1032          AI
    0, 0, 0,     // U+1033..U+1035  (not Burmese)
    9, 10,       // U+1036, U+1037  anusvara, dot below
    12,          // U+1038          visarga
    0,           // U+1039          virama: it stacks the next consonant
    11,          // U+103A          asat
    1, 2, 3, 4,  // U+103B..U+103E  medials YA, RA, WA, HA
};

constexpr int kFirstVowelRank = 6;

// The rank of the unit at i. An asat that starts a kinzi (asat, virama) or
// stands right after a consonant before a lower vowel (as in ကျွန်ုပ်) keeps
// its place: both are valid storage order. An E or medial after a vowel sign,
// tone mark or asat belongs to the next syllable (typed before its consonant)
// and is left to the reordering pass.
inline int rankAt(const char16_t* s, qsizetype n, qsizetype i)
{
    const char16_t c = s[i];
    if (c < 0x102B || c > 0x103E)
        return 0;
    const int rank = kMarkRank[c - 0x102B];
    if (repeatsPlacedPreBase(s, i))
        return 0;
    if (rank < kFirstVowelRank && i > 0 && s[i - 1] >= 0x102B && s[i - 1] <= 0x103E
        && kMarkRank[s[i - 1] - 0x102B] >= kFirstVowelRank)
        return 0;
    if (c == 0x103A && i + 1 < n) {
        const char16_t next = s[i + 1];
        if (next == 0x1039 || (i > 0 && s[i - 1] >= 0x1000 && s[i - 1] <= 0x102A && (next == 0x102F || next == 0x1030)))
            return 0;
    }
    return rank;
}

// True when every run of marks in [from, to) is in rank order and holds no
// unit twice.
bool runsInOrder(const char16_t* s, qsizetype n, qsizetype from, qsizetype to)
{
    int prevRank = 0;
    unsigned seen = 0;  // bit per unit U+102B..U+103E in the current run
    for (qsizetype i = from; i < to; ++i) {
        const int rank = rankAt(s, n, i);
        if (rank == 0) {
            prevRank = 0;
            seen = 0;
            continue;
        }
        const unsigned bit = 1u << (s[i] - 0x102B);
        if (rank < prevRank || (seen & bit))
            return false;
        prevRank = rank;
        seen |= bit;
    }
    return true;
}

inline int plainRank(char16_t c)
{
    return c >= 0x102B && c <= 0x103E ? kMarkRank[c - 0x102B] : 0;
}

// runsInOrder on the whole text, fast: the scan uses the plain ranks, whose
// runs are only ever longer than the real ones, so it never misses a fault;
// where it sees one, the real ranks decide for that run alone.
bool marksInOrder(const QString& text)
{
    const char16_t* s = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype n = text.size();
    int prevRank = 0;
    unsigned seen = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const int rank = plainRank(s[i]);
        if (rank == 0) {
            prevRank = 0;
            seen = 0;
            continue;
        }
        const unsigned bit = 1u << (s[i] - 0x102B);
        if (rank < prevRank || (seen & bit)) {
            qsizetype from = i;
            while (from > 0 && plainRank(s[from - 1]) != 0)
                --from;
            qsizetype to = i;
            while (to < n && plainRank(s[to]) != 0)
                ++to;
            if (!runsInOrder(s, n, from, to))
                return false;
            i = to - 1;
            prevRank = 0;
            seen = 0;
            continue;
        }
        prevRank = rank;
        seen |= bit;
    }
    return true;
}

// Sorts every run of marks into rank order (stable, so marks of equal rank
// keep their order) and keeps the first of repeated identical marks. Returns
// whether anything changed.
bool orderMarks(QString& text)
{
    if (marksInOrder(text))
        return false;
    const char16_t* s = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype n = text.size();
    QString out;
    out.reserve(n);
    std::vector<std::pair<int, char16_t>> run;
    qsizetype i = 0;
    while (i < n) {
        if (rankAt(s, n, i) == 0) {
            out.append(QChar(s[i++]));
            continue;
        }
        run.clear();
        for (; i < n; ++i) {
            const int rank = rankAt(s, n, i);
            if (rank == 0)
                break;
            run.emplace_back(rank, s[i]);
        }
        std::stable_sort(run.begin(), run.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        unsigned seen = 0;
        for (const auto& [rank, unit] : run) {
            const unsigned bit = 1u << (unit - 0x102B);
            if (!(seen & bit))
                out.append(QChar(unit));
            seen |= bit;
        }
    }
    const bool changed = out != text;
    text = std::move(out);
    return changed;
}

// Sub-steps 2.1 to 2.4 repeated until nothing changes.
void reorderPreBase(QString& text, bool document)
{
    if (!anyMatch(text, document))
        return;
    // Repeat until an iteration changes nothing. Every rule moves an E to the
    // right or a consonant to the left and none moves a consonant to the
    // right, so this ends; any match changes the text, so an iteration
    // without matches is the fixed point.
    const QString before = text;
    if (!iterateOnce(text, document))
        return;
    std::vector<Range> dirty;
    appendDifferences(dirty, reinterpret_cast<const char16_t*>(before.constData()),
                      reinterpret_cast<const char16_t*>(text.constData()), text.size(), 0);

    // Later iterations only look at windows around the previous changes, so
    // long chains of moves (each iteration moving one letter a little) cost
    // time in proportion to the moves, not to the text length.
    const qsizetype n = text.size();
    std::vector<Range> writes;
    std::vector<Range> reads;
    std::vector<QString> results;
    while (!dirty.empty()) {
        const char16_t* s = reinterpret_cast<const char16_t*>(text.constData());
        writes.clear();
        reads.clear();
        for (const Range& d : dirty) {
            const qsizetype a = reachLeft(s, d.begin);
            const qsizetype b = reachRight(s, n, d.end);
            const Range read{reachLeft(s, a), reachRight(s, n, b)};
            if (!writes.empty() && read.begin < reads.back().end) {
                writes.back().end = b;
                reads.back().end = read.end;
            } else {
                writes.push_back({a, b});
                reads.push_back(read);
            }
        }
        // Compute every window from this iteration's input, then write back.
        results.clear();
        for (const Range& r : reads) {
            QString window = text.mid(r.begin, r.end - r.begin);
            iterateOnce(window, document);
            results.push_back(std::move(window));
        }
        dirty.clear();
        char16_t* d = reinterpret_cast<char16_t*>(text.data());
        for (size_t w = 0; w < writes.size(); ++w) {
            const Range& wr = writes[w];
            const char16_t* out = reinterpret_cast<const char16_t*>(results[w].constData()) + (wr.begin - reads[w].begin);
            appendDifferences(dirty, d + wr.begin, out, wr.end - wr.begin, wr.begin);
            std::copy(out, out + (wr.end - wr.begin), d + wr.begin);
        }
    }
}

QString normalize(const QString& input, bool document)
{
    QString text = removeInvisibles(input, document);
    // Moving marks can bring a zero-width character kept before an E or RA
    // in front of another mark, where it goes too; each repeat drops one at
    // least.
    for (;;) {
        reorderPreBase(text, document);
        // The document normaliser also puts the marks of each syllable in
        // order. Dropping a repeated mark can bring an E or medial next to a
        // consonant, so both steps repeat until neither changes anything.
        while (document && orderMarks(text))
            reorderPreBase(text, document);
        QString again = removeInvisibles(text, document);
        if (again.size() == text.size())
            return text;
        text = std::move(again);
    }
}

}  // namespace

QString normalizeMyanmarUnicodeText(const QString& text)
{
    return normalize(text, true);
}

bool isMyanmarMark(char16_t c)
{
    return (c >= 0x102B && c <= 0x103E) || (c >= 0x1056 && c <= 0x1059) || (c >= 0x105E && c <= 0x1060)
        || (c >= 0x1062 && c <= 0x1064) || (c >= 0x1067 && c <= 0x106D) || (c >= 0x1071 && c <= 0x1074)
        || (c >= 0x1082 && c <= 0x108D) || c == 0x108F || (c >= 0x109A && c <= 0x109D);
}

int myanmarMarkRank(char16_t c)
{
    return plainRank(c);
}

QString moveLooseMyanmarPreBaseE(const QString& text)
{
    QString out = text;
    moveLoosePreBase(out, true);
    return out;
}

QString exportNormalizeMyanmarUnicodeText(const QString& text)
{
    return normalize(text, false);
}

QString exportMoveLooseMyanmarPreBaseE(const QString& text)
{
    QString out = text;
    moveLoosePreBase(out, false);
    return out;
}
