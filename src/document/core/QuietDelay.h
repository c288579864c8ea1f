#pragma once
// Writes that wait for changes to pause (the autosave, the history record):
// each change waits the quiet delay again, but never past the longest delay
// counted from the first change still waiting.

#include <QtGlobal>

#include <algorithm>
#include <chrono>

// Milliseconds left to wait, `sinceFirstChangeMs` after the first change.
inline int quietWaitMs(std::chrono::milliseconds quiet, std::chrono::milliseconds longest, qint64 sinceFirstChangeMs)
{
    const qint64 left = longest.count() - sinceFirstChangeMs;
    return int(std::clamp<qint64>(std::min<qint64>(quiet.count(), left), 0, longest.count()));
}
