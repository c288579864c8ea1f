#include "shell/core/AppContext.h"

#include "platform/core/SettingsWrites.h"
#include "platform/core/StandardFolders.h"
#include "shell/core/SettingsStore.h"

AppContext::AppContext(QObject* parent) : AppContext(defaultDataFolder(), parent) {}

AppContext::AppContext(const QString& dataFolder, QObject* parent)
    : QObject(parent),
      autosave(dataFolder + QStringLiteral("/autosave")),
      documentAutosave(document, autosave, messages),
      recentDocuments(dataFolder + QStringLiteral("/documents")),
      history(document, recentDocuments, messages)
{
    persistOverlayTimer.setSingleShot(true);
    // The settings writes nobody waits for (the background writes, the
    // changes the store writes on its own) are told here, once per failure.
    if (Services::hasPreferences())
        Services::preferences().setWriteListener([self = QPointer<AppContext>(this)](const PreferencesWrite& write) {
            if (self)
                SettingsWrites::tell(write, self->messages);
        });
    // A newly read document starts with the subtitle box not selected.
    connect(&document, &SubtitleDocument::cuesReplaced, &style, [this] { style.setSubtitleSelected(false); });
}

AppContext::~AppContext()
{
    shutDown();
}

QString AppContext::defaultDataFolder()
{
    return StandardFolders().applicationSupport();
}

AiParts AppContext::transcriptionParts()
{
    QPointer<AppContext> guard(this);
    return aiParts([guard]() -> QCoro::Task<void> {
        if (guard && guard->fileIntake)
            co_await guard->fileIntake->pickAndOpen(FileKind::Video);
    });
}

void AppContext::placementCommitted()
{
    SettingsStore(*this).writePendingOverlaySettings();
}

void AppContext::shutDown()
{
    // A file still being read is not opened into a closing window.
    opening.requestCancel();
    if (!m_keepAutosave)
        documentAutosave.closeCleanly();
    // The last edits reach the history before the window goes.
    history.flush();
    // A pending write of the overlay settings is made now, not lost.
    SettingsStore(*this).writePendingOverlaySettings();
    exportJob.finish();
    player.close();
}

void AppContext::stopForTermination()
{
    m_keepAutosave = true;
    for (JobProgress* job : {&transcription, &batch, &opening, &whisperModel.download()})
        job->requestCancel();
    if (exportJob.isRunning())
        exportJob.cancel();
    autosave.flush();
    autosave.waitForWrites();
}

bool AppContext::workRunning() const
{
    return transcription.isRunning() || batch.isRunning() || opening.isRunning() || exportJob.isRunning()
        || whisperModel.download().isRunning();
}
