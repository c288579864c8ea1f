#pragma once
// The documents of the history sheet: a view over RecentDocuments that
// follows the open document. A document is recorded under its file's full
// path, or, without a file, under a key made when it was read in, so two
// files of the same name in two folders are two records.
//
// Every step of the document's undo stack (an edit, an undo, a redo) marks
// the record out of date, as the autosave follows the same steps; a step that
// brings another document is not recorded (whoever read a document in records
// it as it was read). When the edits pause (or at the
// latest a few seconds later) the UI thread takes a shared copy of the cue
// list; the writer thread makes its own copy, and the text is made, hashed
// and written there. Holding no copy between edits matters: an edit to a list
// that is shared copies the whole list on the UI thread. A failed write
// leaves the previous version on disk and is told to the user, once until a
// write succeeds again.

#include "document/core/RecentDocuments.h"
#include "document/core/SubtitleDocument.h"
#include "platform/core/UserMessages.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <chrono>

#include <optional>

class DocumentHistory : public QObject {
    Q_OBJECT
public:
    DocumentHistory(SubtitleDocument& document, RecentDocuments& store, UserMessages& messages,
                    QObject* parent = nullptr);
    // Waits for the writes still pending (they read this object).
    ~DocumentHistory() override;

    // Newest change first.
    QList<RecentDocument> entries() const;

    // The key the open document is recorded under.
    QString currentKey() const;
    // The open document was read back from record `key` (a record without a
    // file): its later changes go to that record.
    void followRecord(const QString& key);

    // Records the open document as SRT, once the edits pause (after an edit).
    void recordDocument();
    // Hands a record that waits for the edits to pause to the writer now.
    void recordPending();
    void setDelays(std::chrono::milliseconds quiet, std::chrono::milliseconds longest);
    // Records `content` as the open document's text (a file as it was read,
    // a transcription). Empty content, or a document without a name, is not
    // recorded.
    void recordText(const QString& content);

    // The stored text of a record, read off the UI thread once the writes
    // pending for it are done; absent when it no longer reads.
    QCoro::Task<std::optional<QString>> content(QString key);
    void removeEntry(const QString& key);

    // Moves the history that older versions kept in the preferences file into
    // the store, off the UI thread. A failure is told; the old history then
    // stays in that file for the next start.
    QCoro::Task<WriteResult> migrateLegacy(QString preferencesIniPath);

    // Blocks until every pending write is done (closing the window).
    void flush();

    static QString failedMessage(const QString& reason);

signals:
    void entriesChanged();

private:
    struct Snapshot {
        QString name;
        SubtitleList cues;
        std::optional<QString> text;
    };
    void enqueue(Snapshot snapshot);
    std::optional<RecentDocuments::Produced> produce(const QString& key);
    void written(const WriteResult& result);
    std::optional<QString> recordName() const;

    QPointer<SubtitleDocument> m_document;
    RecentDocuments& m_store;
    QPointer<UserMessages> m_messages;
    QString m_unsavedKey;
    bool m_failureTold = false;
    bool m_switchingDocument = false;              // the step under way brings another document
    std::optional<DocumentIdentity> m_identityBefore;  // while the cues are being replaced

    // A record waits for the edits to pause: no copy of the list is held
    // meanwhile.
    QTimer m_recordTimer;
    QElapsedTimer m_sinceFirstEdit;
    bool m_recordWaiting = false;
    std::chrono::milliseconds m_quietDelay{1000};
    std::chrono::milliseconds m_longestDelay{5000};

    // Snapshots waiting for the writer, by key; shared with it.
    QMutex m_mutex;
    QHash<QString, QList<Snapshot>> m_waiting;
};
