/*
 * Schedules autosaves on the UI thread and performs them on one background worker. documentChanged
 * arms a single-shot timer. When it fires, or on flush, writePending takes the snapshot or asks
 * the source for the cues and enqueues a write. enqueue and runQueue share m_queue under m_mutex,
 * and runQueue drops a write whenever a later operation for the same id is queued. Changes are
 * ignored until setDocument has set a valid id. A QLockFile for the current document keeps other
 * running instances from listing it for recovery.
 */
#include "document/core/Autosave.h"

#include "document/core/QuietDelay.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>

namespace {
const QString kDataSuffix = QStringLiteral(".json");
const QString kLockSuffix = QStringLiteral(".lock");
}  // namespace

Autosave::Autosave(const QString& folder, QObject* parent) : QObject(parent), m_folder(folder)
{
    // One worker keeps the writes in order and never two copies in flight.
    m_pool.setMaxThreadCount(1);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &Autosave::writePending);
}

// Pending changes are queued and then waited for, so the worker is done with m_queue and m_mutex
// before they are destroyed.
Autosave::~Autosave()
{
    flush();
    waitForWrites();
}

QString Autosave::newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

bool Autosave::isValidId(const QString& id)
{
    // The id becomes a file name: no separators, no dots, nothing hidden.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    return pattern.match(id).hasMatch();
}

QString Autosave::dataPath(const QString& id) const
{
    return m_folder + u'/' + id + kDataSuffix;
}

QString Autosave::lockPath(const QString& id) const
{
    return m_folder + u'/' + id + kLockSuffix;
}

// An invalid id leaves the current document as it was. Only a new id writes the previous
// document's pending change and releases its lock before locking the new one; a failed lock only
// logs a warning. The same id just updates name and path.
void Autosave::setDocument(const AutosaveDocument& document)
{
    if (!isValidId(document.id)) {
        qWarning().noquote() << "Autosave: refusing document id" << document.id;
        return;
    }
    if (document.id != m_document.id) {
        flush();
        m_inUse.reset();
        if (SafeFile::makePrivateFolder(m_folder)) {
            m_inUse = std::make_unique<QLockFile>(lockPath(document.id));
            m_inUse->setStaleLockTime(0);
            if (!m_inUse->tryLock(0))
                qWarning().noquote() << "Autosave: could not mark" << document.id << "as in use";
        }
    }
    m_document = document;
}

// `longest` is raised to `quiet` when smaller.
void Autosave::setDelays(std::chrono::milliseconds quiet, std::chrono::milliseconds longest)
{
    m_quietDelay = quiet;
    m_longestDelay = std::max(quiet, longest);
}

void Autosave::documentChanged(const SubtitleList& snapshot)
{
    if (m_document.id.isEmpty())
        return;
    m_snapshot = snapshot;
    documentChanged();
}

// The clock for the longest delay starts at the first unwritten change and later changes do not
// restart it. Each change re-arms the timer with the wait that quietWaitMs computes from both
// delays and that elapsed time.
void Autosave::documentChanged()
{
    if (m_document.id.isEmpty())
        return;
    if (!m_changed)
        m_sinceFirstChange.start();
    m_changed = true;
    m_timer.start(quietWaitMs(m_quietDelay, m_longestDelay, m_sinceFirstChange.elapsed()));
}

void Autosave::flush()
{
    m_timer.stop();
    writePending();
}

// m_changed is cleared first, and with neither snapshot nor source the change is dropped. The
// snapshot is moved out and reset, so the editor's list stops being copied on edit. savedAt is
// filled in later by the worker.
void Autosave::writePending()
{
    if (!m_changed)
        return;
    m_changed = false;
    SubtitleList cues;
    if (m_snapshot)
        cues = std::move(*m_snapshot);
    else if (m_source)
        cues = m_source();
    else
        return;
    m_snapshot.reset();
    AutosaveInfo info{m_document.id, m_document.name, m_document.originalPath, {}, cues.size()};
    enqueue({Operation::Kind::Write, std::move(info), std::move(cues)});
}

// Pending work for the current document is cancelled, so no fresh write follows the removal. The
// queued Remove also makes any earlier queued write of this id superseded.
void Autosave::clear(const QString& id)
{
    if (!isValidId(id))
        return;
    if (id == m_document.id) {
        m_timer.stop();
        m_changed = false;
        m_snapshot.reset();
    }
    enqueue({Operation::Kind::Remove, AutosaveInfo{id, {}, {}, {}, 0}, {}});
}

