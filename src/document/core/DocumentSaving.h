#pragma once
// Saving the open document: Save writes back to the file it came from, in
// that file's format; Save As asks where. And the question before unsaved
// work is dropped (closing the window, opening another document): Save,
// Discard or Cancel. The question itself is asked through an interface, so
// the window shows a dialog and a test answers on its own.

#include "document/core/SubtitleDocument.h"
#include "document/core/SubtitleStyle.h"
#include "platform/core/UserMessages.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <functional>

enum class UnsavedChoice { Save, Discard, Cancel };

class UnsavedChangesQuestion {
public:
    virtual ~UnsavedChangesQuestion() = default;
    // `documentName` has unsaved changes: what now?
    virtual UnsavedChoice ask(const QString& documentName) = 0;
};

class DocumentSaving {
public:
    // `saved` runs after every successful save with the path written.
    DocumentSaving(SubtitleDocument& document, UserMessages& messages,
                   std::function<void(const QString& path)> saved = {})
        : m_document(&document), m_messages(&messages), m_saved(std::move(saved))
    {
    }

    // The style an ASS file is written in (Save As to .ass).
    DocumentSaving& withAssStyle(const SubtitleStyle& style)
    {
        m_assStyle = style;
        return *this;
    }

    bool isModified() const { return m_document && !m_document->undoStack().isClean(); }
    // Whether Save can write without asking where (a file in a format it writes).
    bool canSaveInPlace() const;

    // Save: in place when possible, otherwise as Save As. True once written.
    QCoro::Task<bool> save();
    // Save As: asks for a file; .srt, .vtt, .ass or .txt (or the type picked
    // in the dialog) decides the format.
    QCoro::Task<bool> saveAs();
    // Writes to `path` (off the UI thread). The document then goes by that
    // file and counts as saved. A failure is told and changes nothing.
    QCoro::Task<bool> saveTo(QString path);

    // Before the document is dropped: true when it may go (nothing unsaved,
    // saved now, or discarded), false when the user cancelled or saving failed.
    QCoro::Task<bool> settleUnsavedChanges(UnsavedChangesQuestion& question);

    // "Saved edited.srt to ~/Documents".
    static QString savedMessage(const QString& path);

private:
    QPointer<SubtitleDocument> m_document;
    QPointer<UserMessages> m_messages;
    std::function<void(const QString& path)> m_saved;
    SubtitleStyle m_assStyle;
};
