#pragma once
// Cues for tests: text shown from `from` to `to` seconds, or a cue as the
// reader makes it (timing line, source and shown text).

#include "document/core/SubtitleFormat.h"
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

inline SubtitleItem timedCue(Duration start, Duration end, const QString& text = QStringLiteral("x"))
{
    SubtitleItem item;
    item.start = start;
    item.end = end;
    item.sourceText = item.translated = text;
    return item;
}

} // namespace tessaly_test
