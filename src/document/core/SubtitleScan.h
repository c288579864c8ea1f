#pragma once
// Character tests shared by the subtitle reader and the time-code reader.

#include "document/core/SubtitleFormat.h"

#include <QStringView>

namespace SubtitleScan {

inline bool isTrimmed(char16_t c)
{
    return c == 0xFEFF || QChar::isSpace(c);
}

// White space that makes a line blank (the ECMAScript \s class: Unicode
// spaces, line terminators and U+FEFF).
inline bool isBlockSpace(char16_t c)
{
    switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F:
    case 0x205F: case 0x3000: case 0xFEFF:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

// Trims Unicode white space and U+FEFF from both ends (from the start only
// when `end` is false).
inline QStringView trimView(QStringView v, bool end = true)
{
    qsizetype b = 0;
    qsizetype e = v.size();
    while (b < e && isTrimmed(v[b].unicode()))
        ++b;
    while (end && e > b && isTrimmed(v[e - 1].unicode()))
        --e;
    return v.sliced(b, e - b);
}

// Trims them from the end only.
inline QStringView trimEnd(QStringView v)
{
    while (!v.isEmpty() && isTrimmed(v.back().unicode()))
        v.chop(1);
    return v;
}

// The end time of a timing line is read up to the first white space: what
// follows (cue settings, well formed or not) never changes it.
inline Duration readEndTime(QStringView rest)
{
    rest = trimView(rest);
    qsizetype cut = 0;
    while (cut < rest.size() && !isTrimmed(rest[cut].unicode()))
        ++cut;
    return parseTime(rest.first(cut).toString());
}

}  // namespace SubtitleScan
