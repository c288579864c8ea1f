#pragma once
// Follows the playback position: which cue is active, which is nearest, and
// keeping the highlighted row in view. Runs on every position change of the
// player, so the searches are binary searches over the list sorted by start.

#include "document/core/SubtitleItem.h"

class HomeScreenState;

class CueTracker {
public:
    explicit CueTracker(HomeScreenState& state) : _state(state) {}

    // The cue whose interval (both ends inclusive) contains t, or -1.
    int _activeSubtitleIndexForPosition(Duration t) const;
    // The cue containing t, else the next one (clamped to the list), or -1 for
    // an empty list.
    int _nearestSubtitleIndexForPosition(Duration t) const;

    // Called on every position change; redraws only when the active cue changes.
    void _updateCurrentSubtitle(Duration t);
    // Brings row i into view (after the current frame has been built).
    void _scrollToSubtitle(int i);
    // Selects cue i and moves an open, ready video to its start.
    void _seekVideoToSubtitle(int i);

private:
    struct SearchResult {
        int hit = -1;
        int lo = 0;
    };
    SearchResult search(Duration t) const;
    void scrollAfterFrame(int i);
    void refreshFullscreenRoute();

    HomeScreenState& _state;
};
