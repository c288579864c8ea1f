#include "document/core/MyanmarTyping.h"

#include "document/core/MyanmarText.h"

namespace {

constexpr char16_t kE = 0x1031;
constexpr char16_t kYa = 0x103B;
constexpr char16_t kRa = 0x103C;
constexpr char16_t kVirama = 0x1039;
constexpr char16_t kAsat = 0x103A;
constexpr char16_t kDotBelow = 0x1037;

inline bool isConsonant(char16_t c) { return c >= 0x1000 && c <= 0x1021; }
inline bool isMedial(char16_t c) { return c >= 0x103B && c <= 0x103E; }
inline bool isPreBase(char16_t c) { return c == kE || c == kRa; }
inline bool isZeroWidth(char16_t c) { return c == 0x200B || c == 0x200C || c == 0x200D || c == 0xFEFF; }

inline bool isMark(char16_t c) { return isMyanmarMark(c); }

// What a mark may sit on: letters, independent vowels, digits (people write
// ၀ for ဝ) and the placeholders of the other Myanmar languages, a dotted
// circle or a no-break space.
inline bool isBase(char16_t c)
{
    return (c >= 0x1000 && c <= 0x102A) || c == 0x103F || (c >= 0x1040 && c <= 0x1049) || c == 0x104E
        || (c >= 0x1050 && c <= 0x1055) || (c >= 0x105A && c <= 0x105D) || c == 0x1061 || c == 0x1065
        || c == 0x1066 || (c >= 0x106E && c <= 0x1070) || (c >= 0x1075 && c <= 0x1081) || c == 0x108E
        || (c >= 0xAA60 && c <= 0xAA7F) || (c >= 0xA9E0 && c <= 0xA9FF) || c == 0x25CC || c == 0x00A0;
}

// A consonant that is a final (asat, possibly after dot below) or the top of
// a stack takes no vowel: ေ typed before it is not its own.
bool closedAt(const char16_t* s, qsizetype n, qsizetype j)
{
    qsizetype k = j + 1;
    while (k < n && s[k] == kDotBelow)
        ++k;
    return k < n && (s[k] == kAsat || s[k] == kVirama);
}

// The ambiguous case for someone who types in visual order: ေ (with or
// without ြ) after a consonant that has no vowel yet, before a consonant
// that can take it. Those marks move behind that consonant and its
// medials; marks of `text` before `from` (the context) are not looked at.
QString moveAmbiguousPreBase(const QString& text, qsizetype from)
{
    const char16_t* s = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype n = text.size();
    QString out;
    out.reserve(n);
    qsizetype i = 0;
    while (i < n) {
        if (i >= from && i > 0 && isPreBase(s[i])) {
            qsizetype j = i;
            while (j < n && isPreBase(s[j]))
                ++j;
            const char16_t prev = s[i - 1];
            // ြ sits on a bare consonant only; ေ on one with medials too.
            const bool open = isConsonant(prev) || (s[i] == kE && isMedial(prev));
            if (open && j < n && isConsonant(s[j]) && !closedAt(s, n, j)) {
                // Its own medials follow it; a ြ after it is the next
                // syllable's, typed before that one's consonant.
                qsizetype k = j + 1;
                while (k < n && isMedial(s[k]) && s[k] != kRa)
                    ++k;
                // In storage order: the consonant, ြ, its other medials, ေ.
                out.append(QChar(s[j]));
                for (qsizetype m = i; m < j; ++m) {
                    if (s[m] == kRa)
                        out.append(QChar(kRa));
                }
                out.append(QStringView(text).sliced(j + 1, k - j - 1));
                for (qsizetype m = i; m < j; ++m) {
                    if (s[m] == kE)
                        out.append(QChar(kE));
                }
                i = k;
                continue;
            }
        }
        out.append(QChar(s[i++]));
    }
    return out;
}

}  // namespace

QString repairMyanmarInput(const QString& context, const QString& typed, MyanmarTyping typing)
{
    QString text = context + typed;
    if (typing == MyanmarTyping::VisualOrder)
        text = moveAmbiguousPreBase(text, context.size());
    return normalizeMyanmarUnicodeText(text);
}

QString moveAmbiguousMyanmarPreBase(const QString& text)
{
    return moveAmbiguousPreBase(text, 0);
}

qsizetype myanmarSyllableStart(QStringView text, qsizetype at)
{
    const char16_t* s = reinterpret_cast<const char16_t*>(text.data());
    qsizetype k = at;
    const auto takeMarks = [&] {
        while (k > 0 && (isMark(s[k - 1]) || isZeroWidth(s[k - 1])))
            --k;
    };
    takeMarks();
    while (k > 0 && isBase(s[k - 1])) {
        --k;
        // A stacked consonant and ေ or ြ typed before their letter belong
        // to the syllable before them as well.
        if (k > 0 && (s[k - 1] == kVirama || isPreBase(s[k - 1]) || s[k - 1] == kYa)) {
            takeMarks();
            continue;
        }
        break;
    }
    return k;
}

bool isWellFormedMyanmar(QStringView text)
{
    const char16_t* s = reinterpret_cast<const char16_t*>(text.data());
    const qsizetype n = text.size();
    bool base = false;   // a letter the next mark may sit on
    int prevRank = 0;
    unsigned seen = 0;   // bit per mark U+102B..U+103E of the syllable
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = s[i];
        if (isBase(c)) {
            base = true;
            prevRank = 0;
            seen = 0;
            continue;
        }
        if (!isMark(c)) {
            base = false;
            continue;
        }
        if (!base)
            return false;
        if (c == kVirama) {
            if (i + 1 >= n || !isConsonant(s[i + 1]))
                return false;
            continue;
        }
        // An asat ends a consonant (after its dot below, or the AA of ော်).
        if (c == kAsat) {
            const char16_t prev = s[i - 1];
            const char16_t before = i >= 2 ? s[i - 2] : 0;
            if (!(isConsonant(prev) || prev == 0x102B || prev == 0x102C
                  || (prev == kDotBelow && (isConsonant(before) || before == 0x102B || before == 0x102C))))
                return false;
        }
        // Kinzi (asat, virama) and the asat of ကျွန်ုပ် stand outside the order.
        if (c == kAsat && i + 1 < n
            && (s[i + 1] == kVirama || (isBase(s[i - 1]) && (s[i + 1] == 0x102F || s[i + 1] == 0x1030))))
            continue;
        // Dot below and asat come in either order (the same text to Unicode).
        const int rank = c == kAsat ? myanmarMarkRank(kDotBelow) : myanmarMarkRank(c);
        if (rank == 0)
            continue;
        const unsigned bit = 1u << (c - 0x102B);
        if (rank < prevRank || (seen & bit))
            return false;
        prevRank = rank;
        seen |= bit;
    }
    return true;
}

bool showsVisualOrderTyping(QStringView text)
{
    const char16_t* s = reinterpret_cast<const char16_t*>(text.data());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (!isPreBase(s[i]))
            continue;
        qsizetype j = i;
        while (j < n && isPreBase(s[j]))
            ++j;
        if (j >= n || !isConsonant(s[j]))
            continue;
        const char16_t prev = i > 0 ? s[i - 1] : 0;
        const bool startsSyllable = i == 0 || (!isBase(prev) && !isMark(prev))
            || (myanmarMarkRank(prev) >= myanmarMarkRank(0x102D));
        if (startsSyllable)
            return true;
        i = j;
    }
    return false;
}
