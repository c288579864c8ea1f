#include "document/core/MyanmarText.h"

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

// A syllable starts at p unless the unit before it (in the pass's input)
// belongs to the syllable already: a consonant, a vowel sign or medial
// (U+102B..U+103E) or one of U+1056..U+1059.
inline bool atSyllableStart(const char16_t* s, qsizetype p)
{
    if (p == 0)
        return true;
    const char16_t prev = s[p - 1];
    return !(isConsonant(prev) || (prev >= 0x102B && prev <= 0x103E) || (prev >= 0x1056 && prev <= 0x1059));
}

inline bool isInvisible(char16_t c, bool dottedCircle)
{
    return c == 0xFEFF || c == 0x200B || c == 0x200C || c == 0x200D || (dottedCircle && c == 0x25CC);
}

// Step 1: drops byte-order marks, zero-width characters and (document
// normaliser only) the dotted circle.
QString removeInvisibles(const QString& text, bool dottedCircle)
{
    const char16_t* s = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype n = text.size();
    qsizetype first = 0;
    while (first < n && !isInvisible(s[first], dottedCircle))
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
        if (!isInvisible(s[i], dottedCircle))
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

// The reordering pass. `full` selects the document rule set (rules 1 to 6);
// the export variant has rules 1, 5 and 6 only. The output always has the
// input's length, so it is written into a copy position by position; the
// syllable-start test reads the untouched input.
bool moveLoosePreBase(QString& text, bool full)
{
    const qsizetype n = text.size();
    const char16_t* s = reinterpret_cast<const char16_t*>(text.constData());

    auto ruleAt = [&](qsizetype p) -> int {
        const char16_t c = s[p];
        if (c == kYa || c == kRa) {
            if (p + 1 >= n || !atSyllableStart(s, p))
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
            if (p + 1 >= n || !isConsonant(s[p + 1]) || !atSyllableStart(s, p))
                return 0;
            if (full && p + 2 < n && isMedial(s[p + 2]))
                return 4;
            return 5;
        }
        return 0;
    };

    qsizetype p = 0;
    int rule = 0;
    for (; p < n; ++p) {
        const char16_t c = s[p];
        if ((c == kE || c == kYa || c == kRa) && (rule = ruleAt(p)) != 0)
            break;
    }
    if (p >= n)
        return false;

    QString out(text);
    char16_t* o = reinterpret_cast<char16_t*>(out.data());  // detaches: s stays the input
    while (p < n) {
        const char16_t c = s[p];
        rule = (c == kE || c == kYa || c == kRa) ? ruleAt(p) : 0;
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

bool mayNeedReordering(const QString& text)
{
    for (QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c == kE || c == kYa || c == kRa)
            return true;
    }
    return false;
}

QString normalize(const QString& input, bool document)
{
    QString text = removeInvisibles(input, document);
    if (!mayNeedReordering(text))
        return text;
    // Every rule moves an E to the right or a consonant to the left and none
    // moves a consonant to the right, so this loop ends. Any match changes the
    // text, so an iteration without matches is the fixed point.
    for (;;) {
        bool changed = swapEMedialConsonant(text, kYa, document ? kYa : kRa);
        changed |= swapEMedialConsonant(text, kRa, kRa);
        changed |= moveEAfterMedials(text);
        changed |= moveLoosePreBase(text, document);
        if (!changed)
            return text;
    }
}

}  // namespace

QString _normalizeMyanmarUnicodeText(const QString& text)
{
    return normalize(text, true);
}

QString _moveLooseMyanmarPreBaseE(const QString& text)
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
