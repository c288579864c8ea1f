// Settings-change benchmark: what the window's thread pays for one settings
// change made the way the drawer makes it (the field, then SettingsStore's
// write, which reaches the disk before it returns). Two windows' parts are
// measured in turn in the same run: one with an empty history, one whose
// history and open document hold a 100,000-cue document. The history lives
// apart from preferences.ini, so both should cost the same. Goal: median
// under 5 ms in both. The peer is the floor of any write that keeps the old
// file whole: the same bytes through a plain QSaveFile (which syncs them to
// the disk before it renames), measured in turn with the others.
//
// Usage: bench_settings [cues] [runs]   (defaults 100000, 25)

#include "document/core/SubtitleFormat.h"
#include "platform/core/Services.h"
#include "platform/core/SettingsPreferences.h"
#include "shell/core/AppContext.h"
#include "shell/core/SettingsStore.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {
SubtitleList makeDocument(int cues)
{
    const QStringList lines{QStringLiteral("မင်္ဂလာပါ ကျောင်းသားများ"), QStringLiteral("Where are you going tonight?"),
                            QStringLiteral("ကျေးဇူးတင်ပါတယ်\nနောက်မှ တွေ့မယ်")};
    SubtitleList list;
    list.reserve(cues);
    for (int i = 0; i < cues; ++i) {
        SubtitleItem cue;
        cue.index = QString::number(i + 1);
        cue.start = Duration{qint64(i) * 2'500'000};
        cue.end = cue.start + Duration{2'000'000};
        cue.timestamp = timestampFromDurations(cue.start, cue.end);
        cue.sourceText = lines[i % lines.size()];
        cue.translated = cue.sourceText;
        list.append(cue);
    }
    return list;
}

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
// (a slider), each a real change of the stored value.
void changeSettings(AppContext& state, int run, Timings& timings)
{
    timings.singleKey.push_back(elapsedMs([&] {
        state.ai.setTargetLanguage(run % 2 ? QStringLiteral("Thai") : QStringLiteral("Burmese"));
        SettingsStore(state).saveTargetLanguage();
    }));
    timings.styleGroup.push_back(elapsedMs([&] {
        SubtitleStyle style = state.style.style();
        style.fontSize = 20 + run % 10;
        state.style.setStyle(style);
        SettingsStore(state).writeOverlaySettings();
    }));
}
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
    full.document.replaceCues(makeDocument(cues));
    full.document.setName(QStringLiteral("big.srt"));
    full.history.recordDocument();
    full.history.flush();
    std::printf("history: empty %lld bytes, full %lld bytes (%lld entries); preferences.ini %lld bytes\n",
                folderBytes(emptyData + QStringLiteral("/documents")), folderBytes(fullData + QStringLiteral("/documents")),
                qlonglong(full.history.entries().size()),
                qlonglong(QFileInfo(Services::preferences().location()).size()));

    Timings withEmpty;
    Timings withFull;
    std::vector<double> plainSave;
    const QString peerPath = home.filePath(QStringLiteral("peer.ini"));
    for (int run = 0; run < runs; ++run) {
        // In turn, so all see the same machine.
        changeSettings(empty, run, withEmpty);
        changeSettings(full, run, withFull);
        const QByteArray bytes = [] {
            QFile file(Services::preferences().location());
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        plainSave.push_back(elapsedMs([&] {
            QSaveFile file(peerPath);
            if (file.open(QIODevice::WriteOnly)) {
                file.write(bytes);
                file.commit();
            }
        }));
        QCoreApplication::processEvents();
    }
    std::printf("peer: the same preferences.ini bytes through a plain QSaveFile, median of %d: %.3f ms\n", runs,
                median(plainSave));
    const auto report = [runs, cues, &plainSave](const char* what, const std::vector<double>& a, const std::vector<double>& b) {
        const double ma = median(a);
        const double mb = median(b);
        std::printf("%-22s median of %d: empty history %.3f ms, %d-cue history %.3f ms, ratio %.2f, vs peer %.1fx (goal < 5 ms: %s)\n",
                    what, runs, ma, cues, mb, mb / ma, std::max(ma, mb) / median(plainSave), std::max(ma, mb) < 5 ? "met" : "NOT met");
    };
    report("one key (target lang)", withEmpty.singleKey, withFull.singleKey);
    report("style group (slider)", withEmpty.styleGroup, withFull.styleGroup);
    return 0;
}
