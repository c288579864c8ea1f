#include "document/core/ZawgyiDetector.h"

#include "document/core/MyanmarText.h"
#include "document/core/MyanmarTyping.h"

#include <QDebug>
#include <QStringList>

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

// The model file, compiled in by src/document/CMakeLists.txt.
extern const unsigned char kZawgyiModelData[];
extern const std::size_t kZawgyiModelSize;

namespace {

// Log-odds thresholds (log P(Unicode) − log P(Zawgyi)). A text is Zawgyi
// below kZawgyiBelow (p > 0.95). A line goes against the verdict on its whole
// file only when it is far clearer than that (p > 0.999 or p < 0.001).
const double kZawgyiBelow = -std::log(19.0);
const double kClearZawgyiBelow = -std::log(999.0);
const double kClearUnicodeAbove = std::log(999.0);

// The model's states: every code point of the Myanmar blocks (without the
// digits U+1040..U+1049), Extended A and B and, in the model's state set 0,
// U+2000..U+200B each have their own; everything else shares state 0.
int stateOf(char16_t c, bool spaces)
{
    if (c >= 0x1000 && c <= 0x103F)
        return c - 0x1000 + 1;
    if (c >= 0x104A && c <= 0x109F)
        return c - 0x104A + 65;
    if (c >= 0xAA60 && c <= 0xAA7F)
        return c - 0xAA60 + 151;
    if (c >= 0xA9E0 && c <= 0xA9FF)
        return c - 0xA9E0 + 183;
    if (spaces && c >= 0x2000 && c <= 0x200B)
        return c - 0x2000 + 215;
    return 0;
}

class MarkovModel {
public:
    MarkovModel(const unsigned char* data, std::size_t size) : _data(data), _size(size)
    {
        if (!parse()) {
            qWarning() << "The Zawgyi detection model is damaged; no text will be taken as Zawgyi";
            _states = 0;
            _table.clear();
        }
    }

    // Sum of the log-probability differences of every transition; false when
    // the text has no transition the model knows (no Myanmar letters).
    bool logOdds(QStringView text, double* sum) const
    {
        if (_states == 0)
            return false;
        int prev = 0;
        bool seen = false;
        double total = 0;
        const qsizetype n = text.size();
        for (qsizetype i = 0; i <= n; ++i) {
            const int cur = i == n ? 0 : stateOf(text[i].unicode(), _spaces);
            if (prev != 0 || cur != 0) {
                total += _table[std::size_t(prev) * std::size_t(_states) + std::size_t(cur)];
                seen = true;
            }
            prev = cur;
        }
        *sum = total;
        return seen;
    }

private:
    bool parse()
    {
        if (!tag("UZMODEL "))
            return false;
        const std::uint32_t version = u32();
        if (version == 2)
            _spaces = u32() == 0;
        else if (version != 1)
            return false;
        if (!tag("BMARKOV ") || u32() != 0)
            return false;
        _states = i16();
        if (_states != 227 || !_ok)
            return false;
        _table.assign(std::size_t(_states) * std::size_t(_states), 0.0f);
        for (int row = 0; row < _states && _ok; ++row) {
            int entries = i16();
            const float fallback = entries > 0 ? f32() : 0.0f;
            int next = -1;
            for (int col = 0; col < _states && _ok; ++col) {
                if (entries > 0 && next < col) {
                    next = i16();
                    --entries;
                }
                _table[std::size_t(row) * std::size_t(_states) + std::size_t(col)] = next == col ? f32() : fallback;
            }
        }
        return _ok && _at == _size;
    }

    bool tag(const char* magic)
    {
        for (int i = 0; i < 8; ++i) {
            if (byte() != static_cast<unsigned char>(magic[i]))
                return false;
        }
        return _ok;
    }
    unsigned char byte()
    {
        if (_at >= _size) {
            _ok = false;
            return 0;
        }
        return _data[_at++];
    }
    std::uint32_t u32()
    {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v = (v << 8) | byte();
        return v;
    }
    int i16()
    {
        const std::uint16_t v = std::uint16_t((byte() << 8) | byte());
        return static_cast<std::int16_t>(v);
    }
    float f32()
    {
        const std::uint32_t bits = u32();
        float f;
        static_assert(sizeof f == sizeof bits);
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }

    const unsigned char* _data;
    std::size_t _size;
    std::size_t _at = 0;
    bool _ok = true;
    bool _spaces = true;
    int _states = 0;
    std::vector<float> _table;
};

const MarkovModel& model()
{
    static const MarkovModel instance(kZawgyiModelData, kZawgyiModelSize);
    return instance;
}

// A virama (Zawgyi's asat) that stacks nothing: never valid Unicode.
bool hasLooseVirama(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].unicode() == 0x1039) {
            const char16_t next = i + 1 < text.size() ? text[i + 1].unicode() : 0;
            if (next < 0x1000 || next > 0x1021)
                return true;
        }
    }
    return false;
}

