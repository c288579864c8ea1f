#include "document/core/ZawgyiDetector.h"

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

bool lineIsZawgyi(QStringView line, double logOdds)
{
    return logOdds < kZawgyiBelow || (logOdds < 0 && hasLooseVirama(line));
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
    return model().logOdds(text, &odds) && odds < kClearZawgyiBelow;
}

ZawgyiConversion ZawgyiDetector::toUnicode(const QString& text)
{
    ZawgyiConversion result;
    result.text = text;
    const QList<QStringView> lines = QStringView(text).split(u'\n');
    std::vector<double> odds(std::size_t(lines.size()), 0.0);
    std::vector<bool> burmese(std::size_t(lines.size()), false);
    double fileOdds = 0;
    bool any = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        double o = 0;
        if (model().logOdds(lines[i], &o)) {
            odds[std::size_t(i)] = o;
            burmese[std::size_t(i)] = true;
            fileOdds += o;
            any = true;
        }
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
        bool zawgyi = false;
        if (burmese[std::size_t(i)]) {
            zawgyi = fileZawgyi ? o < kClearUnicodeAbove
                                : (o < kClearZawgyiBelow || (o < kZawgyiBelow && hasLooseVirama(line)));
        }
        if (zawgyi) {
            const QString converted = convertZawgyiToUnicode(line.toString());
            if (converted != line) {
                ++result.convertedLines;
                sawZawgyi = true;
                out << converted;
                continue;
            }
        } else if (burmese[std::size_t(i)]) {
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
