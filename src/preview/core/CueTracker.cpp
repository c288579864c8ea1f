#include "preview/core/CueTracker.h"

void CueTracker::updateCurrentSubtitle(Duration t)
{
    // Nearest first: views that follow the current cue scroll to the nearest one.
    m_document.setNearestIndex(m_document.nearestIndexAt(t));
    const int here = m_document.activeIndexAt(t);
    // Both on the cues as they are now, so an edit that moved cues is no movement.
    const int before = m_followedAt ? m_document.activeIndexAt(*m_followedAt) : -2;
    m_followedAt = t;
    if (here < 0 || here == before)
        return;
    const int current = m_document.currentIndex();
    if (m_document.contains(current) && m_document.cue(current).start <= t && t <= m_document.cue(current).end)
        return;
    m_document.setCurrentIndex(here);
}

void CueTracker::seekVideoToSubtitle(int i)
{
    if (!m_document.contains(i))
        return;
    m_document.setNearestIndex(i);
    m_document.setCurrentIndex(i);
    VideoPlayer* player = m_player.player();
    if (player && player->isInitialized())
        player->seekTo(qint64(m_document.cue(i).start.count()));
}
