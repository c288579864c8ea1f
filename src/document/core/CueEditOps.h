#pragma once
// The editor's keyboard operations on the cue being worked on (the one under
// the play head, else the one last selected): delete, split at the play head,
// merge with the next, set an edge to the play head, nudge an edge. Each is
// one undoable step on the document.

#include "document/core/SubtitleDocument.h"

#include <functional>
#include <optional>

class CueEditOps {
public:
    // Where the play head is; absent when no video is open.
    using Playhead = std::function<std::optional<Duration>()>;

    CueEditOps(SubtitleDocument& document, Playhead playhead) : m_document(document), m_playhead(std::move(playhead)) {}

    static constexpr Duration nudgeStep = std::chrono::milliseconds(100);
    // A cue is never made shorter than this by a key.
    static constexpr Duration shortestCue = std::chrono::milliseconds(100);

    // The cue the keys act on: the current one, else the nearest; -1 for none.
    int targetCue() const;

    bool deleteCue();
    // Splits the cue under the play head there (text at `textPosition`, or in halves).
    bool splitAtPlayhead(std::optional<int> textPosition = std::nullopt);
    bool mergeWithNext();
    bool setStartToPlayhead();
    bool setEndToPlayhead();
    // Moves the start or the end by `delta`; the cue keeps at least shortestCue.
    bool nudgeStart(Duration delta);
    bool nudgeEnd(Duration delta);

private:
    bool retime(int i, Duration start, Duration end);

    SubtitleDocument& m_document;
    Playhead m_playhead;
};
