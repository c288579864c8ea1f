#include "document/core/SubtitleFileOpener.h"

#include "document/core/HistoryOps.h"
#include "document/core/SubtitleDocumentOps.h"
#include "platform/core/Services.h"
#include "shell/core/HomeScreenState.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStringDecoder>

QCoro::Task<void> SubtitleFileOpener::pickAndOpen(HomeScreenState& state)
{
    QPointer<HomeScreenState> guard(&state);
    FilePickRequest request;
    request.kind = FilePickRequest::Kind::Subtitle;
    request.extensions = {QStringLiteral("srt"), QStringLiteral("vtt"), QStringLiteral("ass"), QStringLiteral("ssa"),
                          QStringLiteral("txt")};
    request.title = QStringLiteral("Open subtitle file");
    std::optional<PickedFile> picked;
    try {
        picked = co_await Services::filePicker().pickFile(request);
    } catch (const std::exception& e) {
        qWarning().noquote() << "Subtitle file pick failed: " + QString::fromUtf8(e.what());
        co_return;
    }
    if (!picked || !guard || !guard->mounted())
        co_return;
    const QString name = picked->name.isEmpty() ? QFileInfo(picked->path).fileName() : picked->name;
    openFile(*guard, picked->path, name);
}

bool SubtitleFileOpener::openFile(HomeScreenState& state, const QString& path, const QString& fileName)
{
    QString error;
    const std::optional<QString> content = readUtf8File(path, &error);
    if (!content) {
        qWarning().noquote() << "Subtitle file read failed: " + error;
        state._showMsg(unreadableFileMessage());
        return false;
    }
    SubtitleDocumentOps(state)._parseSRT(*content, fileName);
    state.subtitleName = fileName;
    state.subtitlePath = path;
    state.redraw();
    HistoryOps(state)._saveToHistory(fileName, *content);
    return true;
}

std::optional<QString> SubtitleFileOpener::readUtf8File(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = path + ": " + file.errorString();
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        if (error)
            *error = path + ": not valid UTF-8 text";
        return std::nullopt;
    }
    return text;
}
