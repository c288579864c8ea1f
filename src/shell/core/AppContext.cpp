#include "shell/core/AppContext.h"

#include "shell/core/SettingsStore.h"

AppContext::AppContext(QObject* parent) : QObject(parent)
{
    persistOverlayTimer.setSingleShot(true);
}

AppContext::~AppContext()
{
    shutDown();
}

void AppContext::shutDown()
{
    // A pending write of the overlay settings is made now, not lost.
    if (persistOverlayTimer.isActive()) {
        persistOverlayTimer.stop();
        SettingsStore(*this)._writeOverlaySettings();
    }
    exportJob.finish();
    player.close();
}
