#include "shell/core/AppContext.h"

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
    persistOverlayTimer.stop();
    exportJob.finish();
    player.close();
}
