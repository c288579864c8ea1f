// Settings-change benchmark: what the window's thread pays for one settings
// change made the way the drawer makes it (the field, then SettingsStore's
// write, which hands the file to the writer thread and returns). Measured in
// turn in the same run: two windows' parts, one with an empty history and
// one whose history and open document hold a 100,000-cue document (the
// history lives apart from preferences.ini, so both should cost the same),
// each quiet and while another thread keeps the disk busy with large
// synced writes. Goal: median under 5 ms in every case.
//
// Peers, measured in turn with the others: the same change followed by a
// blocking sync() (the window's thread waits for the file to reach the disk,
// as every settings change did before the writer thread), and the floor of
// any write that keeps the old file whole: the same bytes through a plain
// QSaveFile (which syncs them to the disk before it renames).
//
// Usage: bench_settings [cues] [runs]   (defaults 100000, 25)

#include "support/BenchDocument.h"
#include "document/core/SubtitleFormat.h"
#include "platform/core/Services.h"
#include "platform/core/SettingsPreferences.h"
#include "platform/core/SettingsWrites.h"
#include "shell/core/AppContext.h"
#include "shell/core/SettingsStore.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double elapsedMs(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

qint64 folderBytes(const QString& path)
{
    qint64 total = 0;
    for (const QFileInfo& info : QDir(path).entryInfoList(QDir::Files | QDir::Hidden))
        total += info.size();
    return total;
}

struct Timings {
    std::vector<double> singleKey;
    std::vector<double> styleGroup;
};

// One change of one key (the target language menu) and one of the style
// (a slider), each a real change of the stored value. `blocking`: the
// window's thread then waits for the file to reach the disk.
void changeSettings(AppContext& state, int run, bool blocking, Timings& timings)
{
    SettingsPreferences& prefs = static_cast<SettingsPreferences&>(Services::preferences());
    const auto settle = [&prefs] {
        prefs.waitForWrites();
        QCoreApplication::processEvents();
    };
    timings.singleKey.push_back(elapsedMs([&] {
        state.ai.setTargetLanguage(run % 2 ? QStringLiteral("Thai") : QStringLiteral("Burmese"));
        SettingsStore(state).saveTargetLanguage();
        if (blocking)
            SettingsWrites::tell(prefs.sync(), state.messages);
    }));
    settle();
    timings.styleGroup.push_back(elapsedMs([&] {
        SubtitleStyle style = state.style.style();
        style.fontSize = 20 + run % 10;
        state.style.setStyle(style);
        SettingsStore(state).writeOverlaySettings();
        if (blocking)
            SettingsWrites::tell(prefs.sync(), state.messages);
    }));
    settle();
}

// Another program keeping the disk busy: 8 MiB written and synced, over and
// over, while `busy` is set.
class DiskLoad {
public:
    explicit DiskLoad(const QString& path)
        : m_thread([this, path] {
              QFile file(path);
              if (!file.open(QIODevice::WriteOnly))
                  return;
              const QByteArray block(8 << 20, 'x');
              while (!m_quit) {
                  if (!busy) {
                      std::this_thread::sleep_for(std::chrono::milliseconds(1));
                      continue;
                  }
                  file.seek(0);
                  file.write(block);
                  file.flush();
                  ::fsync(file.handle());
              }
          })
    {
    }
    ~DiskLoad()
    {
        m_quit = true;
        m_thread.join();
    }
    std::atomic<bool> busy = false;

private:
    std::atomic<bool> m_quit = false;
    std::thread m_thread;
};

struct Series {
    Timings emptyHistory, fullHistory, blocking;
    std::vector<double> plainSave;
};
}  // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(name, (home.path() + (QByteArray(name) == "HOME" ? "" : QStringLiteral("/") + name)).toUtf8());
    QApplication app(argc, argv);
    const int cues = argc > 1 ? QByteArray(argv[1]).toInt() : 100000;
    const int runs = argc > 2 ? QByteArray(argv[2]).toInt() : 25;
    registerCoreServices();

    const QString emptyData = home.filePath(QStringLiteral("empty-data"));
    const QString fullData = home.filePath(QStringLiteral("full-data"));
    AppContext empty(emptyData, nullptr);
    AppContext full(fullData, nullptr);
    full.document.replaceCues(benchDocument(cues));
    full.document.setName(QStringLiteral("big.srt"));
    full.history.recordDocument();
    full.history.flush();
    std::printf("history: empty %lld bytes, full %lld bytes (%lld entries); preferences.ini %lld bytes\n",
                folderBytes(emptyData + QStringLiteral("/documents")), folderBytes(fullData + QStringLiteral("/documents")),
                qlonglong(full.history.entries().size()),
                qlonglong(QFileInfo(Services::preferences().location()).size()));

    DiskLoad load(home.filePath(QStringLiteral("load.bin")));
    Series quiet, loaded;
    const QString peerPath = home.filePath(QStringLiteral("peer.ini"));
    for (int run = 0; run < runs; ++run) {
        // In turn, so all see the same machine.
        for (Series* series : {&quiet, &loaded}) {
            load.busy = series == &loaded;
            if (load.busy)
                std::this_thread::sleep_for(std::chrono::milliseconds(30));  // the load gets going
            changeSettings(empty, run, false, series->emptyHistory);
            changeSettings(full, run, false, series->fullHistory);
            changeSettings(full, run, true, series->blocking);
            const QByteArray bytes = [] {
                QFile file(Services::preferences().location());
                return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            }();
            series->plainSave.push_back(elapsedMs([&] {
                QSaveFile file(peerPath);
                if (file.open(QIODevice::WriteOnly)) {
                    file.write(bytes);
                    file.commit();
                }
            }));
        }
        load.busy = false;
        QCoreApplication::processEvents();
    }
    std::printf("window's thread per change, medians of %d; %d-cue history; disk load: 8 MiB synced writes in a loop\n",
                runs, cues);
    const auto report = [](const char* what, const std::vector<double>& emptyHistory, const std::vector<double>& fullHistory,
                           const std::vector<double>& blocking, const std::vector<double>& plainSave) {
        const double worst = std::max(median(emptyHistory), median(fullHistory));
        std::printf("  %-30s empty history %.3f ms, full history %.3f ms | blocking sync %.3f ms (%.0fx), "
                    "plain QSaveFile %.3f ms | goal < 5 ms: %s\n",
                    what, median(emptyHistory), median(fullHistory), median(blocking), median(blocking) / worst,
                    median(plainSave), worst < 5 ? "met" : "NOT met");
    };
    report("one key (target lang), quiet", quiet.emptyHistory.singleKey, quiet.fullHistory.singleKey,
           quiet.blocking.singleKey, quiet.plainSave);
    report("one key (target lang), load", loaded.emptyHistory.singleKey, loaded.fullHistory.singleKey,
           loaded.blocking.singleKey, loaded.plainSave);
    report("style group (slider), quiet", quiet.emptyHistory.styleGroup, quiet.fullHistory.styleGroup,
           quiet.blocking.styleGroup, quiet.plainSave);
    report("style group (slider), load", loaded.emptyHistory.styleGroup, loaded.fullHistory.styleGroup,
           loaded.blocking.styleGroup, loaded.plainSave);
    return 0;
}
