#include "GeneratedPluginRegistrant.h"

#include "platform/core/Services.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDesktopServices>
#include <QMediaFormat>
#include <QSysInfo>

PluginRegistrar& PluginRegistry::registrarForPlugin(const QString& plugin)
{
    for (PluginRegistrar& r : _registrars)
        if (r.plugin() == plugin)
            return r;
    _registrars.append(PluginRegistrar(plugin));
    return _registrars.last();
}

QStringList PluginRegistry::plugins() const
{
    QStringList names;
    for (const PluginRegistrar& r : _registrars)
        names << r.plugin();
    return names;
}

const PluginRegistrar* PluginRegistry::find(const QString& plugin) const
{
    for (const PluginRegistrar& r : _registrars)
        if (r.plugin() == plugin)
            return &r;
    return nullptr;
}

void RegisterGeneratedPlugins(PluginRegistry& registry)
{
    {   // device information
        PluginRegistrar& r = registry.registrarForPlugin(QStringLiteral("device_info"));
        r.publish(QStringLiteral("system"), QSysInfo::prettyProductName());
        r.publish(QStringLiteral("kernel"), QSysInfo::kernelVersion());
        r.publish(QStringLiteral("cpu"), QSysInfo::currentCpuArchitecture());
    }
    {   // file picker: Qt's file dialogs need nothing from the host
        registry.registrarForPlugin(QStringLiteral("file_picker"));
    }
    // The second (libmpv) video player and its native libraries are not built: nothing uses them.
    {   // application package information
        PluginRegistrar& r = registry.registrarForPlugin(QStringLiteral("package_info"));
        r.publish(QStringLiteral("appName"), QCoreApplication::applicationName());
        r.publish(QStringLiteral("version"), QCoreApplication::applicationVersion());
        r.publish(QStringLiteral("buildNumber"), QStringLiteral("1"));
    }
    {   // key-value preference store
        registry.registrarForPlugin(QStringLiteral("shared_preferences"));
    }
    {   // URL opener
        registry.registrarForPlugin(QStringLiteral("url_launcher"));
    }
    {   // system video player
        PluginRegistrar& r = registry.registrarForPlugin(QStringLiteral("video_player"));
        r.publish(QStringLiteral("decodableFormats"),
                  QVariant::fromValue(QMediaFormat().supportedFileFormats(QMediaFormat::Decode).size()));
    }
    {   // screen wake lock
        PluginRegistrar& r = registry.registrarForPlugin(QStringLiteral("wakelock"));
        r.publish(QStringLiteral("sessionBus"), QDBusConnection::sessionBus().isConnected());
    }
}
