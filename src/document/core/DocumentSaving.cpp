#include "document/core/DocumentSaving.h"

#include "document/core/DocumentFile.h"
#include "platform/core/MessageWords.h"
#include "platform/core/Services.h"

#include <QCoro/QCoroFuture>
#include <QFileInfo>

bool DocumentSaving::canSaveInPlace() const
{
    return m_document && m_document->path() && documentFormatForPath(*m_document->path());
}

QString DocumentSaving::savedMessage(const QString& path)
{
    return MessageWords::saved(path);
}

QCoro::Task<bool> DocumentSaving::save()
{
    DocumentSaving self = *this;   // this object may not outlive the wait
    if (!self.m_document)
        co_return false;
    if (self.canSaveInPlace())
        co_return co_await self.saveTo(*self.m_document->path());
    co_return co_await self.saveAs();
}

QCoro::Task<bool> DocumentSaving::saveAs()
{
    DocumentSaving self = *this;
    if (!self.m_document)
        co_return false;
    QString suggested = self.m_document->shownName();
    if (!documentFormatForPath(suggested))
        suggested = QFileInfo(suggested).completeBaseName() + QStringLiteral(".srt");
    if (self.m_document->path())
        suggested = QFileInfo(*self.m_document->path()).absolutePath() + QLatin1Char('/') + suggested;
    const std::optional<QString> path =
        co_await Services::filePicker().pickSaveFile(QStringLiteral("Save subtitles as"), suggested);
    if (!path || path->isEmpty())
        co_return false;
    co_return co_await self.saveTo(*path);
}

QCoro::Task<bool> DocumentSaving::saveTo(QString path)
{
    DocumentSaving self = *this;
    if (!self.m_document)
        co_return false;
    // The step the save stands for: later undo and redo are measured from it.
    const int savedIndex = self.m_document->undoStack().index();
    const WriteResult result =
        co_await saveDocumentInBackground(path, self.m_document->cues(), std::nullopt, nullptr, self.m_assStyle);
    if (!self.m_document)
        co_return false;
    if (!result) {
        if (self.m_messages)
            self.m_messages->error(result.message);
        co_return false;
    }
    const QString name = QFileInfo(path).fileName();
    self.m_document->setIdentity({name, name, path});
    // Edits made while the file was written are not in it.
    if (self.m_document->undoStack().index() == savedIndex)
        self.m_document->undoStack().setClean();
    if (self.m_messages)
        self.m_messages->info(savedMessage(path));
    if (self.m_saved)
        self.m_saved(path);
    co_return true;
}

QCoro::Task<bool> DocumentSaving::settleUnsavedChanges(UnsavedChangesQuestion& question)
{
    DocumentSaving self = *this;
    if (!self.isModified())
        co_return true;
    switch (question.ask(self.m_document->shownName())) {
    case UnsavedChoice::Save:
        co_return co_await self.save();
    case UnsavedChoice::Discard:
        co_return true;
    case UnsavedChoice::Cancel:
        break;
    }
    co_return false;
}
