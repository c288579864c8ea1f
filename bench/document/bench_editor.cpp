// Editor benchmark: a generated 100,000-cue mixed Burmese/Latin document is
// read into the home screen state and shown in the editor area (until the
// list is laid out and painted), the list is scrolled to random places and
// painted, and the active-cue update is timed when the active cue changes
// (alone and with the repaint that follows) and when it does not. Then the
// edit paths: one cue edited until its row shows it (also right after the
// history handed a record to its writer), and the undo of a
// batch translation of 10,000 cues, medians against a repaint alone.
//
// Usage: bench_editor [cues]   (default 100000)

#include "document/EditorArea.h"
#include "document/SubtitleListView.h"
#include "preview/core/CueTracker.h"
#include "document/core/SubtitleDocumentOps.h"
#include "platform/core/Services.h"
#include "shell/core/AppContext.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace std::chrono_literals;

namespace {
double procStatusMb(const char* key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(qstrlen(key) + 1).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

QString timeCode(qint64 ms)
{
    return QStringLiteral("%1:%2:%3,%4")
        .arg(ms / 3600000, 2, 10, QLatin1Char('0'))
        .arg(ms / 60000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

QString makeDocument(int cues)
{
    const QStringList texts{
        QStringLiteral("Hello there, how are you today?"),
        QString::fromUtf8(u8"မင်္ဂလာပါ ခင်ဗျာ ဒီနေ့ ဘယ်လိုလဲ"),
        QStringLiteral("A longer line of dialogue that will certainly wrap onto a second line in the list"),
        QString::fromUtf8(u8"ကျေးဇူးတင်ပါတယ်\nSecond line"),
    };
    QString out;
    out.reserve(cues * 80);
    for (int i = 0; i < cues; ++i) {
        const qint64 start = qint64(i) * 3000;
        out += QString::number(i + 1) + '\n' + timeCode(start) + " --> " + timeCode(start + 2500) + '\n' +
               texts[i % texts.size()] + "\n\n";
    }
    return out;
}

double ms(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Waits until the row of cue i shows `text`, then paints the viewport.
void showRow(SubtitleListView& view, int i, const QString& text)
{
    const QModelIndex index = view.model()->index(i, 0);
    view.scrollTo(index);
    while (index.data(Qt::DisplayRole).toString() != text || !view.visualRect(index).isValid())
        QApplication::processEvents();
    view.viewport()->grab();
}

// The editing goals: an edit (through the edit dialog's path, history record
// included) shows in the list, and a batch translation of 10,000 cues undoes,
// each against the peer of one plain repaint of the same list.
void benchEdits(AppContext& state, SubtitleListView& view, int cues)
{
    std::vector<double> edit, repaint, undo, redo, apply;
    for (int round = 0; round < 15; ++round) {
        const int i = QRandomGenerator::global()->bounded(cues);
        const QString text = QStringLiteral("Edited %1").arg(round);
        QElapsedTimer t;
        t.start();
        state.documentOps().applyEdit(i, timestampFromDurations(state.document.cues()[i].start, state.document.cues()[i].end), text);
        showRow(view, i, text);
        edit.push_back(ms(t));
        t.restart();
        view.viewport()->grab();
        repaint.push_back(ms(t));
    }
    // The worst case: an edit right after the history handed its record to
    // the writer, while the writer may still share the list.
    std::vector<double> racing;
    for (int round = 0; round < 7; ++round) {
        const int i = QRandomGenerator::global()->bounded(cues);
        const QString text = QStringLiteral("Racing %1").arg(round);
        state.history.recordDocument();
        state.history.recordPending();
        QElapsedTimer t;
        t.start();
        state.documentOps().applyEdit(i, timestampFromDurations(state.document.cues()[i].start, state.document.cues()[i].end), text);
        showRow(view, i, text);
        racing.push_back(ms(t));
        state.history.flush();
    }
    const int batch = std::min(10000, cues);
    for (int round = 0; round < 7; ++round) {
        QList<CueChange> changes;
        changes.reserve(batch);
        const int first = QRandomGenerator::global()->bounded(cues - batch + 1);
        for (int i = first; i < first + batch; ++i) {
            SubtitleItem cue = state.document.cues()[i];
            cue.translated = QStringLiteral("ဘာသာပြန် %1 %2").arg(round).arg(i);
            changes.append(CueChange{i, std::move(cue)});
        }
        QElapsedTimer t;
        t.start();
        state.document.changeCues(changes, QStringLiteral("Translate"));
        showRow(view, first, changes.first().cue.translated);
        apply.push_back(ms(t));
        t.restart();
        state.document.undoStack().undo();
        showRow(view, first, state.document.cues()[first].translated);
        undo.push_back(ms(t));
        t.restart();
        state.document.undoStack().redo();
        showRow(view, first, changes.first().cue.translated);
        redo.push_back(ms(t));
    }
    const double peer = median(repaint);
    std::printf("edit shows in the list (store, history record, row, paint): %.2f ms median (goal <= 50 ms);"
                " peer: repaint alone %.2f ms; ratio %.1f\n", median(edit), peer, median(edit) / std::max(peer, 1e-6));
    std::printf("edit while the history writer takes its copy of the list: %.2f ms median (worst case)\n",
                median(racing));
    std::printf("undo of a %d-cue batch translation until the list shows it: %.1f ms median (goal <= 100 ms);"
                " redo %.1f ms; the batch itself %.1f ms; ratio undo / batch %.2f\n",
                batch, median(undo), median(redo), median(apply), median(undo) / std::max(median(apply), 1e-6));
}
} // namespace

int main(int argc, char** argv)
{
    // A private home: the preferences and documents this run writes.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toUtf8());
    QApplication app(argc, argv);
    registerCoreServices();   // preferences for the history snapshot
    const int cues = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100000;
    const QString content = makeDocument(cues);

    AppContext state;
    EditorArea area(state.documentParts(), state.player, state.style, nullptr);
    area.resize(560, 900);
    area.show();
    QApplication::processEvents();
    const double rssBefore = procStatusMb("VmRSS:");

    QElapsedTimer t;
    t.start();
    state.documentOps().loadContent(content, QStringLiteral("bench.srt"));
    const double parseMs = ms(t);
    t.restart();
    QApplication::processEvents();         // delayed layout of the list
    area.grab();                           // first paint
    const double showMs = ms(t);
    // The rest of the list is laid out a batch at a time between events.
    SubtitleListView* view = area.listView();
    const QModelIndex last = view->model()->index(cues - 1, 0);
    t.restart();
    while (!view->visualRect(last).isValid())
        QApplication::processEvents();
    const double restMs = ms(t);
    std::printf("cues: %d\n", cues);
    std::printf("read (parse, normalise, sort, select):       %.1f ms\n", parseMs);
    std::printf("editor first screen (first batch + paint):  %.1f ms\n", showMs);
    std::printf("rest of the list laid out in batches:       %.1f ms (window responsive between batches)\n", restMs);
    std::printf("memory: +%.1f MB RSS after load and show (peak %.1f MB)\n", procStatusMb("VmRSS:") - rssBefore,
                procStatusMb("VmHWM:"));

    // Scrolling: jump to random places, paint the viewport each time.
    QScrollBar* bar = view->verticalScrollBar();
    const int frames = 200;
    t.restart();
    for (int k = 0; k < frames; ++k) {
        bar->setValue(QRandomGenerator::global()->bounded(bar->maximum() + 1));
        view->viewport()->grab();
    }
    std::printf("scroll to a random place + paint:             %.2f ms per frame\n", ms(t) / frames);
    t.restart();
    for (int k = 0; k < frames; ++k) {
        bar->setValue(bar->value() + 40);
        view->viewport()->grab();
    }
    std::printf("smooth scroll step (40 px) + paint:           %.2f ms per frame\n", ms(t) / frames);

    // _updateCurrentSubtitle: the active cue changes (redraw + row repaint) ...
    CueTracker tracker(state.document, state.player);
    const int calls = 1000;
    double changeCall = 0;
    double changeWithPaint = 0;
    for (int k = 0; k < calls; ++k) {
        const qint64 cue = QRandomGenerator::global()->bounded(cues);
        QElapsedTimer one;
        one.start();
        tracker.updateCurrentSubtitle(std::chrono::milliseconds(cue * 3000 + 1000));
        changeCall += ms(one);
        QApplication::processEvents();    // scroll request after the frame
        view->viewport()->grab();
        changeWithPaint += ms(one);
    }
    std::printf("active-cue update, active cue changes:       %.3f ms per call (%.2f ms with scroll + repaint)\n",
                changeCall / calls, changeWithPaint / calls);
    // ... and the common case: the position moves inside the same cue.
    t.restart();
    const int same = 100000;
    for (int k = 0; k < same; ++k)
        tracker.updateCurrentSubtitle(std::chrono::milliseconds(qint64(cues / 2) * 3000 + 1000 + k % 1000));
    std::printf("active-cue update, same cue:                 %.3f us per call\n", ms(t) * 1000.0 / same);

    benchEdits(state, *view, cues);
    return 0;
}