// The class row of a consonant (velar, palatal, retroflex, dental, labial),
// -1 for the others. Burmese stacks a consonant under one of its own row
// (မန္တလေး, ကမ္ဘာ, ဗုဒ္ဓ) or under itself (ပလ္လင်); Zawgyi's asat is Unicode's
// virama, so Zawgyi read as Unicode stacks across rows (တင္ပါ, လက္မ).
int consonantRow(char16_t c)
{
    if (c >= 0x1000 && c <= 0x1004)
        return 0;
    if (c >= 0x1005 && c <= 0x100A)
        return 1;
    if (c >= 0x100B && c <= 0x100F)
        return 2;
    if (c >= 0x1010 && c <= 0x1014)
        return 3;
    if (c >= 0x1015 && c <= 0x1019)
        return 4;
    return -1;
}

bool hasForeignStack(QStringView text)
{
    for (qsizetype i = 1; i + 1 < text.size(); ++i) {
        if (text[i].unicode() != 0x1039)
            continue;
        const char16_t upper = text[i - 1].unicode();
        const char16_t lower = text[i + 1].unicode();
        if (upper < 0x1000 || upper > 0x1021 || lower < 0x1000 || lower > 0x1021)
            continue;
        if (upper != lower && (consonantRow(upper) < 0 || consonantRow(upper) != consonantRow(lower)))
            return true;
    }
    return false;
}

bool readsAsUnicode(QStringView text)
{
    return isWellFormedMyanmar(text) && !hasForeignStack(text);
}

// Unicode typed in visual order (ေ and ြ before their consonant) looks like
// Zawgyi to the model; when the repair makes proper Unicode of it, it is
// Unicode and goes to the repair, never to the Zawgyi converter.
// Only ေ and ြ are typed before their consonant: the repair explains a line
// when moving those alone makes proper Unicode of it (a ျ, U+103B, that does
// not follow a consonant is Zawgyi's medial RA; marks in Zawgyi's order
// such as ံု are Zawgyi's too, and so are letters of the other Myanmar
// languages in Burmese text).
QString withoutPreBase(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (c.unicode() != 0x1031 && c.unicode() != 0x103C)
            out.append(c);
    }
    return out;
}

bool repairExplains(QStringView line)
{
    if (readsAsUnicode(line))
        return false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        // Zawgyi's stacked forms and ligatures sit on the code points of the
        // other Myanmar languages.
        if (line[i].unicode() >= 0x105A && line[i].unicode() <= 0x109F)
            return false;
        if (line[i].unicode() == 0x103B && (i == 0 || line[i - 1].unicode() < 0x1000 || line[i - 1].unicode() > 0x1021))
            return false;
    }
    const QString repaired = normalizeMyanmarUnicodeText(line.toString());
    return readsAsUnicode(repaired) && withoutPreBase(repaired) == withoutPreBase(line);
}

// Signs no Unicode Burmese shows, which hold for one short line where the
// model has too little to go on: a virama stacking across rows, Zawgyi's
// stacked forms and ligatures, a ျ (Zawgyi's medial RA) before its
// consonant; when read as Zawgyi the line is proper Burmese.
bool looksZawgyiByForm(QStringView line)
{
    bool sign = hasForeignStack(line);
    for (qsizetype i = 0; i < line.size() && !sign; ++i) {
        const char16_t c = line[i].unicode();
        const char16_t prev = i > 0 ? line[i - 1].unicode() : 0;
        sign = (c >= 0x105A && c <= 0x109F)
            || (c == 0x103B && !(prev >= 0x1000 && prev <= 0x1021) && !(prev >= 0x103B && prev <= 0x103E));
    }
    return sign && readsAsUnicode(ZawgyiDetector::convertZawgyiToUnicode(line.toString()));
}

bool lineIsZawgyi(QStringView line, double logOdds)
{
    if (repairExplains(line))
        return false;
    return logOdds < kZawgyiBelow || (logOdds < 0 && hasLooseVirama(line))
        || (logOdds < kClearUnicodeAbove && looksZawgyiByForm(line));
}

enum class Direction { ToUnicode, ToZawgyi };

