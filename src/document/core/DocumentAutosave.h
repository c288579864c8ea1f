#pragma once
// Keeps the open document's autosave in step with it: every unsaved change is
// handed to Autosave (which writes it within a few seconds, off this thread),
// a save or an undo back to the saved state removes the copy, and so does a
// clean close. A failed write is told to the user once until one succeeds.
//
// At start-up it offers what an earlier run left behind: each recovered
// document is restored as unsaved work (the autosave goes on under the same
// file, so a second crash loses nothing either) or discarded.

#include "document/core/Autosave.h"
#include "document/core/SubtitleDocument.h"
#include "platform/core/UserMessages.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

enum class RecoveryChoice { Restore, Discard, Later };

class RecoveryQuestion {
public:
    virtual ~RecoveryQuestion() = default;
    // An autosave of `document` was left behind: restore it, discard it, or
    // keep it for the next start.
    virtual RecoveryChoice ask(const AutosaveInfo& document) = 0;
};

class DocumentAutosave : public QObject {
    Q_OBJECT
public:
    DocumentAutosave(SubtitleDocument& document, Autosave& autosave, UserMessages& messages,
                     QObject* parent = nullptr);

    QString autosaveId() const { return m_autosave->document().id; }

    // The window closes with the user's consent: nothing is left to recover.
    void closeCleanly();

    // Reads the autosaves left behind (off the UI thread) and asks about each,
    // newest first. Returns how many were restored.
    QCoro::Task<int> offerRecovery(RecoveryQuestion& question);
    // Opens a recovered document as unsaved work; false if it no longer loads.
    bool restore(const AutosaveContent& content);

    static QString failedMessage(const QString& reason);
    static QString restoreFailedMessage(const QString& name);

private:
    void follow();
    void documentTouched();
    void identityChanged();
    AutosaveDocument described(const QString& id) const;

    QPointer<SubtitleDocument> m_document;
    QPointer<Autosave> m_autosave;
    QPointer<UserMessages> m_messages;
    bool m_failureTold = false;
};
