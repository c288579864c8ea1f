#pragma once
// Follows the playback position and keeps the one selection rule: the
// selected cue (the document's current index) is the cue the keys act on.
// Picking a cue selects it and moves the play head to its start; while the
// play head moves, each cue it enters becomes the selected one. A selected
// cue that still holds the play head stays selected (overlapping cues), and
// in a gap the last cue stays selected. Runs on every position change; the
// document's searches are binary searches over the cues sorted by start.

#include "document/core/SubtitleDocument.h"
#include "preview/core/PlayerSession.h"

#include <optional>

class CueTracker {
public:
    CueTracker(SubtitleDocument& document, PlayerSession& player) : m_document(document), m_player(player) {}

    // Called on every position change; the nearest cue always follows the
    // play head (the list keeps it in view), the selection as above.
    void updateCurrentSubtitle(Duration t);
    // Forgets where the play head was: the next position selects the cue
    // under it as if the play head had just entered it (a new video, new cues).
    void forgetPosition() { m_followedAt.reset(); }
    // Selects cue i and moves an open, ready video to its start.
    void seekVideoToSubtitle(int i);

private:
    SubtitleDocument& m_document;
    PlayerSession& m_player;
    std::optional<Duration> m_followedAt;
};
