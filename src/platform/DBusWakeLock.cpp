#include "platform/DBusWakeLock.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace {
const QString service = QStringLiteral("org.freedesktop.ScreenSaver");
const QString objectPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString interfaceName = QStringLiteral("org.freedesktop.ScreenSaver");

// Without a session bus there is nobody to ask. A bus without a screen saver
// answers the call with an error, which leaves the lock a no-op.
bool busAvailable()
{
    return QDBusConnection::sessionBus().isConnected();
}
} // namespace

DBusWakeLock::DBusWakeLock(QObject* parent) : QObject(parent) {}

DBusWakeLock::~DBusWakeLock()
{
    blockSignals(true);
    if (_cookie)
        uninhibit();
}

void DBusWakeLock::acquire(const QString& reason)
{
    if (_count++ > 0 || _requestPending || _cookie)
        return;
    if (!busAvailable())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(service, objectPath, interfaceName, QStringLiteral("Inhibit"));
    const QString app = QCoreApplication::applicationName().isEmpty() ? QStringLiteral("Tessaly")
                                                                       : QCoreApplication::applicationName();
    call << app << reason;
    _requestPending = true;
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        _requestPending = false;
        QDBusPendingReply<quint32> reply = *w;
        if (reply.isError())
            return;
        _cookie = reply.value();
        emit inhibitionChanged(true);
        if (_count == 0)  // released while the request was on its way
            uninhibit();
    });
}

void DBusWakeLock::release()
{
    if (_count == 0)
        return;
    if (--_count == 0 && _cookie)
        uninhibit();
}

void DBusWakeLock::uninhibit()
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, objectPath, interfaceName, QStringLiteral("UnInhibit"));
    call << _cookie;
    QDBusConnection::sessionBus().call(call, QDBus::NoBlock);
    _cookie = 0;
    emit inhibitionChanged(false);
}
