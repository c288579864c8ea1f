#pragma once
// Cues for tests: text shown from `from` to `to` seconds.

#include "document/core/SubtitleItem.h"

#include <QString>

#include <chrono>

namespace tessaly_test {

inline SubtitleItem cue(const QString& text, double from, double to)
{
    using namespace std::chrono;
    SubtitleItem item;
    item.translated = text;
    item.start = duration_cast<microseconds>(duration<double>(from));
    item.end = duration_cast<microseconds>(duration<double>(to));
    return item;
}

} // namespace tessaly_test
