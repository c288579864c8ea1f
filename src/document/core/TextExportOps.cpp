#include "document/core/TextExportOps.h"

#include "document/core/SubtitleDocumentOps.h"
#include "document/core/TextExport.h"
#include "platform/core/Services.h"
#include "shell/core/HomeScreenState.h"

#include <QDebug>
#include <QPointer>

#include <exception>

namespace {
TextExportOps::VideoExportRunner& videoExportRunner()
{
    static TextExportOps::VideoExportRunner runner;
    return runner;
}

const QString exportedMessage = QStringLiteral("EXPORTED SUCCESSFULLY!");
const QString exportFailedMessage = QStringLiteral("ERROR SAVING FILE");
} // namespace

void TextExportOps::setVideoExportRunner(VideoExportRunner runner)
{
    videoExportRunner() = std::move(runner);
}

bool TextExportOps::hasVideoExportRunner()
{
    return bool(videoExportRunner());
}

QStringList TextExportOps::exportFormats()
{
    QStringList formats{QStringLiteral("SRT"), QStringLiteral("VTT"), QStringLiteral("TXT")};
    if (hasVideoExportRunner())
        formats << QString::fromLatin1(mergeVideoFormat);
    return formats;
}

QString TextExportOps::exportFilePath(const QString& format) const
{
    return _exportFilePath(_state.savePath, _state.subtitleName, format);
}

QCoro::Task<void> TextExportOps::_executeExport(QString format)
{
    QPointer<HomeScreenState> guard(&_state);
    HomeScreenState* state = &_state;  // this object may not outlive the first await
    try {
        if (format == QLatin1String(mergeVideoFormat)) {
            if (!videoExportRunner())
                throw std::runtime_error("video export is not available");
            co_await videoExportRunner()(*state);
            co_return;
        }
        const QString content = SubtitleDocumentOps(*state)._generateCurrentSubtitleContent(format);
        const QString path = _exportFilePath(state->savePath, state->subtitleName, format);
        QString error;
        if (!writeTextExport(path, content, &error))
            throw std::runtime_error((path + ": " + error).toStdString());
        state->_showMsg(exportedMessage);
    } catch (const std::exception& e) {
        qWarning().noquote() << "Export failed: " + QString::fromUtf8(e.what());
        if (guard && guard->mounted())
            guard->_showMsg(exportFailedMessage);
    }
}

QCoro::Task<void> TextExportOps::_pickSavePath()
{
    QPointer<HomeScreenState> guard(&_state);
    const std::optional<QString> folder = co_await Services::filePicker().pickFolder(QStringLiteral("Output Folder"));
    if (!folder || folder->isEmpty())
        co_return;
    try {
        Preferences& prefs = Services::preferences();
        prefs.setString(QStringLiteral("custom_save_path"), *folder);
        prefs.sync();
    } catch (const std::exception& e) {
        qWarning().noquote() << "Save path store failed: " + QString::fromUtf8(e.what());
    }
    if (!guard || !guard->mounted())
        co_return;
    guard->savePath = *folder;
    guard->redraw();
    guard->_showMsg(QStringLiteral("Save Path Updated!"));
}
