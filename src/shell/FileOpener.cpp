/*
 * Routes each incoming file to the part that handles its kind. open takes a bare path and detects
 * its kind. It reports a missing or unrecognised file with one message, and asks about unsaved
 * changes before a subtitle replaces the document. pickAndOpen asks the platform picker using the
 * request from pickRequest, then passes the chosen file on with the kind that was asked for. Both
 * end in openAs, which dispatches to video playback, the subtitle opener, the font import or the
 * logo import; the coroutines re-check a guarded pointer after waiting and return if it has been
 * cleared.
 */
#include "shell/FileOpener.h"

#include "document/core/DocumentSaving.h"
#include "document/core/SubtitleFileOpener.h"
#include "shell/WindowPlayback.h"
#include "preview/core/LogoImport.h"
#include "shell/core/AppContext.h"
#include "shell/core/SettingsDrawerOps.h"

#include <QCoro/QCoroSignal>
#include <QDebug>
#include <QFileInfo>

FileOpener::FileOpener(AppContext& state, QObject* parent) : QObject(parent), _state(&state) {}

QString FileOpener::notOpenableMessage(const QString& fileName)
{
    return QStringLiteral("Tessaly can't open %1: it is not a video, subtitle, font or image file.").arg(fileName);
}

QString FileOpener::missingFileMessage(const QString& fileName)
{
    return QStringLiteral("Tessaly can't open %1: the file was not found.").arg(fileName);
}

FilePickRequest FileOpener::pickRequest(FileKind kind)
{
    // Subtitles and images are filtered by extension, and fonts and images also ask for the file's
    // bytes. Unknown and Missing leave the request default-constructed.
    FilePickRequest request;
    switch (kind) {
    case FileKind::Video:
        request.kind = FilePickRequest::Kind::Video;
        request.title = QStringLiteral("Select Video");
        break;
    case FileKind::Subtitle:
        request.kind = FilePickRequest::Kind::Subtitle;
        request.extensions = {QStringLiteral("srt"), QStringLiteral("vtt"), QStringLiteral("ass"),
                              QStringLiteral("ssa"), QStringLiteral("txt")};
        request.title = QStringLiteral("Open subtitle file");
        break;
    case FileKind::Font:
        // No extension list is set for fonts, so the picker's filter does not restrict the choice.
        request.kind = FilePickRequest::Kind::Any;
        request.title = QStringLiteral("Choose Custom Font");
        request.withBytes = true;
        break;
    case FileKind::Image:
        request.kind = FilePickRequest::Kind::Custom;
        request.extensions = {QStringLiteral("png"), QStringLiteral("webp"), QStringLiteral("jpg"),
                              QStringLiteral("jpeg")};
        request.title = QStringLiteral("Choose Logo");
        request.withBytes = true;
        break;
    case FileKind::Unknown:
    case FileKind::Missing:
        break;
    }
    return request;
}

QCoro::Task<void> FileOpener::open(QString path)
{
    // Copied into the coroutine frame before the first suspension, so later steps can tell whether
    // the context was destroyed while this coroutine waited.
    QPointer<AppContext> state = _state;
    if (!state || path.isEmpty())
        co_return;
    // Messages name only the file name, never the full path.
    const QString name = QFileInfo(path).fileName();
    const FileKind kind = detectFileKind(path);
    if (kind == FileKind::Missing) {
        state->messages.info(missingFileMessage(name));
        co_return;
    }
    if (kind == FileKind::Unknown) {
        state->messages.info(notOpenableMessage(name));
        co_return;
    }
    // Only a subtitle replaces the document, so only it asks; with no question set, the file opens
    // without asking.
    if (kind == FileKind::Subtitle && _unsavedQuestion) {
        DocumentSaving saving(state->document, state->messages);
        const bool settled = co_await saving.settleUnsavedChanges(*_unsavedQuestion);
        // An unsettled answer, or a context destroyed during the question, abandons the open.
        if (!settled || !state)
            co_return;
    }
    // A named value, not a braced temporary: GCC 12 destroys a temporary
    // aggregate handed to a coroutine inside co_await twice.
    const PickedFile file{path, name, {}};
    co_await openAs(kind, file);
}

QCoro::Task<void> FileOpener::pickAndOpen(FileKind kind)
{
    // The picker can stay open long enough for the opener to be destroyed, so this is checked once
    // it returns.
    QPointer<FileOpener> self(this);
    std::optional<PickedFile> picked;
    try {
        picked = co_await Services::filePicker().pickFile(pickRequest(kind));
    } catch (const std::exception& e) {
        qWarning().noquote() << "File pick failed: " + QString::fromUtf8(e.what());
        co_return;
    }
    // A cancelled pick (no file) or a file without a path does nothing.
    if (!self || !picked || picked->path.isEmpty())
        co_return;
    if (picked->name.isEmpty())
        picked->name = QFileInfo(picked->path).fileName();
    // No detection here: the file goes to the handler of the requested kind whatever its content.
    co_await openAs(kind, *picked);
}

QCoro::Task<void> FileOpener::openAs(FileKind kind, PickedFile file)
{
    QPointer<AppContext> state = _state;
    if (!state)
        co_return;
    switch (kind) {
    case FileKind::Video:
        // A video chosen while another is still loading is dropped without a message.
        if (!state->player.isLoading())
            co_await videoPlaybackOf(*state).openVideoFile(file.path);
        break;
    case FileKind::Subtitle: {
        // One read at a time: a newer file replaces the one still being read.
        if (state->opening.isRunning()) {
            state->opening.requestCancel();
            // Resumes when the running flag changes after the cancel request; the context may be
            // gone by then, hence the check.
            co_await qCoro(&state->opening, &JobProgress::runningChanged);
            if (!state)
                co_return;
        }
        SubtitleFileOpener opener(state->document, state->history, state->messages, &state->opening,
                                  state->myanmarTyping.typing());
        co_await opener.open(file.path, file.name);
        break;
    }
    case FileKind::Font:
        co_await SettingsDrawerOps(*state).importCustomFont(file);
        break;
    case FileKind::Image:
        // The logo import is a plain call and is not awaited.
        LogoImport(state->overlays, state->messages).importLogo(file);
        break;
    case FileKind::Unknown:
    case FileKind::Missing:
        break;
    }
}
