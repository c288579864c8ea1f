#include "ApplicationSetup.h"

#include "platform/core/Services.h"

#include <QApplication>
#include <QFile>
#include <QIcon>

void ApplicationSetup::choosePlatformTheme()
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORMTHEME") || qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return;
    for (const char* services : {"/usr/share/dbus-1/services", "/usr/local/share/dbus-1/services"}) {
        if (QFile::exists(QString::fromLatin1(services) + QStringLiteral("/org.freedesktop.portal.Desktop.service"))) {
            qputenv("QT_QPA_PLATFORMTHEME", "xdgdesktopportal");
            return;
        }
    }
}

void ApplicationSetup::configure(QApplication& app)
{
    QApplication::setApplicationName(QStringLiteral("Tessaly"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tessaly"));
    QApplication::setApplicationVersion(QStringLiteral("1.0.0"));
    QApplication::setOrganizationName(QStringLiteral("Orvane"));
    QApplication::setOrganizationDomain(QStringLiteral("orvane.com"));
    QGuiApplication::setDesktopFileName(QStringLiteral("com.orvane.tessaly"));
    app.setQuitOnLastWindowClosed(quitsWithLastWindow());
}
