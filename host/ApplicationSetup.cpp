#include "ApplicationSetup.h"

#include "platform/core/Services.h"

#include <QApplication>
#include <QFile>
#include <QIcon>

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
