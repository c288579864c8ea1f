#include "document/core/TextExportOps.h"

#include "document/core/AssFormat.h"
#include "document/core/SubtitleDocumentOps.h"
#include "document/core/TextExport.h"
#include "platform/core/Services.h"
#include "shell/core/AppFonts.h"
#include "shell/core/HomeScreenState.h"

#include <QDebug>
#include <QFontDatabase>
#include <QPointer>

#include <exception>

namespace {
TextExportOps::VideoExportRunner& videoExportRunner()
{
    static TextExportOps::VideoExportRunner runner;
    return runner;
}

// The subtitle style as the preview and the burn use it.
AssExportStyle currentAssStyle(const HomeScreenState& s)
{
    AssExportStyle style;
    if (s.appFontFamily == fontCustom && s.customFontName)
        style.fontFamily = *s.customFontName;
    else
        style.fontFamily = _fontFamilyOrNull(s.appFontFamily)
                               .value_or(QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
    style.fontSize = s.overlayFontSize;
    style.textColor = s.overlayTextColor;
    style.backgroundColor = s.overlayBackgroundColor;
    style.backgroundOpacity = s.overlayBackgroundOpacity;
    style.strokeEnabled = s.subtitleStrokeEnabled;
    style.strokeColor = s.subtitleStrokeColor;
    style.strokeWidth = s.subtitleStrokeWidth;
    style.shadowEnabled = s.subtitleShadowEnabled;
    style.shadowColor = s.subtitleShadowColor;
    style.shadowOffset = QPointF(s.subtitleShadowX, s.subtitleShadowY);
    style.position = s.subtitlePosition;
    return style;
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
    QStringList formats{QStringLiteral("SRT"), QStringLiteral("VTT"), QStringLiteral("TXT"), QString::fromLatin1(assFormat)};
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
        const QString content = format == QLatin1String(assFormat)
            ? exportContent(state->subtitles, format, currentAssStyle(*state))
            : SubtitleDocumentOps(*state)._generateCurrentSubtitleContent(format);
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
