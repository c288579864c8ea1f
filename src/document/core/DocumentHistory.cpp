#include "document/core/DocumentHistory.h"

#include "document/core/History.h"
#include "document/core/QuietDelay.h"
#include "document/core/SubtitleFormat.h"
#include "platform/core/BackgroundTask.h"

#include <QCoro/QCoroFuture>
#include <QDebug>
#include <QMutexLocker>

#include <algorithm>
#include <utility>

DocumentHistory::DocumentHistory(SubtitleDocument& document, RecentDocuments& store, UserMessages& messages,
                                 QObject* parent)
    : QObject(parent),
      m_document(&document),
      m_store(store),
      m_messages(&messages),
      m_unsavedKey(RecentDocuments::newUnsavedKey())
{
    m_recordTimer.setSingleShot(true);
    connect(&m_recordTimer, &QTimer::timeout, this, &DocumentHistory::recordPending);
    // The edits of the document being left are recorded before it goes.
    connect(&document, &SubtitleDocument::cuesAboutToBeReplaced, this, &DocumentHistory::recordPending);
    // A document read in without a file is new work: a record of its own.
    connect(&document, &SubtitleDocument::cuesReplaced, this, [this] {
        if (m_document && !m_document->path())
            m_unsavedKey = RecentDocuments::newUnsavedKey();
    });
    // A step that brings another document (opening one, or undoing and
    // redoing that) is no edit of it: each document's record keeps what it
    // had when it was left.
    connect(&document, &SubtitleDocument::documentOpening, this, [this] { m_switchingDocument = true; });
    connect(&document, &SubtitleDocument::cuesAboutToBeReplaced, this, [this] {
        if (!m_identityBefore && m_document)
            m_identityBefore = m_document->identity();
    });
    connect(&document, &SubtitleDocument::cuesReplaced, this, [this] {
        if (m_identityBefore && m_document && *m_identityBefore != m_document->identity())
            m_switchingDocument = true;
        m_identityBefore.reset();
    });
    connect(&document.undoStack(), &QUndoStack::indexChanged, this, [this] {
        if (!std::exchange(m_switchingDocument, false))
            recordDocument();
    });
    // The store says so from its writer thread; this connection is queued.
    connect(&store, &RecentDocuments::changed, this, &DocumentHistory::entriesChanged);
}

DocumentHistory::~DocumentHistory()
{
    flush();
}

QList<RecentDocument> DocumentHistory::entries() const
{
    return m_store.entries();
}

QString DocumentHistory::currentKey() const
{
    if (m_document && m_document->path())
        return RecentDocuments::keyForPath(*m_document->path());
    return m_unsavedKey;
}

void DocumentHistory::followRecord(const QString& key)
{
    if (!key.isEmpty() && !(m_document && m_document->path()))
        m_unsavedKey = key;
}

std::optional<QString> DocumentHistory::recordName() const
{
    // A video's record is named after its subtitles (see historySafeName).
    return m_document ? historySafeName(m_document->shownFileName(), m_document->shownName()) : std::nullopt;
}

void DocumentHistory::setDelays(std::chrono::milliseconds quiet, std::chrono::milliseconds longest)
{
    m_quietDelay = quiet;
    m_longestDelay = std::max(quiet, longest);
}

void DocumentHistory::recordDocument()
{
    if (!recordName())
        return;
    if (!m_recordWaiting)
        m_sinceFirstEdit.start();
    m_recordWaiting = true;
    m_recordTimer.start(quietWaitMs(m_quietDelay, m_longestDelay, m_sinceFirstEdit.elapsed()));
}

void DocumentHistory::recordPending()
{
    if (!m_recordWaiting)
        return;
    m_recordWaiting = false;
    m_recordTimer.stop();
    if (const std::optional<QString> name = recordName())
        enqueue({*name, m_document->cues(), std::nullopt});
}

void DocumentHistory::recordText(const QString& content)
{
    recordPending();
    if (const std::optional<QString> name = recordName())
        enqueue({*name, {}, content});
}

void DocumentHistory::enqueue(Snapshot snapshot)
{
    const QString key = currentKey();
    bool scheduled = false;
    {
        QMutexLocker lock(&m_mutex);
        QList<Snapshot>& waiting = m_waiting[key];
        scheduled = !waiting.isEmpty();
        waiting.append(std::move(snapshot));
    }
    // One write waiting per key: it takes the newest snapshot when it runs.
    if (scheduled)
        return;
    m_store.put(key, [this, key] { return produce(key); }).then(this, [this](const WriteResult& result) {
        written(result);
    });
}

std::optional<RecentDocuments::Produced> DocumentHistory::produce(const QString& key)
{
    QList<Snapshot> waiting;
    {
        QMutexLocker lock(&m_mutex);
        waiting = m_waiting.take(key);
    }
    if (waiting.isEmpty())
        return std::nullopt;
    // The older snapshots are freed here, on the writer thread, with `waiting`.
    Snapshot& newest = waiting.last();
    QString content;
    if (newest.text) {
        content = *newest.text;
    } else {
        // Our own copy, so the editor's list is no longer shared and its next
        // edit changes it in place.
        newest.cues.detach();
        content = generateSubtitleContent(newest.cues, QStringLiteral("SRT"));
    }
    if (trimSubtitleText(content).isEmpty())
        return std::nullopt;
    return RecentDocuments::Produced{newest.name, content};
}

void DocumentHistory::written(const WriteResult& result)
{
    if (result) {
        m_failureTold = false;
        return;
    }
    qWarning().noquote() << "History save failed: " + result.message;
    if (m_failureTold || !m_messages)
        return;
    m_failureTold = true;
    m_messages->error(failedMessage(result.message));
}

QString DocumentHistory::failedMessage(const QString& reason)
{
    return QStringLiteral("The document history was not saved; the previous version is kept. %1").arg(reason);
}

QCoro::Task<std::optional<QString>> DocumentHistory::content(QString key)
{
    recordPending();
    RecentDocuments* store = &m_store;
    QFuture<std::optional<QString>> reading =
        runInBackground<std::optional<QString>>(QThreadPool::globalInstance(), [store, key] {
            store->waitForWrites();
            return store->content(key);
        });
    co_return co_await reading;
}

void DocumentHistory::removeEntry(const QString& key)
{
    // A waiting record written after the removal would bring it back.
    recordPending();
    m_store.remove(key).then(this, [this](const WriteResult& result) {
        if (!result && m_messages)
            m_messages->error(failedMessage(result.message));
    });
}

QCoro::Task<WriteResult> DocumentHistory::migrateLegacy(QString preferencesIniPath)
{
    QPointer<DocumentHistory> self(this);
    RecentDocuments* store = &m_store;
    QFuture<WriteResult> moving = runInBackground<WriteResult>(
        QThreadPool::globalInstance(), [store, preferencesIniPath] { return store->migrateLegacyHistory(preferencesIniPath); });
    const WriteResult result = co_await moving;
    if (!result && self && self->m_messages)
        self->m_messages->error(result.message);
    co_return result;
}

void DocumentHistory::flush()
{
    recordPending();
    m_store.waitForWrites();
}
