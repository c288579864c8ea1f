#include "document/core/TextDecoding.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucsdet.h>

#include <algorithm>
#include <memory>

namespace {

// Charset detection needs some confidence (0..100); below this its proposals
// are noise, as they are for binary data.
constexpr int kMinimumConfidence = 10;

bool startsWith(const QByteArray& bytes, std::initializer_list<unsigned char> prefix)
{
    if (bytes.size() < qsizetype(prefix.size()))
        return false;
    qsizetype i = 0;
    for (unsigned char c : prefix) {
        if (static_cast<unsigned char>(bytes[i++]) != c)
            return false;
    }
    return true;
}

// Control characters other than tab, line feed, form feed and carriage return
// do not occur in subtitle or text files. C1 controls (U+0080..U+009F) show a
// single-byte encoding that does not fit, such as Latin-1 for Windows-1252.
bool looksBinary(const QString& text, bool c1 = false)
{
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r' && u != u'\f') || (c1 && u >= 0x80 && u <= 0x9F))
            return true;
    }
    return false;
}

std::optional<QString> decodeWithQt(QStringConverter::Encoding encoding, QByteArrayView bytes)
{
    QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Decodes with an ICU converter, failing on the first byte sequence that the
// encoding does not define.
std::optional<QString> decodeWithIcu(const char* name, const QByteArray& bytes)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, decltype(&ucnv_close)> conv(ucnv_open(name, &status), &ucnv_close);
    if (U_FAILURE(status))
        return std::nullopt;
    ucnv_setToUCallBack(conv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    QString text;
    text.resize(bytes.size() * 2 + 16);
    const int32_t n = ucnv_toUChars(conv.get(), reinterpret_cast<UChar*>(text.data()), int32_t(text.size()),
                                    bytes.constData(), int32_t(bytes.size()), &status);
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING)
        return std::nullopt;
    text.truncate(n);
    return text;
}

struct Candidate {
    QString name;
    int confidence;
};

QList<Candidate> detectCharsets(const QByteArray& bytes)
{
    QList<Candidate> out;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCharsetDetector, decltype(&ucsdet_close)> det(ucsdet_open(&status), &ucsdet_close);
    if (U_FAILURE(status))
        return out;
    ucsdet_setText(det.get(), bytes.constData(), int32_t(bytes.size()), &status);
    int32_t count = 0;
    const UCharsetMatch** matches = ucsdet_detectAll(det.get(), &count, &status);
    if (U_FAILURE(status))
        return out;
    for (int32_t i = 0; i < count; ++i) {
        UErrorCode s = U_ZERO_ERROR;
        const char* name = ucsdet_getName(matches[i], &s);
        const int32_t confidence = ucsdet_getConfidence(matches[i], &s);
        if (U_SUCCESS(s) && name)
            out.append({QString::fromLatin1(name), confidence});
    }
    return out;
}

std::optional<DecodedText> fail(QString* reason, const QString& why)
{
    if (reason)
        *reason = why;
    return std::nullopt;
}

// A byte-order mark names the encoding; the text after it must fit it.
std::optional<DecodedText> decodeMarked(const QByteArray& bytes, bool* marked, QString* reason)
{
    struct Mark {
        std::initializer_list<unsigned char> bytes;
        QStringConverter::Encoding encoding;
        const char* name;
    };
    // UTF-32 first: its little-endian mark begins with UTF-16's.
    static const Mark marks[] = {
        {{0xFF, 0xFE, 0x00, 0x00}, QStringConverter::Utf32LE, "UTF-32LE"},
        {{0x00, 0x00, 0xFE, 0xFF}, QStringConverter::Utf32BE, "UTF-32BE"},
        {{0xEF, 0xBB, 0xBF}, QStringConverter::Utf8, "UTF-8"},
        {{0xFF, 0xFE}, QStringConverter::Utf16LE, "UTF-16LE"},
        {{0xFE, 0xFF}, QStringConverter::Utf16BE, "UTF-16BE"},
    };
    *marked = false;
    for (const Mark& m : marks) {
        if (!startsWith(bytes, m.bytes))
            continue;
        *marked = true;
        const QByteArrayView rest = QByteArrayView(bytes).sliced(qsizetype(m.bytes.size()));
        const qsizetype unit = m.encoding == QStringConverter::Utf8 ? 1 : m.bytes.size();
        const std::optional<QString> text =
            rest.size() % unit == 0 ? decodeWithQt(m.encoding, rest) : std::nullopt;  // cut inside a character
        if (!text)
            return fail(reason, QStringLiteral("it starts with a %1 byte-order mark but is not valid %1 text")
                                    .arg(QLatin1String(m.name)));
        return DecodedText{*text, QString::fromLatin1(m.name), false};
    }
    return std::nullopt;
}