QString transliterate(Direction direction, const QString& text)
{
    // Transliterator instances are not safe to share between threads; ICU
    // caches the compiled rules, so one instance per thread is cheap.
    thread_local std::unique_ptr<icu::Transliterator> instances[2];
    std::unique_ptr<icu::Transliterator>& slot = instances[direction == Direction::ToUnicode ? 0 : 1];
    if (!slot) {
        const char* id = direction == Direction::ToUnicode ? "Zawgyi-my" : "my-Zawgyi";
        UErrorCode status = U_ZERO_ERROR;
        slot.reset(icu::Transliterator::createInstance(icu::UnicodeString(id, -1, US_INV), UTRANS_FORWARD, status));
        if (U_FAILURE(status) || !slot) {
            qWarning().noquote() << "ICU has no" << id << "transliterator:" << u_errorName(status);
            slot.reset();
            return text;
        }
    }
    icu::UnicodeString s(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
    slot->transliterate(s);
    return QString(reinterpret_cast<const QChar*>(s.getBuffer()), s.length());
}

}  // namespace

double ZawgyiDetector::zawgyiProbability(QStringView text)
{
    double odds = 0;
    if (!model().logOdds(text, &odds))
        return 0;
    return 1.0 / (1.0 + std::exp(odds));
}

bool ZawgyiDetector::isZawgyi(QStringView text)
{
    double odds = 0;
    return model().logOdds(text, &odds) && lineIsZawgyi(text, odds);
}

bool ZawgyiDetector::isClearlyZawgyi(QStringView text)
{
    double odds = 0;
    return model().logOdds(text, &odds) && odds < kClearZawgyiBelow && !repairExplains(text);
}

ZawgyiConversion ZawgyiDetector::toUnicode(const QString& text)
{
    ZawgyiConversion result;
    result.text = text;
    const QList<QStringView> lines = QStringView(text).split(u'\n');
    enum class Kind { NoBurmese, Repairable, Burmese };
    std::vector<double> odds(std::size_t(lines.size()), 0.0);
    std::vector<Kind> kinds(std::size_t(lines.size()), Kind::NoBurmese);
    double fileOdds = 0;
    bool any = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        double o = 0;
        if (!model().logOdds(lines[i], &o))
            continue;
        any = true;
        odds[std::size_t(i)] = o;
        // Visual-order Unicode says nothing about the file's encoding.
        if (repairExplains(lines[i])) {
            kinds[std::size_t(i)] = Kind::Repairable;
            continue;
        }
        kinds[std::size_t(i)] = Kind::Burmese;
        fileOdds += o;
    }
    if (!any)
        return result;

    const bool fileZawgyi = fileOdds < kZawgyiBelow;
    bool sawUnicode = false;
    bool sawZawgyi = false;
    QStringList out;
    out.reserve(lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QStringView line = lines[i];
        const double o = odds[std::size_t(i)];
        const Kind kind = kinds[std::size_t(i)];
        bool zawgyi = false;
        if (kind == Kind::Repairable) {
            // Visual-order Unicode and Zawgyi can look alike in one line
            // (ေရး); the other lines decide.
            zawgyi = fileZawgyi;
        } else if (kind == Kind::Burmese) {
            // One line among Zawgyi lines is Zawgyi unless it is clearly not;
            // among Unicode lines only when it clearly is, by the model or by
            // its form.
            zawgyi = fileZawgyi ? o < kClearUnicodeAbove
                                : (o < kClearZawgyiBelow || (o < kZawgyiBelow && hasLooseVirama(line))
                                   || (o < kClearUnicodeAbove && looksZawgyiByForm(line)));
        }
        if (zawgyi) {
            const QString converted = convertZawgyiToUnicode(line.toString());
            if (converted != line) {
                ++result.convertedLines;
                sawZawgyi = true;
                out << converted;
                continue;
            }
        } else if (kind != Kind::NoBurmese) {
            sawUnicode = true;
        }
        out << line.toString();
    }
    if (result.convertedLines > 0)
        result.text = out.join(u'\n');
    result.encoding = sawZawgyi ? (sawUnicode ? BurmeseEncoding::Mixed : BurmeseEncoding::Zawgyi)
                                : BurmeseEncoding::Unicode;
    return result;
}

QString ZawgyiDetector::convertZawgyiToUnicode(const QString& text)
{
    return transliterate(Direction::ToUnicode, text);
}

QString ZawgyiDetector::convertUnicodeToZawgyi(const QString& text)
{
    return transliterate(Direction::ToZawgyi, text);
}

QString ZawgyiDetector::conversionMessage(int lines)
{
    return QStringLiteral("Converted from Zawgyi to Unicode: %1 %2").arg(lines).arg(lines == 1 ? "line" : "lines");
}

QString ZawgyiDetector::encodingName(BurmeseEncoding encoding)
{
    switch (encoding) {
    case BurmeseEncoding::NoBurmese:
        return QStringLiteral("no Burmese text");
    case BurmeseEncoding::Unicode:
        return QStringLiteral("Unicode Burmese");
    case BurmeseEncoding::Zawgyi:
        return QStringLiteral("Zawgyi Burmese");
    case BurmeseEncoding::Mixed:
        return QStringLiteral("mixed Zawgyi and Unicode Burmese");
    }
    return {};
}
