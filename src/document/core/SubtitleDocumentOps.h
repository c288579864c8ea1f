#pragma once
// Operations of the home screen on its cue list: reading a document into it,
// inserting and editing cues, and writing it out.

#include "document/core/SubtitleItem.h"

#include <QString>

class HomeScreenState;

class SubtitleDocumentOps {
public:
    explicit SubtitleDocumentOps(HomeScreenState& state) : _state(state) {}

    // Replaces the whole cue list by the cues read from the content and selects
    // the first cue; the file name becomes the document's name. Tells the user
    // when the file was read only in part or its styles were not imported.
    void _parseSRT(const QString& content, const QString& fileName);

    // Sets every cue's number to its 1-based position and forgets the row keys.
    void _renumberSubtitles();

    // "VTT", "TXT" or (anything else) SRT of the whole list, renumbered first.
    QString _generateCurrentSubtitleContent(const QString& format);

    // SRT of the cues with their numbers as they stand (no renumbering).
    QString srtAsNumbered() const;

    // The times the insert dialog proposes for a new cue at position p
    // (p is clamped to 0..n).
    struct InsertProposal {
        int position = 0;
        Duration start{0};
        Duration end{0};
    };
    InsertProposal proposeInsert(int position) const;

    // Inserts a cue from the insert dialog's entries. On invalid input shows
    // the message and returns false (the dialog stays open). On success the
    // new cue becomes the current one and the document is saved to history.
    bool insertSubtitle(int position, const QString& startText, const QString& endText, const QString& text);

    // Stores the edit dialog's entries into cue i: the text normalised, the
    // timing line as typed, and its times when the line reads as a range.
    // The list keeps its order. Saves the document to history.
    void applyEdit(int i, const QString& timestamp, const QString& text);

    static QString invalidInsertMessage() { return QStringLiteral("Enter valid start/end time and subtitle text."); }

private:
    HomeScreenState& _state;
};
