/*
 * Runs an export in the format chosen in the export dialog and lets the user pick the output
 * folder. Text formats are built from the document's cues, written into the output folder and
 * announced in the message area. "MERGE VIDEO" goes to a runner registered once for the whole
 * process. Both coroutines keep a QPointer to the context and check it before touching it after a
 * suspension or from the error path.
 */
#include "document/core/TextExportOps.h"

#include "document/core/AssFormat.h"
#include "document/core/SubtitleDocumentOps.h"
#include "document/core/TextExport.h"
#include "platform/core/Services.h"
#include "platform/core/AppFonts.h"
#include "shell/core/AppContext.h"

#include <QDebug>
#include <QFontDatabase>
#include <QPointer>

#include <exception>

namespace {
TextExportOps::VideoExportRunner& videoExportRunner()
{
    // One runner per process, shared by every TextExportOps; an empty function means no video
    // export is registered.
    static TextExportOps::VideoExportRunner runner;
    return runner;
}

// The subtitle style as the preview and the burn use it.
AssExportStyle currentAssStyle(const AppContext& s)
{
    AssExportStyle style;
    // The custom font name wins only when the custom choice is selected and a name is set;
    // otherwise the chosen family is looked up, and the system's general font family stands in
    // when that lookup gives nothing.
    if (s.style.style().fontFamily == fontCustom && s.style.customFontName())
        style.fontFamily = *s.style.customFontName();
    else
        style.fontFamily = _fontFamilyOrNull(s.style.style().fontFamily)
                               .value_or(QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
    style.fontSize = s.style.style().fontSize;
    style.textColor = s.style.style().textColor;
    style.backgroundColor = s.style.style().backgroundColor;
    style.backgroundOpacity = s.style.style().backgroundOpacity;
    style.strokeEnabled = s.style.style().strokeEnabled;
    style.strokeColor = s.style.style().strokeColor;
    style.strokeWidth = s.style.style().strokeWidth;
    style.shadowEnabled = s.style.style().shadowEnabled;
    style.shadowColor = s.style.style().shadowColor;
    style.shadowOffset = QPointF(s.style.style().shadowX, s.style.style().shadowY);
    style.position = s.style.style().position;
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
    // The video choice comes last, and only while a runner is registered.
    if (hasVideoExportRunner())
        formats << QString::fromLatin1(mergeVideoFormat);
    return formats;
}

QString TextExportOps::exportFilePath(const QString& format) const
{
    return _exportFilePath(_state.outputFolder.path(), _state.document.shownName(), format);
}

QCoro::Task<void> TextExportOps::_executeExport(QString format)
{
    QPointer<AppContext> guard(&_state);
    AppContext* state = &_state;  // this object may not outlive the first await
    try {
        if (format == QLatin1String(mergeVideoFormat)) {
            if (!videoExportRunner())
                throw std::runtime_error("video export is not available");
            // No success message is posted here for the video path; a runner that throws ends in
            // the catch below.
            co_await videoExportRunner()(*state);
            co_return;
        }
        const QString content = format == QLatin1String(assFormat)
            ? exportContent(state->document.cues(), format, currentAssStyle(*state))
            : SubtitleDocumentOps(*state)._generateCurrentSubtitleContent(format);
        const QString path = _exportFilePath(state->outputFolder.path(), state->document.shownName(), format);
        QString error;
        if (!writeTextExport(path, content, &error))
            throw std::runtime_error((path + ": " + error).toStdString());
        // The text path has no suspension point, so the context is still valid here without
        // checking the guard.
        state->messages.info(exportedMessage);
    } catch (const std::exception& e) {
        qWarning().noquote() << "Export failed: " + QString::fromUtf8(e.what());
        // The user sees only the generic message; the detail, with the path and the system's
        // reason, goes to the log.
        if (guard && guard->mounted())
            guard->messages.info(exportFailedMessage);
    }
}

QCoro::Task<void> TextExportOps::_pickSavePath()
{
    QPointer<AppContext> guard(&_state);
    const std::optional<QString> folder = co_await Services::filePicker().pickFolder(QStringLiteral("Output Folder"));
    // A cancelled picker or an empty choice leaves both the folder and the stored preference
    // unchanged.
    if (!folder || folder->isEmpty())
        co_return;
    try {
        Preferences& prefs = Services::preferences();
        prefs.setString(QStringLiteral("custom_save_path"), *folder);
        prefs.sync();
    } catch (const std::exception& e) {
        qWarning().noquote() << "Save path store failed: " + QString::fromUtf8(e.what());
    }
    // The picker can outlive the context: the choice is then stored but not applied.
    if (!guard || !guard->mounted())
        co_return;
    guard->outputFolder.path() = *folder;
    guard->messages.info(QStringLiteral("Save Path Updated!"));
}
