// Storage benchmark, 100,000 cues (mixed Burmese/Latin, placement on some):
//
// 1. Autosave: what the UI thread pays per write (snapshot + hand-off to the
//    worker), side by side with two peers measured in the same run: copying
//    the same QList, and serialising + writing the same autosave with a
//    plain QFile on the calling thread (the work the worker takes over).
//    Goal: hand-off <= 20 ms. Also what the editor's next edit costs, once
//    the worker copied the list, and while a snapshot is still held.
// 2. Recent documents: put of an unchanged document (hash only, no file
//    written) against a changed one (hash + files written), and the time the
//    calling thread spends in put().
//
// Usage: bench_storage [cues]   (default 100000)

#include "support/BenchDocument.h"
#include "document/core/Autosave.h"
#include "document/core/DocumentAutosave.h"
#include "document/core/RecentDocuments.h"
#include "document/core/SubtitleFormat.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Median of `runs` timings of `work`, in milliseconds.
double medianMs(int runs, const std::function<void()>& work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void benchAutosave(const SubtitleList& base, const QString& folder)
{
    SubtitleList document = base;
    Autosave autosave(folder);
    autosave.setDocument({Autosave::newId(), QStringLiteral("big.srt"), QStringLiteral("/films/big.srt")});
    autosave.setSource([&document] { return document; });
    int edit = 0;
    auto editOneCue = [&] { document[edit++ % document.size()].translated += u'x'; };
    // Rounds interleave ours and the peers, so load on the machine hits all alike.
    std::vector<double> handOff, editAfter, editWhileHeld, listCopy, plainWrite;
    for (int round = 0; round < 9; ++round) {
        editOneCue();
        handOff.push_back(medianMs(1, [&] {
            autosave.documentChanged();
            autosave.flush();
        }));
        QThread::msleep(100);  // the worker has taken its own copy by now
        editAfter.push_back(medianMs(1, editOneCue));
        listCopy.push_back(medianMs(1, [&] {
            SubtitleList copy = document;
            Q_UNUSED(copy);
        }));
        // The snapshot overload keeps the list shared until the write is due.
        autosave.documentChanged(document);
        editWhileHeld.push_back(medianMs(1, editOneCue));
        autosave.flush();
        if (round % 3 == 0) {
            plainWrite.push_back(medianMs(1, [&] {
                QFile file(folder + QStringLiteral("/plain.json"));
                if (file.open(QIODevice::WriteOnly))
                    for (const SubtitleItem& cue : std::as_const(document))
                        file.write(encodeAutosaveCue(cue) + '\n');
            }));
        }
        autosave.waitForWrites();
    }
    const double ours = median(handOff), copy = median(listCopy), write = median(plainWrite);
    std::printf("autosave hand-off on the UI thread (snapshot from the source + queueing): %.3f ms (goal <= 20 ms)\n", ours);
    std::printf("  peer: QList copy %.4f ms; ratio hand-off / copy %.1f\n", copy, ours / std::max(copy, 1e-6));
    std::printf("  peer: plain QFile serialise + write on this thread %.1f ms; ratio hand-off / write %.5f\n", write,
                ours / write);
    std::printf("  next edit once the worker copied the list: %.3f ms\n", median(editAfter));
    std::printf("  edit while a documentChanged(snapshot) is held: %.2f ms (the copy-on-write the source avoids)\n",
                median(editWhileHeld));
}

// The window's path: an edit of the document, the autosave's reaction to it,
// and the write falling due, all on this thread; the peer is the same edit of
// a document with no autosave attached, measured in the same rounds.
void benchWiredAutosave(const SubtitleList& base, const QString& folder)
{
    SubtitleDocument watched, plain;
    UserMessages messages;
    Autosave autosave(folder);
    DocumentAutosave wiring(watched, autosave, messages);
    watched.openDocument(base, {QStringLiteral("big.srt"), QStringLiteral("big.srt"), {}});
    plain.openDocument(base, {QStringLiteral("big.srt"), QStringLiteral("big.srt"), {}});
    std::vector<double> editWatched, editPlain, due;
    for (int round = 0; round < 9; ++round) {
        const QString text = QStringLiteral("edit %1").arg(round);
        editPlain.push_back(medianMs(1, [&] { plain.editText(round, text); }));
        editWatched.push_back(medianMs(1, [&] { watched.editText(round, text); }));
        due.push_back(medianMs(1, [&] { autosave.flush(); }));
        autosave.waitForWrites();
        QCoreApplication::processEvents();
    }
    const double edit = median(editWatched), peer = median(editPlain), write = median(due);
    std::printf("edit with autosave attached: %.3f ms; peer: same edit, no autosave %.3f ms; ratio %.2f\n", edit, peer,
                edit / std::max(peer, 1e-6));
    std::printf("  autosave falling due on the UI thread: %.3f ms (goal <= 20 ms); edit + autosave %.3f ms\n", write,
                edit + write);
}

void benchRecent(const SubtitleList& base, const QString& folder)
{
    SubtitleList list = base;
    const QString content = generateSubtitleContent(list, QStringLiteral("SRT"));
    const QString changed = content + QStringLiteral("\n");
    RecentDocuments store(folder);
    const QString key = QStringLiteral("/films/big.srt");
    store.put(key, QStringLiteral("big.srt"), content).waitForFinished();
    std::vector<double> unchanged, written, call;
    bool flip = false;
    for (int round = 0; round < 7; ++round) {
        unchanged.push_back(medianMs(1, [&] {
            store.put(key, QStringLiteral("big.srt"), flip ? changed : content).waitForFinished();
        }));
        flip = !flip;
        QFuture<WriteResult> pending;
        call.push_back(medianMs(1, [&] { pending = store.put(key, QStringLiteral("big.srt"), flip ? changed : content); }));
        QElapsedTimer timer;
        timer.start();
        pending.waitForFinished();
        written.push_back(call.back() + double(timer.nsecsElapsed()) / 1e6);
    }
    std::printf("recent documents put, %.1f MB document: unchanged %.1f ms, changed %.1f ms; ratio unchanged / changed %.2f\n",
                double(content.toUtf8().size()) / 1e6, median(unchanged), median(written),
                median(unchanged) / median(written));
    std::printf("  time in put() on the calling thread: %.3f ms\n", median(call));
}
}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int cues = argc > 1 ? std::atoi(argv[1]) : 100000;
    QTemporaryDir dir;
    const SubtitleList document = benchDocument(cues);
    std::printf("document: %d cues\n", cues);
    benchAutosave(document, dir.filePath(QStringLiteral("autosave")));
    benchWiredAutosave(document, dir.filePath(QStringLiteral("wired")));
    benchRecent(document, dir.filePath(QStringLiteral("documents")));
    return 0;
}
