#include "document/core/CueTracker.h"

#include "shell/core/HomeScreenState.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>

CueTracker::SearchResult CueTracker::search(Duration t) const
{
    const SubtitleList& cues = _state.subtitles;
    int lo = 0;
    int hi = int(cues.size()) - 1;
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        const SubtitleItem& cue = cues[mid];
        if (t < cue.start)
            hi = mid - 1;
        else if (t <= cue.end)
            return {mid, lo};
        else
            lo = mid + 1;
    }
    return {-1, lo};
}

int CueTracker::_activeSubtitleIndexForPosition(Duration t) const
{
    return search(t).hit;
}

int CueTracker::_nearestSubtitleIndexForPosition(Duration t) const
{
    const int n = int(_state.subtitles.size());
    if (n == 0)
        return -1;
    const SearchResult r = search(t);
    if (r.hit >= 0)
        return r.hit;
    return std::clamp(r.lo, 0, n - 1);
}

void CueTracker::_updateCurrentSubtitle(Duration t)
{
    const int active = _activeSubtitleIndexForPosition(t);
    const int nearest = _nearestSubtitleIndexForPosition(t);
    if (!_state.mounted())
        return;
    if (active != _state.currentIndex) {
        _state.currentIndex = active;
        _state.nearestIndex = nearest;
        _state.redraw();
        scrollAfterFrame(nearest);
        refreshFullscreenRoute();
    } else if (nearest != _state.nearestIndex) {
        _state.nearestIndex = nearest;
        scrollAfterFrame(nearest);
        refreshFullscreenRoute();
    }
}

void CueTracker::_scrollToSubtitle(int i)
{
    if (i < 0 || i >= _state.subtitles.size() || !_state.subtitleScrollRequest)
        return;
    _state.subtitleScrollRequest(i);
}

void CueTracker::_seekVideoToSubtitle(int i)
{
    if (i < 0 || i >= _state.subtitles.size())
        return;
    _state.currentIndex = i;
    _state.nearestIndex = i;
    _state.redraw();
    scrollAfterFrame(i);
    VideoPlayer* player = _state.videoController.get();
    if (player && player->isInitialized())
        player->seekTo(qint64(_state.subtitles[i].start.count()));
}

void CueTracker::scrollAfterFrame(int i)
{
    // The list rebuilds on the redraw; scroll once that has happened.
    QPointer<HomeScreenState> guard(&_state);
    QTimer::singleShot(0, &_state, [guard, i] {
        if (guard && guard->mounted())
            CueTracker(*guard)._scrollToSubtitle(i);
    });
}

void CueTracker::refreshFullscreenRoute()
{
    if (_state.fullscreenRouteRefresh)
        _state.fullscreenRouteRefresh();
}
