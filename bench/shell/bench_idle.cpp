// Idle benchmark: the home screen with a loaded, paused video, left alone for
// ten seconds, against a bare Qt window measured the same way in the same run.
// Reports the GUI thread's wake-ups per second (context switches) and the
// process's CPU share. Goal: at most 5 wake-ups a second.
//
// Usage: bench_idle [seconds]   (default 10; under Xvfb for a real display)

#include "engine/core/FfmpegProcessRunner.h"
#include "platform/PluginRegistrant.h"
#include "platform/core/OpenFileChannel.h"
#include "platform/core/Services.h"
#include "shell/HomeScreen.h"
#include "platform/core/AppFonts.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

namespace {
// Voluntary plus involuntary context switches of the GUI (main) thread.
long mainThreadSwitches()
{
    QFile f(QStringLiteral("/proc/self/task/%1/status").arg(::getpid()));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    long total = 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.contains("ctxt_switches:"))
            total += line.split(':').last().trimmed().toLong();
    return total;
}

double processCpuSeconds()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct IdleFigures {
    double wakeupsPerSecond = 0;
    double cpuPercent = 0;
};

IdleFigures measureIdle(int seconds)
{
    const long switches = mainThreadSwitches();
    const double cpu = processCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    const double elapsed = clock.elapsed() / 1000.0;
    return {(mainThreadSwitches() - switches) / elapsed, 100.0 * (processCpuSeconds() - cpu) / elapsed};
}

void waitFor(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(2, atoi(argv[1])) : 10;
    registerCoreServices();
    PluginRegistrant::registerAll();
    registerFfmpegRunner();
    QCoro::waitFor(loadBundledAppFonts());

    QTemporaryDir dir;
    const QString clip = dir.filePath(QStringLiteral("idle.mp4"));
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                            "testsrc2=size=1280x720:rate=30:duration=20", "-f", "lavfi", "-i",
                                            "sine=frequency=440:duration=20", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                                            "-c:a", "aac", "-shortest", clip});
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0) {
        std::fprintf(stderr, "bench_idle: could not make the test clip\n");
        return 1;
    }

    // The peer: a bare window of the same size.
    IdleFigures bare;
    {
        QWidget window;
        window.resize(1280, 800);
        window.show();
        waitFor([] { return false; }, 1000);
        bare = measureIdle(seconds);
    }

    HomeScreen screen;
    screen.resize(1280, 800);
    screen.show();
    OpenFileChannel::instance().invoke(QStringLiteral("openFile"), clip);
    AppContext& state = screen.state();
    waitFor([&] { return state.player.player() && state.player.player()->isInitialized() && !state.player.isLoading(); },
            30000);
    if (!state.player.player() || !state.player.player()->isInitialized()) {
        std::fprintf(stderr, "bench_idle: the video did not open\n");
        return 1;
    }
    state.player.player()->pause();
    // Let the title animation and the last frames settle.
    waitFor([] { return false; }, 15000);
    const IdleFigures idle = measureIdle(seconds);

    std::printf("bench_idle (%d s each, platform %s)\n", seconds, qPrintable(QGuiApplication::platformName()));
    std::printf("  bare window:           %6.1f wake-ups/s  %5.2f %% CPU\n", bare.wakeupsPerSecond, bare.cpuPercent);
    std::printf("  paused video loaded:   %6.1f wake-ups/s  %5.2f %% CPU\n", idle.wakeupsPerSecond, idle.cpuPercent);
    std::printf("  goal: at most 5 wake-ups/s; %s\n", idle.wakeupsPerSecond <= 5 ? "met" : "NOT met");
    return 0;
}
