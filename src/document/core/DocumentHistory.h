#pragma once
// The documents of the history sheet: a view over RecentDocuments that
// follows the open document. A document is recorded under its file's full
// path, or, without a file, under a key made when it was read in, so two
// files of the same name in two folders are two records.
//
// After an edit the UI thread only takes a snapshot of the cue list (a shared
// copy); the text is made, hashed and written on the store's writer thread,
// and a burst of edits comes out as one write of the newest version. A failed
// write leaves the previous version on disk and is told to the user, once
// until a write succeeds again.

#include "document/core/RecentDocuments.h"
#include "document/core/SubtitleDocument.h"
#include "platform/core/UserMessages.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QPointer>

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

    // Records the open document as it is now, as SRT (after an edit).
    void recordDocument();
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

    // Snapshots waiting for the writer, by key; shared with it.
    QMutex m_mutex;
    QHash<QString, QList<Snapshot>> m_waiting;
};
