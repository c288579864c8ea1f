// Fuzzes both Myanmar normalisers: no crash or hang, normalising twice equals
// normalising once, only invisible characters (and, in the document
// normaliser, repeated marks) are dropped, and the result equals the
// plain implementation of the rules.
// First byte: bit 0 maps each following byte onto a Myanmar-heavy alphabet,
// otherwise the rest is read as raw UTF-16 code units.

#include "document/core/MyanmarText.h"
#include "document/reference_normalizer.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {
void check(bool ok)
{
    if (!ok)
        std::abort();
}

constexpr char16_t kAlphabet[] = {
    0x1000, 0x1001, 0x1004, 0x1010, 0x1014, 0x1015, 0x1019, 0x101B, 0x101C, 0x1021, 0x1022, 0x1031, 0x1031,
    0x1031, 0x103B, 0x103B, 0x103C, 0x103C, 0x103D, 0x103E, 0x102B, 0x102C, 0x102D, 0x1032, 0x1036, 0x1037,
    0x1038, 0x1039, 0x103A, 0x103F, 0x1040, 0x1056, 0x1059, 0x105A, 0xFEFF, 0x200B, 0x200C, 0x200D, 0x25CC,
    u' ', u'a', u'\n', 0xD800, 0xDC00};

qsizetype countOf(const QString& s, bool dottedCircle)
{
    qsizetype n = 0;
    for (QChar c : s) {
        const char16_t u = c.unicode();
        if (u == 0xFEFF || u == 0x200B || u == 0x200C || u == 0x200D || (dottedCircle && u == 0x25CC))
            ++n;
    }
    return n;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t mode = data[0];
    ++data;
    --size;
    QString text;
    if (mode & 1) {
        text.resize(qsizetype(size));
        for (size_t i = 0; i < size; ++i)
            text[qsizetype(i)] = QChar(kAlphabet[data[i] % (sizeof kAlphabet / sizeof kAlphabet[0])]);
    } else {
        text.resize(qsizetype(size / 2));
        std::memcpy(text.data(), data, (size / 2) * 2);
    }

    const QString doc = normalizeMyanmarUnicodeText(text);
    check(normalizeMyanmarUnicodeText(doc) == doc);
    // Only invisible characters go, and (document normaliser) repeated marks.
    check(doc.size() - countOf(doc, true) <= text.size() - countOf(text, true));

    const QString exp = exportNormalizeMyanmarUnicodeText(text);
    check(exportNormalizeMyanmarUnicodeText(exp) == exp);
    check(exp.size() - countOf(exp, false) == text.size() - countOf(text, false));

    // The plain implementation uses regular expressions, which refuse text
    // holding lone surrogates; compare it on every other text.
    bool surrogates = false;
    for (QChar c : text)
        surrogates |= c.isSurrogate();
    if (!surrogates) {
        check(doc == reference::normalize(text, true));
        check(exp == reference::normalize(text, false));
    }
    check(moveLooseMyanmarPreBaseE(text) == reference::moveLoosePreBaseE(text, true));
    check(exportMoveLooseMyanmarPreBaseE(text) == reference::moveLoosePreBaseE(text, false));

    check(moveLooseMyanmarPreBaseE(text).size() == text.size());
    check(exportMoveLooseMyanmarPreBaseE(text).size() == text.size());
    return 0;
}
