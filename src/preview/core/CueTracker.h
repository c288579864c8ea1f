#pragma once
// Follows the playback position: which cue is active and which is nearest.
// Runs on every position change of the player; the document's searches are
// binary searches over the cues sorted by start.

#include "document/core/SubtitleDocument.h"
#include "preview/core/PlayerSession.h"

class CueTracker {
public:
    CueTracker(SubtitleDocument& document, PlayerSession& player) : m_document(document), m_player(player) {}

    // Called on every position change; the document says when the active or
    // nearest cue changes (the list scrolls to the nearest one).
    void updateCurrentSubtitle(Duration t);
    // Selects cue i and moves an open, ready video to its start.
    void seekVideoToSubtitle(int i);

private:
    SubtitleDocument& m_document;
    PlayerSession& m_player;
};
