#include "shell/FileOpener.h"

#include "document/core/DocumentSaving.h"
#include "document/core/SubtitleFileOpener.h"
#include "platform/core/FileKind.h"
#include "preview/VideoPlayback.h"
#include "preview/core/LogoImport.h"
#include "shell/core/AppContext.h"
#include "shell/core/SettingsDrawerOps.h"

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

QCoro::Task<void> FileOpener::open(QString path)
{
    QPointer<AppContext> state = _state;
    if (!state || path.isEmpty())
        co_return;
    const QString name = QFileInfo(path).fileName();
    switch (detectFileKind(path)) {
    case FileKind::Video:
        if (!state->player.isLoading())
            co_await VideoPlayback::of(*state).openVideoFile(path);
        break;
    case FileKind::Subtitle:
        if (_unsavedQuestion
            && !co_await DocumentSaving(state->document, state->messages).settleUnsavedChanges(*_unsavedQuestion))
            break;
        if (state)
            SubtitleFileOpener(state->document, state->history, state->messages).openFile(path, name);
        break;
    case FileKind::Font:
        co_await SettingsDrawerOps(*state).importCustomFont(PickedFile{path, name, {}});
        break;
    case FileKind::Image:
        LogoImport(state->overlays, state->messages).importLogo(PickedFile{path, name, {}});
        break;
    case FileKind::Missing:
        state->messages.info(missingFileMessage(name));
        break;
    case FileKind::Unknown:
        state->messages.info(notOpenableMessage(name));
        break;
    }
}
