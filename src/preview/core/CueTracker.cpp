#include "preview/core/CueTracker.h"

void CueTracker::updateCurrentSubtitle(Duration t)
{
    // Nearest first: views that follow the current cue scroll to the nearest one.
    m_document.setNearestIndex(m_document.nearestIndexAt(t));
    m_document.setCurrentIndex(m_document.activeIndexAt(t));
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
