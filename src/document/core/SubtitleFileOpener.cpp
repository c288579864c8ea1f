#include "document/core/SubtitleFileOpener.h"

#include "document/core/HistoryOps.h"
#include "document/core/SubtitleDocumentOps.h"
#include "document/core/TextDecoding.h"
#include "platform/core/Services.h"
#include "shell/core/HomeScreenState.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStringList>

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
    const std::optional<Text> content = readText(path, &error);
    if (!content) {
        qWarning().noquote() << "Subtitle file read failed: " + error;
        state.showError(unreadableFileMessage(error));
        return false;
    }
    SubtitleDocumentOps(state)._parseSRT(content->text, fileName);
    state.subtitleName = fileName;
    state.subtitlePath = path;
    state.redraw();
    HistoryOps(state)._saveToHistory(fileName, content->text);
    if (!content->notice.isEmpty())
        state._showMsg(content->notice);
    return true;
}

std::optional<SubtitleFileOpener::Text> SubtitleFileOpener::readText(const QString& path, QString* error)
{
    const std::optional<DecodedText> decoded = TextDecoding::readFile(path, error);
    if (!decoded)
        return std::nullopt;
    const ZawgyiConversion burmese = ZawgyiDetector::toUnicode(decoded->text);
    QStringList notice;
    if (decoded->detected)
        notice << TextDecoding::detectionMessage(*decoded);
    if (burmese.convertedLines > 0)
        notice << ZawgyiDetector::conversionMessage(burmese.convertedLines);
    return Text{burmese.text, decoded->encoding, burmese.encoding, notice.join(u' ')};
}
