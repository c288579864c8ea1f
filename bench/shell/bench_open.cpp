// Opening benchmark: a generated subtitle file with 1,000,000 cues is given to
// the home screen the way a picked or dropped file is, while a 10-ms timer
// measures how long the window's thread is ever kept from its events. The
// peer is the same file read and parsed on the calling thread, which is how
// long the window would stand still if it did the work itself; a second peer
// is the same timer on the idle window, for the machine's scheduling noise.
//
// Usage: bench_open [cues]   (default 1000000)

#include "document/SubtitleListView.h"
#include "document/core/SubtitleFileOpener.h"
#include "document/core/SubtitleFormat.h"
#include "platform/PluginRegistrant.h"
#include "platform/core/OpenFileChannel.h"
#include "platform/core/Services.h"
#include "shell/HomeScreen.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {
bool writeDocument(const QString& path, int cues)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QStringList texts{QStringLiteral("Hello there, how are you today?"),
                            QStringLiteral("မင်္ဂလာပါ ခင်ဗျာ ဒီနေ့ ဘယ်လိုလဲ"),
                            QStringLiteral("ကျေးဇူးတင်ပါတယ်\nSecond line")};
    QByteArray chunk;
    for (int i = 0; i < cues; ++i) {
        const Duration start{qint64(i) * 2'000'000};
        chunk += QStringLiteral("%1\n%2\n%3\n\n")
                     .arg(i + 1)
                     .arg(timestampFromDurations(start, start + Duration{1'500'000}), texts[i % texts.size()])
                     .toUtf8();
        if (chunk.size() > (1 << 20)) {
            file.write(chunk);
            chunk.clear();
        }
    }
    return file.write(chunk) == chunk.size() && file.flush();
}

double ms(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}
}  // namespace

int main(int argc, char** argv)
{
    // A private home: the preferences and the recent documents of this run.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toUtf8());
    QApplication app(argc, argv);
    const int cues = argc > 1 ? std::max(1, atoi(argv[1])) : 1000000;
    registerCoreServices();
    PluginRegistrant::registerAll();

    const QString path = home.filePath(QStringLiteral("long.srt"));
    if (!writeDocument(path, cues)) {
        std::fprintf(stderr, "bench_open: could not write %s\n", qPrintable(path));
        return 1;
    }

    // The peer: the same read on this thread.
    QElapsedTimer t;
    t.start();
    {
        const auto text = SubtitleFileOpener::readText(path);
        const SubtitleReadResult read = readSubtitleDocument(text ? text->text : QString(), QStringLiteral("long.srt"));
        if (read.cues.size() != cues) {
            std::fprintf(stderr, "bench_open: read %lld cues, not %d\n", qlonglong(read.cues.size()), cues);
            return 1;
        }
    }
    const double onCaller = ms(t);

    HomeScreen screen;
    screen.resize(1280, 800);
    screen.show();
    AppContext& state = screen.state();
    t.restart();
    while (!screen.startupFinished() && t.elapsed() < 30000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);

    // The longest time between two ticks of a 10-ms timer, from the moment the
    // file is handed over until its last row is laid out.
    QElapsedTimer sinceTick;
    double longest = 0;
    int ticks = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, ms(sinceTick));
        sinceTick.restart();
        ++ticks;
    });
    auto* view = screen.findChild<SubtitleListView*>();
    // The second peer: the same timer while the window sits idle, for the
    // scheduling noise of this machine.
    sinceTick.start();
    tick.start(10);
    t.restart();
    while (t.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    const double idleLongest = longest;
    longest = 0;
    ticks = 0;
    t.restart();
    sinceTick.restart();
    OpenFileChannel::instance().invoke(QStringLiteral("openFile"), path);
    const double handOver = ms(t);
    while (t.elapsed() < 600000) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        if (!state.opening.isRunning() && state.document.count() == cues && view
            && view->visualRect(view->model()->index(cues - 1, 0)).isValid())
            break;
    }
    tick.stop();
    const double total = ms(t);
    if (state.document.count() != cues) {
        std::fprintf(stderr, "bench_open: the window holds %d cues, not %d\n", state.document.count(), cues);
        return 1;
    }
    std::printf("bench_open: %d cues, %.0f MB file\n", cues, double(QFile(path).size()) / 1e6);
    std::printf("  peer: read and parsed on the calling thread:   %8.0f ms (the window would stand still)\n", onCaller);
    std::printf("  opened in the window, until the last row:       %8.0f ms (%d timer ticks)\n", total, ticks);
    std::printf("  longest time the window did not answer:         %8.1f ms; hand-over %.1f ms;"
                " ratio longest / peer %.3f\n",
                longest, handOver, longest / std::max(onCaller, 1e-6));
    std::printf("  peer: longest tick gap of the idle window (5 s): %8.1f ms; ratio opening / idle %.2f\n",
                idleLongest, longest / std::max(idleLongest, 1e-6));
    return 0;
}
