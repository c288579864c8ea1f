// Registration of the services that need no widgets.

#include "platform/core/CoreServices.h"
#include "platform/core/FileAssetStore.h"
#include "platform/core/NetworkHttpClient.h"
#include "platform/core/QtProcessRunner.h"
#include "platform/core/SettingsPreferences.h"
#include "platform/core/StandardFolders.h"

void registerCoreServices()
{
    registerCoreServices(std::make_shared<SettingsPreferences>());
}

void registerCoreServices(std::shared_ptr<Preferences> preferences)
{
    Services::setPreferences(std::move(preferences));
    Services::setFolders(std::make_shared<StandardFolders>());
    Services::setAssets(std::make_shared<FileAssetStore>());
    Services::setHttp(std::make_shared<NetworkHttpClient>());
    Services::setProcesses(std::make_shared<QtProcessRunner>());
    // The FFmpeg runner belongs to the export engine, which registers it itself.
}
