#include "document/core/CueEditOps.h"

#include <algorithm>

int CueEditOps::targetCue() const
{
    if (m_document.contains(m_document.currentIndex()))
        return m_document.currentIndex();
    if (m_document.contains(m_document.nearestIndex()))
        return m_document.nearestIndex();
    return -1;
}

bool CueEditOps::deleteCue()
{
    const int i = targetCue();
    if (i < 0)
        return false;
    m_document.deleteCue(i);
    return true;
}

bool CueEditOps::splitAtPlayhead(std::optional<int> textPosition)
{
    const std::optional<Duration> at = m_playhead ? m_playhead() : std::nullopt;
    if (!at)
        return false;
    const int i = m_document.activeIndexAt(*at);
    return i >= 0 && m_document.splitCue(i, *at, textPosition);
}

bool CueEditOps::mergeWithNext()
{
    const int i = targetCue();
    return i >= 0 && m_document.mergeWithNext(i);
}

bool CueEditOps::setStartToPlayhead()
{
    const int i = targetCue();
    const std::optional<Duration> at = m_playhead ? m_playhead() : std::nullopt;
    return i >= 0 && at && retime(i, *at, m_document.cue(i).end);
}

bool CueEditOps::setEndToPlayhead()
{
    const int i = targetCue();
    const std::optional<Duration> at = m_playhead ? m_playhead() : std::nullopt;
    return i >= 0 && at && retime(i, m_document.cue(i).start, *at);
}

bool CueEditOps::nudgeStart(Duration delta)
{
    const int i = targetCue();
    if (i < 0)
        return false;
    const SubtitleItem& cue = m_document.cue(i);
    const Duration start = std::clamp(cue.start + delta, Duration::zero(), std::max(cue.end - shortestCue, Duration::zero()));
    return retime(i, start, cue.end);
}

bool CueEditOps::nudgeEnd(Duration delta)
{
    const int i = targetCue();
    if (i < 0)
        return false;
    const SubtitleItem& cue = m_document.cue(i);
    return retime(i, cue.start, std::max(cue.end + delta, cue.start + shortestCue));
}

bool CueEditOps::retime(int i, Duration start, Duration end)
{
    const SubtitleItem& cue = m_document.cue(i);
    if (start == cue.start && end == cue.end)
        return false;
    const int to = m_document.retimeCue(i, start, end);
    if (to < 0)
        return false;
    // The keys keep working on the same cue wherever it went.
    m_document.setCurrentIndex(to);
    return true;
}
