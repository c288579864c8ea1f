#include "shell/core/AppContext.h"

#include "shell/core/SettingsStore.h"

AppContext::AppContext(QObject* parent) : QObject(parent)
{
    persistOverlayTimer.setSingleShot(true);
    // A newly read document starts with the subtitle box not selected.
    connect(&document, &SubtitleDocument::cuesReplaced, &style, [this] { style.setSubtitleSelected(false); });
}

AppContext::~AppContext()
{
    shutDown();
}

void AppContext::shutDown()
{
    // A pending write of the overlay settings is made now, not lost.
    SettingsStore(*this).writePendingOverlaySettings();
    exportJob.finish();
    player.close();
}
