#pragma once
// Keeps the screen awake through org.freedesktop.ScreenSaver.Inhibit on the
// session bus. Without a session bus or screen saver service it does nothing
// (the count is still kept). Nested acquire() calls share one inhibition,
// lifted by the last release().

#include "platform/core/Services.h"

#include <QObject>

class DBusWakeLock final : public QObject, public WakeLock {
    Q_OBJECT
public:
    explicit DBusWakeLock(QObject* parent = nullptr);
    ~DBusWakeLock() override;

    void acquire(const QString& reason) override;
    void release() override;
    bool held() const override { return _count > 0; }

    // The screen saver's cookie while inhibited (0 when not).
    quint32 cookie() const { return _cookie; }

signals:
    void inhibitionChanged(bool inhibited);

private:
    void uninhibit();

    int _count = 0;
    quint32 _cookie = 0;
    bool _requestPending = false;
};