// Subtitle text in any script has lines, and a good share of ASCII (the
// timing lines, digits, spaces); binary data read as UTF-16 has neither.
bool readsLikeSubtitles(const QString& text)
{
    const qsizetype ascii = std::count_if(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
    return text.contains(u'\n') && ascii * 5 >= text.size();
}

// UTF-16 without a byte-order mark, as some Windows editors save subtitles:
// its NUL bytes are no sign of binary data. ICU's detector tells the byte
// order from the units of the timing lines and the other ASCII text.
std::optional<DecodedText> decodeUnmarkedUtf16(const QByteArray& bytes)
{
    if (bytes.size() % 2 != 0)
        return std::nullopt;
    for (const Candidate& c : detectCharsets(bytes)) {
        if (c.confidence < kMinimumConfidence)
            break;
        const QStringConverter::Encoding encoding = c.name == QLatin1String("UTF-16LE") ? QStringConverter::Utf16LE
            : c.name == QLatin1String("UTF-16BE")                                      ? QStringConverter::Utf16BE
                                                                                       : QStringConverter::System;
        if (encoding == QStringConverter::System)
            continue;
        std::optional<QString> text = decodeWithQt(encoding, bytes);
        if (text && !looksBinary(*text, true) && readsLikeSubtitles(*text))
            return DecodedText{*text, c.name, true};
    }
    return std::nullopt;
}

}  // namespace

std::optional<DecodedText> TextDecoding::decode(const QByteArray& bytes, QString* reason)
{
    bool marked = false;
    std::optional<DecodedText> result = decodeMarked(bytes, &marked, reason);
    if (!marked) {
        if (const std::optional<QString> utf8 = decodeWithQt(QStringConverter::Utf8, bytes))
            result = DecodedText{*utf8, QStringLiteral("UTF-8"), false};
    }
    // Without a byte-order mark, NUL bytes mean binary data, whatever charset
    // detection makes of them, unless the whole file is UTF-16 text (whose
    // ASCII and Burmese are valid UTF-8 too, control characters and all).
    if (!marked && bytes.contains('\0') && (!result || looksBinary(result->text))) {
        result = decodeUnmarkedUtf16(bytes);
        if (!result)
            return fail(reason, QStringLiteral("it holds binary data, not text"));
    }
    if (!result && !marked) {
        for (const Candidate& c : detectCharsets(bytes)) {
            if (c.confidence < kMinimumConfidence)
                break;
            std::optional<QString> text = decodeWithIcu(c.name.toLatin1().constData(), bytes);
            if (text && !looksBinary(*text, true)) {
                result = DecodedText{*text, c.name, true};
                break;
            }
        }
        if (!result)
            return fail(reason, QStringLiteral("it is not UTF-8 and no other text encoding fits it"));
    }
    if (result && looksBinary(result->text))
        return fail(reason, QStringLiteral("it holds binary data, not text"));
    return result;
}

std::optional<DecodedText> TextDecoding::readFile(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(QFileInfo(path).fileName(), file.errorString());
        return std::nullopt;
    }
    QString reason;
    std::optional<DecodedText> decoded = decode(file.readAll(), &reason);
    if (!decoded && error)
        *error = QStringLiteral("%1: %2").arg(QFileInfo(path).fileName(), reason);
    return decoded;
}

QString TextDecoding::detectionMessage(const DecodedText& decoded)
{
    if (!decoded.detected)
        return {};
    return QStringLiteral("Read as %1 (the file is not UTF-8).").arg(decoded.encoding);
}
