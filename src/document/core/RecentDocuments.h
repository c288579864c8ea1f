#pragma once
// The recent documents: every document worked on, with its last content, so
// it can be reopened from the home screen. Kept apart from the settings, in
// the application's data folder: one small index file plus one file per
// document, so a change to one document rewrites only that document.
//
// A document is known by its key: its full path, or for a document that has
// no file (a transcription not yet saved) an id made once by newUnsavedKey()
// and kept with the document.
//
// Writes run one after another on a worker thread and only replace a file
// once the new one is complete; a failed write leaves the previous files and
// the list as they were. What entries() shows is always what is on disk.

#include "platform/core/SafeFile.h"

#include <QDateTime>
#include <QFuture>
#include <QMutex>
#include <QObject>
#include <QThreadPool>

#include <functional>
#include <optional>

struct RecentDocument {
    QString key;         // the full path, or an id for a document without one
    QString name;        // display name
    QString path;        // the document's file, empty when it has none
    QDateTime modified;  // when its content last changed (UTC)
    bool operator==(const RecentDocument&) const = default;
};

class RecentDocuments : public QObject {
    Q_OBJECT
public:
    // Reads the index at `folder` (made 0700 on the first write).
    explicit RecentDocuments(const QString& folder = defaultFolder(), QObject* parent = nullptr);
    // Waits for the writes still running.
    ~RecentDocuments() override;

    // <AppDataLocation>/documents
    static QString defaultFolder();
    // The key of a document with a file: its absolute, cleaned path.
    static QString keyForPath(const QString& path);
    // A new key for a document without a file.
    static QString newUnsavedKey();

    // Newest change first.
    QList<RecentDocument> entries() const;
    std::optional<RecentDocument> entry(const QString& key) const;
    // The stored content; absent for an unknown key or an unreadable file.
    std::optional<QString> content(const QString& key) const;

    // Stores the content (and name) under `key`, moving it to the front. The
    // document file is written only when the content differs from what is
    // stored; an unchanged document costs one hash of its text, off the
    // calling thread.
    QFuture<WriteResult> put(const QString& key, const QString& name, const QString& content);
    // The same, with the name and content made on the writer thread when the
    // write's turn comes (a document serialised there, the newest version of
    // it taken at that moment). Nothing produced is nothing written.
    struct Produced {
        QString name;
        QString content;
    };
    using Producer = std::function<std::optional<Produced>()>;
    QFuture<WriteResult> put(const QString& key, Producer produce);
    QFuture<WriteResult> remove(const QString& key);
    void waitForWrites();

    // Moves the history that older versions kept in the preferences file
    // (key "master_db_final", a JSON array of {"name", "content"}) into this
    // store, then removes that key from the file. The preferences file is
    // changed only after the store was written, and otherwise kept as it is.
    // Nothing to do (no file, no key) is a success. Blocks until done.
    WriteResult migrateLegacyHistory(const QString& preferencesIniPath);

signals:
    // The list changed on disk (emitted from the worker thread).
    void changed();

private:
    struct Stored {
        RecentDocument document;
        QString file;     // the content's file name inside the folder
        QString digest;   // contentDigest() of the content
    };
    struct Import {
        QString key;
        QString name;
        QString content;
        QDateTime modified;
    };

    static QString contentDigest(const QString& content);
    void loadIndex();
    QString filePath(const QString& file) const;
    QList<Stored> snapshot() const;
    WriteResult commit(const QList<Stored>& index);
    WriteResult store(const QString& key, const QString& name, const QString& content);
    WriteResult erase(const QString& key);
    WriteResult importAll(const QList<Import>& records);

    QString m_folder;
    mutable QMutex m_mutex;
    QList<Stored> m_index;  // guarded by m_mutex; replaced only by the worker
    QThreadPool m_pool;
};
