// The application window as velmar_ai_app shows it, playing one video from
// the start: the app side of the playback benchmark (bench_playback). Prints
// "playing" on stderr once playback runs and quits the given seconds later.
// Usage: tessaly_playback_probe VIDEO SECONDS [fullscreen]

#include "ApplicationSetup.h"
#include "MainWindow.h"
#include "main/TessalyApplication.h"
#include "platform/core/ErrorGuard.h"
#include "shell/WindowPlayback.h"
#include "shell/HomeScreen.h"
#include "shell/RootView.h"

#include <QTimer>

#include <cstdio>

namespace {

// Polls until the home screen is up (past the splash), then opens the video.
void openWhenReady(MainWindow& window, const QString& video, int seconds, bool fullscreen)
{
    auto* poll = new QTimer(&window);
    poll->setInterval(100);
    QObject::connect(poll, &QTimer::timeout, &window, [&window, poll, video, seconds, fullscreen] {
        auto* app = window.findChild<RootView*>();
        auto* home = app ? qobject_cast<HomeScreen*>(app->home()) : nullptr;
        if (!home || !home->startupFinished())
            return;
        poll->stop();
        AppContext& state = home->state();
        startGuarded(videoPlaybackOf(state).openVideoFile(video));
        auto* started = new QTimer(&window);
        started->setInterval(20);
        QObject::connect(started, &QTimer::timeout, &window, [&state, started, seconds, fullscreen] {
            if (!state.player.player() || !state.player.player()->isPlaying())
                return;
            started->stop();
            if (fullscreen)
                startGuarded(videoPlaybackOf(state).toggleVideoExpanded());
            std::fprintf(stderr, "playing\n");
            std::fflush(stderr);
            QTimer::singleShot(seconds * 1000, qApp, &QCoreApplication::quit);
        });
        started->start();
    });
    poll->start();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s VIDEO SECONDS [fullscreen]\n", argv[0]);
        return 2;
    }
    TessalyApplication app(argc, argv);
    ApplicationSetup::configure(app);
    const QString video = QString::fromLocal8Bit(argv[1]);
    const int seconds = QString::fromLocal8Bit(argv[2]).toInt();
    const bool fullscreen = argc > 3 && QByteArray(argv[3]) == "fullscreen";

    MainWindow window;
    window.resize(1280, 820);
    window.show();
    openWhenReady(window, video, seconds, fullscreen);
    // A video that never starts still ends the run.
    QTimer::singleShot((seconds + 60) * 1000, &app, &QCoreApplication::quit);
    return app.exec();
}
