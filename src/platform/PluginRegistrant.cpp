#include "platform/PluginRegistrant.h"

#include "platform/DBusWakeLock.h"
#include "platform/DesktopUrlOpener.h"
#include "platform/DialogFilePicker.h"
#include "platform/KeychainCredentialStore.h"
#include "platform/QtVideoPlayer.h"
#include "platform/core/ErrorGuard.h"
#include "platform/core/SettingsPreferences.h"
#include "platform/core/StandardFolders.h"

#include <QDebug>
#include <QStringList>

std::vector<PluginRegistrant::Step> PluginRegistrant::steps()
{
    return {
        {QStringLiteral("file picker"),
         [] {
             if (!Services::hasFilePicker())
                 Services::setFilePicker(std::make_shared<DialogFilePicker>());
         }},
        {QStringLiteral("application folders"), [] { Services::setFolders(std::make_shared<StandardFolders>()); }},
        {QStringLiteral("preference store"), [] { Services::setPreferences(std::make_shared<SettingsPreferences>()); }},
        {QStringLiteral("URL opener"), [] { Services::setUrlOpener(std::make_shared<DesktopUrlOpener>()); }},
        {QStringLiteral("video player"), [] { Services::setVideoPlayers(std::make_shared<QtVideoPlayerFactory>()); }},
        {QStringLiteral("screen wake lock"), [] { Services::setWakeLock(std::make_shared<DBusWakeLock>()); }},
        {QStringLiteral("credential store"),
         [] { Services::setCredentials(std::make_shared<KeychainCredentialStore>()); }},
    };
}

QStringList PluginRegistrant::stepNames()
{
    QStringList names;
    for (const Step& step : steps())
        names << step.first;
    return names;
}

int PluginRegistrant::runSteps(const std::vector<Step>& list)
{
    int succeeded = 0;
    for (const auto& [name, run] : list) {
        try {
            run();
            ++succeeded;
        } catch (...) {
            qDebug().noquote() << QStringLiteral("Plugin registration failed: %1: %2")
                                      .arg(name, errorText(std::current_exception()));
        }
    }
    return succeeded;
}

void PluginRegistrant::registerAll()
{
    runSteps(steps());
}
