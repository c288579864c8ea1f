#pragma once
// Operations on the subtitle document that also reach its history and the
// user: reading a document in, inserting and editing cues, writing it out.

#include "document/core/DocumentHistory.h"
#include "document/core/SubtitleDocument.h"
#include "document/core/SubtitleFormat.h"
#include "platform/core/UserMessages.h"

#include <QString>

class SubtitleDocumentOps {
public:
    SubtitleDocumentOps(SubtitleDocument& document, DocumentHistory& history, UserMessages& messages)
        : m_document(document), m_history(history), m_messages(messages)
    {
    }

    // Replaces the whole cue list by the cues read from the content and selects
    // the first cue; the file name becomes the document's name. Tells the user
    // when the file was read only in part or its styles were not imported.
    // One undoable step. A stored document (a file, a history record) counts
    // as saved; new work (a transcription) as unsaved until it is saved.
    enum class Origin { Stored, NewWork };
    void loadContent(const QString& content, const QString& fileName, const std::optional<QString>& path = {},
                     Origin origin = Origin::Stored);
    // The same with cues already read (on another thread).
    void loadRead(SubtitleReadResult read, const QString& fileName, const std::optional<QString>& path = {},
                  Origin origin = Origin::Stored);

    // "VTT", "TXT" or (anything else) SRT of the whole list, numbered from 1.
    QString generateContent(const QString& format) const;

    // The times the insert dialog proposes for a new cue at position p
    // (p is clamped to 0..n); they never overlap the cue at p.
    struct InsertProposal {
        int position = 0;
        Duration start{0};
        Duration end{0};
    };
    InsertProposal proposeInsert(int position) const;

    // Inserts a cue from the insert dialog's entries. On invalid input shows
    // the message and returns false (the dialog stays open). On success the
    // new cue becomes the current one.
    bool insertSubtitle(int position, const QString& startText, const QString& endText, const QString& text);

    // Stores the edit dialog's entries into cue i as one undoable step: the
    // text normalised and the times the timing line gives; the cue moves to
    // its place by start. A timing line that is no range (or ends before it
    // starts) is refused with a message and false (the dialog stays open).
    bool applyEdit(int i, const QString& timestamp, const QString& text);

    // Start and end of a typed timing line ("00:00:01,000 --> 00:00:03,000");
    // absent unless both sides read as times and it ends after it starts.
    static std::optional<std::pair<Duration, Duration>> parseTimingLine(const QString& line);

    static QString invalidTimingMessage()
    {
        return QStringLiteral("The timing line must read like 00:00:01,000 --> 00:00:03,000, ending after it starts.");
    }
    static QString invalidInsertMessage() { return QStringLiteral("Enter valid start/end time and subtitle text."); }

private:
    SubtitleDocument& m_document;
    DocumentHistory& m_history;
    UserMessages& m_messages;
};
