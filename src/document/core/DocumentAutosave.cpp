#include "document/core/DocumentAutosave.h"

#include "platform/core/BackgroundTask.h"

#include <QCoro/QCoroFuture>
#include <QThreadPool>

DocumentAutosave::DocumentAutosave(SubtitleDocument& document, Autosave& autosave, UserMessages& messages,
                                   QObject* parent)
    : QObject(parent), m_document(&document), m_autosave(&autosave), m_messages(&messages)
{
    // The cues are read when a write is due (a shared copy, no deep copy here).
    QPointer<SubtitleDocument> source(&document);
    autosave.setSource([source] { return source ? source->cues() : SubtitleList{}; });
    autosave.setDocument(described(Autosave::newId()));
    follow();
}

void DocumentAutosave::follow()
{
    QUndoStack& steps = m_document->undoStack();
    // Every user change is a step; undo and redo move the index too.
    connect(&steps, &QUndoStack::indexChanged, this, &DocumentAutosave::documentTouched);
    connect(&steps, &QUndoStack::cleanChanged, this, &DocumentAutosave::documentTouched);
    connect(m_document, &SubtitleDocument::identityChanged, this, &DocumentAutosave::identityChanged);
    // Emitted on the writer's thread; these connections queue onto this one.
    connect(m_autosave, &Autosave::saved, this, [this] { m_failureTold = false; });
    connect(m_autosave, &Autosave::saveFailed, this, [this](const QString&, const QString& reason) {
        // Once per run of failures: the next write comes within seconds.
        if (m_failureTold || !m_messages)
            return;
        m_failureTold = true;
        m_messages->error(failedMessage(reason));
    });
}

QString DocumentAutosave::failedMessage(const QString& reason)
{
    return QStringLiteral("Autosave failed, your latest changes are only in this window. %1").arg(reason);
}

AutosaveDocument DocumentAutosave::described(const QString& id) const
{
    return {id, m_document->shownName(), m_document->path().value_or(QString())};
}

void DocumentAutosave::documentTouched()
{
    if (!m_document || !m_autosave)
        return;
    // Back at what is on disk (saved, or undone to it): no copy is needed.
    if (m_document->undoStack().isClean())
        m_autosave->clear(autosaveId());
    else
        m_autosave->documentChanged();
}

void DocumentAutosave::identityChanged()
{
    if (m_document && m_autosave)
        m_autosave->setDocument(described(autosaveId()));
}

void DocumentAutosave::closeCleanly()
{
    if (!m_autosave)
        return;
    m_autosave->clear(autosaveId());
    disconnect(m_document, nullptr, this, nullptr);
    disconnect(&m_document->undoStack(), nullptr, this, nullptr);
}

bool DocumentAutosave::restore(const AutosaveContent& content)
{
    if (!m_document || !m_autosave)
        return false;
    // Later writes go to the recovered file itself: until the document is
    // saved, that file stays the one copy of this work.
    m_autosave->setDocument({content.info.id, content.info.name, content.info.originalPath});
    if (m_autosave->document().id != content.info.id)
        return false;
    const std::optional<QString> path =
        content.info.originalPath.isEmpty() ? std::nullopt : std::optional<QString>(content.info.originalPath);
    m_document->openDocument(content.cues, DocumentIdentity{content.info.name, content.info.name, path});
    // Unsaved work: marked in the title and asked about before it is dropped.
    m_document->undoStack().resetClean();
    return true;
}

QCoro::Task<int> DocumentAutosave::offerRecovery(RecoveryQuestion& question)
{
    QPointer<DocumentAutosave> self(this);
    const QString folder = m_autosave->folder();
    // Each candidate is read in full to be sure it loads: not on this thread.
    // The futures are named values, not temporaries inside co_await: GCC 12
    // destroys such temporaries twice.
    QFuture<QList<AutosaveInfo>> scan = runInBackground<QList<AutosaveInfo>>(
        QThreadPool::globalInstance(), [folder] { return Autosave(folder).recoverableDocuments(); });
    const QList<AutosaveInfo> found = co_await scan;
    int restored = 0;
    for (const AutosaveInfo& info : found) {
        if (!self || !self->m_autosave)
            co_return restored;
        const RecoveryChoice choice = question.ask(info);
        if (choice == RecoveryChoice::Discard)
            self->m_autosave->discard(info.id);
        if (choice != RecoveryChoice::Restore)
            continue;
        const QString id = info.id;
        QFuture<std::optional<AutosaveContent>> reading = runInBackground<std::optional<AutosaveContent>>(
            QThreadPool::globalInstance(), [folder, id] { return Autosave(folder).load(id); });
        const std::optional<AutosaveContent> content = co_await reading;
        if (!self)
            co_return restored;
        if (content && self->restore(*content))
            ++restored;
        else if (self->m_messages)
            self->m_messages->error(restoreFailedMessage(info.name));
    }
    co_return restored;
}

QString DocumentAutosave::restoreFailedMessage(const QString& name)
{
    return QStringLiteral("%1 could not be restored: its autosave no longer reads.").arg(name);
}
