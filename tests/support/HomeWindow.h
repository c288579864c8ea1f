#pragma once
// The home window as the window tests use it: shown and active (shortcuts
// and focus work only there), with a video opened the way a dropped file is.

#include "platform/core/OpenFileChannel.h"
#include "shell/HomeScreen.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

namespace tessaly_test {

// False when the window never showed or never became the active one.
inline bool showActive(QWidget& window, QSize size)
{
    window.resize(size);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return false;
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    return QTest::qWaitForWindowActive(&window);
}

// Opens the clip and waits until it is loaded, then pauses it, as a user who
// is styling or editing has it. False when it did not get there in time.
inline bool openVideoPaused(HomeScreen& s, const QString& clip, int timeoutMs = 25000)
{
    OpenFileChannel::instance().invoke(QStringLiteral("openFile"), clip);
    const auto ready = [&] {
        return s.state().player.player() && s.state().player.player()->isInitialized() && !s.state().player.isLoading();
    };
    QElapsedTimer clock;
    clock.start();
    while (!ready() && clock.elapsed() < timeoutMs)
        QTest::qWait(20);
    if (!ready())
        return false;
    s.state().player.player()->pause();
    while (s.state().player.player()->isPlaying() && clock.elapsed() < timeoutMs)
        QTest::qWait(20);
    return !s.state().player.player()->isPlaying();
}

} // namespace tessaly_test
