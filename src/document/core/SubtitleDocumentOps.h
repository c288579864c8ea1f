#pragma once
// Operations on the subtitle document that also reach its history and the
// user: reading a document in, inserting and editing cues, writing it out.

#include "document/core/DocumentHistory.h"
#include "document/core/SubtitleDocument.h"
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
    void loadContent(const QString& content, const QString& fileName);

    // "VTT", "TXT" or (anything else) SRT of the whole list, renumbered first.
    QString generateContent(const QString& format);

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

    // Records the document in the history under its file name.
    void saveToHistory(const QString& content);

    static QString invalidInsertMessage() { return QStringLiteral("Enter valid start/end time and subtitle text."); }

private:
    SubtitleDocument& m_document;
    DocumentHistory& m_history;
    UserMessages& m_messages;
};
