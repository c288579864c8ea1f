#pragma once
// Autosave: the open document is copied into the application's data folder a
// few seconds after each change, so a crash or power cut loses at most those
// seconds. The user's own file is never touched. At the next start the copies
// left behind are offered for recovery.
//
// The UI thread only takes a snapshot when a write is due (a QList copy,
// which shares the cues); the worker makes its own copy of the list at once,
// so the editor's next change does not have to copy 100,000 cues, then
// serialises and writes it, one write at a time. A newer snapshot replaces
// one still waiting.

#include "document/core/AutosaveFile.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QLockFile>
#include <QMutex>
#include <QObject>
#include <QThreadPool>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

struct AutosaveDocument {
    QString id;            // Autosave::newId(), kept for as long as the document is open
    QString name;          // display name
    QString originalPath;  // the user's file, empty when it has none yet
};

class Autosave : public QObject {
    Q_OBJECT
public:
    // `folder` (inside the application's data folder, never beside the
    // user's files) is made 0700 when first written to.
    explicit Autosave(const QString& folder, QObject* parent = nullptr);
    // Writes what is still pending and waits for it.
    ~Autosave() override;

    static QString newId();
    QString folder() const { return m_folder; }

    // The document the next changes belong to. A different id first writes
    // what is pending for the previous document. While a document is set, its
    // autosave is marked as in use, so another running instance does not offer
    // it for recovery.
    void setDocument(const AutosaveDocument& document);
    AutosaveDocument document() const { return m_document; }

    // Where the cues come from when a write is due: called on this object's
    // thread, returns the current cue list (a cheap shared copy). The
    // destructor still calls it for pending changes, so whatever it reads must
    // outlive this object (or reset it with setSource({})).
    void setSource(std::function<SubtitleList()> source) { m_source = std::move(source); }

    // A change: the document is written within longestDelay() of the first
    // change not yet written, or quietDelay() after the last change if that
    // comes sooner. Without an argument the cues are taken from the source
    // when the write is due. With a snapshot, that snapshot is kept until
    // then, and while it is kept every edit of the editor's list copies it:
    // prefer the source for big documents.
    void documentChanged();
    void documentChanged(const SubtitleList& snapshot);
    bool hasPendingChanges() const { return m_changed; }
    // Hands the pending snapshot to the worker now.
    void flush();
    // Blocks until every handed-over write and removal is done (quit, tests).
    void waitForWrites();

    // After a clean save or close: nothing pending is written and the
    // autosave of `id` is removed (after a write in progress, if any).
    void clear(const QString& id);

    // Recovery at start: the complete autosaves not in use by a running
    // instance, newest first. Each file is read in full, so whatever is listed
    // loads; incomplete or corrupt files are skipped with a warning in the log.
    // Reads only, so it may run on a worker thread (as may load()).
    QList<AutosaveInfo> recoverableDocuments() const;
    std::optional<AutosaveContent> load(const QString& id) const;
    // Removes a recovered (or declined) autosave.
    void discard(const QString& id) { clear(id); }

    void setDelays(std::chrono::milliseconds quiet, std::chrono::milliseconds longest);
    std::chrono::milliseconds quietDelay() const { return m_quietDelay; }
    std::chrono::milliseconds longestDelay() const { return m_longestDelay; }

    static constexpr std::chrono::milliseconds defaultQuietDelay{1500};
    static constexpr std::chrono::milliseconds defaultLongestDelay{5000};

signals:
    // Emitted from the worker thread; connections to UI objects are queued.
    void saved(const QString& id, const QDateTime& savedAt);
    void saveFailed(const QString& id, const QString& message);

private:
    struct Operation {
        enum class Kind { Write, Remove } kind;
        AutosaveInfo info;
        SubtitleList cues;
    };

    static bool isValidId(const QString& id);
    QString dataPath(const QString& id) const;
    QString lockPath(const QString& id) const;
    void writePending();
    void enqueue(Operation operation);
    void runQueue();
    void perform(Operation& operation);
    bool isSuperseded(const Operation& operation) const;

    QString m_folder;
    AutosaveDocument m_document;
    std::unique_ptr<QLockFile> m_inUse;

    std::function<SubtitleList()> m_source;
    bool m_changed = false;
    std::optional<SubtitleList> m_snapshot;
    QElapsedTimer m_sinceFirstChange;
    QTimer m_timer;
    std::chrono::milliseconds m_quietDelay = defaultQuietDelay;
    std::chrono::milliseconds m_longestDelay = defaultLongestDelay;

    // Shared with the worker.
    QMutex m_mutex;
    QList<Operation> m_queue;
    bool m_workerRunning = false;
    QThreadPool m_pool;
};