void Autosave::waitForWrites()
{
    m_pool.waitForDone();
}

// m_workerRunning, read and set under the mutex, lets only one runQueue task be started. A worker
// that finds the queue empty clears it under the same lock, so a later enqueue starts a new task.
void Autosave::enqueue(Operation operation)
{
    QMutexLocker lock(&m_mutex);
    m_queue.append(std::move(operation));
    if (!m_workerRunning) {
        m_workerRunning = true;
        m_pool.start([this] { runQueue(); });
    }
}

void Autosave::runQueue()
{
    for (;;) {
        Operation operation;
        {
            QMutexLocker lock(&m_mutex);
            if (m_queue.isEmpty()) {
                m_workerRunning = false;
                return;
            }
            operation = m_queue.takeFirst();
            // A newer snapshot or a removal makes this write pointless. It is
            // dropped here, so the cues are freed on this thread, not the UI's.
            if (isSuperseded(operation))
                continue;
        }
        perform(operation);
    }
}

// Runs with m_mutex held. Any later operation for the same id supersedes a write, while removals
// are never dropped.
bool Autosave::isSuperseded(const Operation& operation) const
{
    return operation.kind == Operation::Kind::Write
        && std::any_of(m_queue.cbegin(), m_queue.cend(),
                       [&](const Operation& later) { return later.info.id == operation.info.id; });
}

// A failed removal is ignored. Folder and write failures are reported through saveFailed, emitted
// on the worker thread.
void Autosave::perform(Operation& operation)
{
    const QString& id = operation.info.id;
    if (operation.kind == Operation::Kind::Remove) {
        QFile::remove(dataPath(id));
        return;
    }
    if (const WriteResult folder = SafeFile::makePrivateFolder(m_folder); !folder) {
        emit saveFailed(id, folder.message);
        return;
    }
    // Our own copy of the list, so the editor's list is no longer shared and
    // its next edit changes it in place.
    operation.cues.detach();
    AutosaveInfo info = operation.info;
    info.savedAt = QDateTime::currentDateTimeUtc();
    const WriteResult result = writeAutosaveFile(dataPath(id), info, operation.cues);
    if (result)
        emit saved(id, info.savedAt);
    else
        emit saveFailed(id, result.message);
}

// Lists *.json files, hidden ones included, and uses each base name as the id.
QList<AutosaveInfo> Autosave::recoverableDocuments() const
{
    QList<AutosaveInfo> found;
    const QFileInfoList files =
        QDir(m_folder).entryInfoList({QStringLiteral("*") + kDataSuffix}, QDir::Files | QDir::Hidden);
    for (const QFileInfo& file : files) {
        const QString id = file.completeBaseName();
        if (!isValidId(id))
            continue;
        // A lock held by a live process (this one included) means the
        // document is still open there.
        QLockFile probe(lockPath(id));
        probe.setStaleLockTime(0);
        if (!probe.tryLock(0))
            continue;
        probe.unlock();
        QString problem;
        // Read in full: a file listed here must also load.
        std::optional<AutosaveContent> content = readAutosaveFile(file.filePath(), &problem);
        if (!content || content->info.id != id) {
            qWarning().noquote() << "Autosave: skipping" << file.filePath() << "-"
                                 << (content ? QStringLiteral("id does not match the file name") : problem);
            continue;
        }
        found.append(content->info);
    }
    std::sort(found.begin(), found.end(),
              [](const AutosaveInfo& a, const AutosaveInfo& b) { return a.savedAt > b.savedAt; });
    return found;
}

// Unlike recoverableDocuments, this checks no lock; the id stored in the file must still match the
// file name.
std::optional<AutosaveContent> Autosave::load(const QString& id) const
{
    if (!isValidId(id))
        return std::nullopt;
    QString problem;
    std::optional<AutosaveContent> content = readAutosaveFile(dataPath(id), &problem);
    if (!content || content->info.id != id) {
        qWarning().noquote() << "Autosave: cannot recover" << dataPath(id) << "-"
                             << (content ? QStringLiteral("id does not match the file name") : problem);
        return std::nullopt;
    }
    return content;
}
