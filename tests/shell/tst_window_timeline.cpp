// The timeline in the window: under the picture, as wide as its column; an
// edge dragged there retimes the document's cue to the time under the
// pointer (snapping to the next cue, not with Shift) as one undo step; the
// waveform of the opened video arrives; the list and the timeline select the
// same cue; its keys go through the registry; the drawer's limits mark cues.
// Real ffmpeg clip with a tone, real player, offscreen window.

#include "document/core/CueRoles.h"
#include "engine/core/FfmpegProcessRunner.h"
#include "platform/KeychainCredentialStore.h"
#include "platform/QtVideoPlayer.h"
#include "platform/core/AppFonts.h"
#include "platform/core/OpenFileChannel.h"
#include "platform/core/SettingsPreferences.h"
#include "shell/AppTheme.h"
#include "platform/core/PreferenceSchema.h"
#include "shell/HomeScreen.h"
#include "shell/SettingsDrawer.h"
#include "document/EditorArea.h"
#include "document/SubtitleListView.h"
#include "timeline/TimelinePanel.h"
#include "timeline/TimelineTestSupport.h"
#include "timeline/TimelineView.h"

#include <QApplication>
#include <QLabel>
#include <QElapsedTimer>
#include <QSlider>
#include <QSplitter>
#include <QTemporaryDir>

#include "support/HomeWindow.h"
#include <QTest>

namespace {

// Two cues 400 ms apart, the second one in Burmese.
const QByteArray kSrt = "1\n00:00:01,000 --> 00:00:03,000\nFirst line\n\n"
                        "2\n00:00:03,400 --> 00:00:05,000\n\xe1\x80\x99\xe1\x80\x84\xe1\x80\xba\xe1\x80\xb9\xe1\x80\x82\xe1\x80\x9c\xe1\x80\xac\xe1\x80\x95\xe1\x80\xab\n";

void sendMouse(QWidget& w, QEvent::Type type, int x, int y, Qt::KeyboardModifiers modifiers = {})
{
    const QPointF local(x, y);
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
    QMouseEvent event(type, local, w.mapToGlobal(local), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      held, modifiers);
    QApplication::sendEvent(&w, &event);
}

qint64 ms(Duration d)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

} // namespace

class TestWindowTimeline : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<HomeScreen> _screen;
    QTemporaryDir _dir;
    QString _clip;
    int _run = 0;

    // A 1280x800 window with the clip and the two cues open, paused.
    HomeScreen* openWindow(const QByteArray& srtContent = kSrt)
    {
        _screen = std::make_unique<HomeScreen>();
        HomeScreen& s = *_screen;
        if (!tessaly_test::showActive(s, QSize(1280, 800)) || !tessaly_test::openVideoPaused(s, _clip))
            return nullptr;
        QElapsedTimer clock;
        clock.start();
        const QString srt = _dir.filePath(QStringLiteral("talk.srt"));
        QFile f(srt);
        if (!f.open(QIODevice::WriteOnly) || f.write(srtContent) != srtContent.size())
            return nullptr;
        f.close();
        const int cues = int(srtContent.count("-->"));
        OpenFileChannel::instance().invoke(QStringLiteral("openFile"), srt);
        while (s.state().document.count() != cues && clock.elapsed() < 5000)
            QTest::qWait(20);
        return s.state().document.count() == cues ? &s : nullptr;
    }

private slots:
    void initTestCase()
    {
        registerCoreServices();
        registerFfmpegRunner();
        Services::setCredentials(std::make_shared<KeychainCredentialStore>(QStringLiteral("tessaly-timeline-test")));
        Services::setVideoPlayers(std::make_shared<QtVideoPlayerFactory>());
        QCoro::waitFor(loadBundledAppFonts());
        AppTheme::apply(*qApp, fontPyidaungsu);
        _clip = _dir.filePath(QStringLiteral("tone.mp4"));
        QVERIFY(timelinetest::makeToneVideo(_clip, 8, 2.0));
    }

    void init()
    {
        Services::setPreferences(
            std::make_shared<SettingsPreferences>(QDir::homePath() + QStringLiteral("/timeline-%1.ini").arg(++_run)));
    }

    void cleanup() { _screen.reset(); }

    // The end of cue 1 (3.000 s) dragged to `toMs`; 100 px per second, so a
    // pointer 40 ms (4 px) before cue 2's start snaps onto it.
    void dragAnEdgeRetimesAndUndoRestores_data()
    {
        QTest::addColumn<qint64>("toMs");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<qint64>("expectedEndMs");
        QTest::newRow("to the pointer") << qint64(2500) << false << qint64(2500);
        QTest::newRow("snaps to the next start") << qint64(3360) << false << qint64(3400);
        QTest::newRow("Shift: no snapping") << qint64(3360) << true << qint64(3360);
    }

    void dragAnEdgeRetimesAndUndoRestores()
    {
        QFETCH(qint64, toMs);
        QFETCH(bool, shift);
        QFETCH(qint64, expectedEndMs);
        HomeScreen* s = openWindow();
        QVERIFY(s);
        TimelineView* view = s->timeline()->view();
        QVERIFY(view->isVisible());
        view->setPixelsPerSecond(100);
        view->setVisibleStartMs(0);
        QTest::qWait(50);
        SubtitleDocument& doc = s->state().document;
        const int steps = doc.undoStack().count();
        const int y = view->height() * 3 / 4;
        const Qt::KeyboardModifiers mods = shift ? Qt::ShiftModifier : Qt::NoModifier;
        sendMouse(*view, QEvent::MouseButtonPress, int(view->xForTime(3000)), y, mods);
        for (qint64 t : {2800LL, toMs + 30, toMs})
            sendMouse(*view, QEvent::MouseMove, int(view->xForTime(double(t))), y, mods);
        // Nothing reaches the document until the button is let go.
        QCOMPARE(ms(doc.cue(0).end), 3000);
        sendMouse(*view, QEvent::MouseButtonRelease, int(view->xForTime(double(toMs))), y, mods);

        QCOMPARE(ms(doc.cue(0).end), expectedEndMs);
        QCOMPARE(ms(doc.cue(0).start), 1000);
        QCOMPARE(doc.undoStack().count(), steps + 1);
        QCOMPARE(view->model()->data(view->model()->index(0, 0), CueRoles::EndMs).toLongLong(), expectedEndMs);
        doc.undoStack().undo();
        QCOMPARE(ms(doc.cue(0).end), 3000);
    }

    // The timeline spans the video column under the picture; the waveform of
    // the opened clip arrives and is silent before the tone; a cue picked in
    // the list is the timeline's, and a click on a block picks it for the list
    // and moves the play head.
    void sitsUnderThePictureWithWaveformAndSharedSelection()
    {
        HomeScreen* s = openWindow();
        QVERIFY(s);
        TimelinePanel* panel = s->timeline();
        auto* column = s->body()->findChild<QWidget*>(QStringLiteral("videoSlot"));
        QVERIFY(panel && column);
        QCOMPARE(panel->width(), column->width());
        const QPoint top = panel->mapTo(column, QPoint(0, 0));
        QVERIFY(top.y() > s->videoArea()->mapTo(column, QPoint(0, 0)).y() + s->videoArea()->height() - 1);
        QVERIFY(s->videoArea()->height() > panel->height());

        TimelineView* view = panel->view();
        QTRY_VERIFY2_WITH_TIMEOUT(!view->peaks().isEmpty(), qPrintable(panel->statusLabel()->text()), 20000);
        QVERIFY(std::abs(view->peaks().durationMs() - 8000) < 200);
        PeakColumn before, after;
        view->peaks().columns(200, 1600, std::span(&before, 1));
        view->peaks().columns(2200, 1600, std::span(&after, 1));
        QVERIFY2(before.high < 0.02f && after.high > 0.3f, qPrintable(QStringLiteral("%1 %2").arg(before.high).arg(after.high)));

        SubtitleDocument& doc = s->state().document;
        doc.setCurrentIndex(1);
        QCOMPARE(view->selectedRow(), 1);
        view->setPixelsPerSecond(100);
        view->setVisibleStartMs(0);
        const int y = view->height() * 3 / 4;
        sendMouse(*view, QEvent::MouseButtonPress, int(view->xForTime(2000)), y);
        sendMouse(*view, QEvent::MouseButtonRelease, int(view->xForTime(2000)), y);
        QCOMPARE(doc.currentIndex(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(s->state().player.player()->positionUs() - 2'000'000) < 100'000, 5000);
    }

    // The timeline's keys' actions, run through the action registry, act on
    // the timeline; the Help lists them, and no two actions share a key.
    void timelineKeys_data()
    {
        QTest::addColumn<int>("selectRow");
        QTest::addColumn<QKeySequence>("key");
        QTest::addColumn<int>("expectedRow");
        QTest::addColumn<qint64>("expectedPlayheadMs");
        QTest::addColumn<qint64>("expectedEndMs");  // of cue 1
        QTest::newRow("next cue") << 0 << QKeySequence(Qt::ALT | Qt::Key_Down) << 1 << qint64(3400) << qint64(3000);
        QTest::newRow("previous cue") << 1 << QKeySequence(Qt::ALT | Qt::Key_Up) << 0 << qint64(1000) << qint64(3000);
        QTest::newRow("selected end later") << -1 << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Right) << 0
                                            << qint64(-1) << qint64(3100);
        QTest::newRow("selected end earlier") << -1 << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Left) << 0
                                              << qint64(-1) << qint64(2900);
    }

    void timelineKeys()
    {
        QFETCH(int, selectRow);
        QFETCH(QKeySequence, key);
        QFETCH(int, expectedRow);
        QFETCH(qint64, expectedPlayheadMs);
        QFETCH(qint64, expectedEndMs);
        HomeScreen* s = openWindow();
        QVERIFY(s);
        TimelineView* view = s->timeline()->view();
        view->setPixelsPerSecond(100);
        view->setVisibleStartMs(0);
        if (selectRow >= 0) {
            s->state().document.setCurrentIndex(selectRow);
        } else {
            // A press on cue 1's end edge picks that edge.
            const int y = view->height() * 3 / 4;
            sendMouse(*view, QEvent::MouseButtonPress, int(view->xForTime(3000)), y);
            sendMouse(*view, QEvent::MouseButtonRelease, int(view->xForTime(3000)), y);
            QCOMPARE(view->selectedEdge(), TimelineView::CueEdge::End);
        }
        // The key's action, run as its shortcut runs it.
        const auto bound = std::find_if(ActionRegistry::catalogue().begin(), ActionRegistry::catalogue().end(),
                                        [&](const ActionInfo& info) { return info.shortcut == key; });
        QVERIFY(bound != ActionRegistry::catalogue().end());
        s->actions().trigger(bound->id);
        QCOMPARE(view->selectedRow(), expectedRow);
        QCOMPARE(s->state().document.currentIndex(), expectedRow);
        QCOMPARE(ms(s->state().document.cue(0).end), expectedEndMs);
        if (expectedPlayheadMs >= 0)
            QTRY_VERIFY_WITH_TIMEOUT(std::abs(s->state().player.player()->positionUs() / 1000 - expectedPlayheadMs) < 100, 5000);

        QVERIFY(s->actions().shortcutSummary().contains(key.toString(QKeySequence::NativeText) + QStringLiteral("  ")
                                                        + bound->text));
        QSet<QKeySequence> keys;
        for (const ActionInfo& info : ActionRegistry::catalogue()) {
            for (const QKeySequence& k : {info.shortcut, info.keyHint, info.otherShortcut}) {
                if (k.isEmpty())
                    continue;
                QVERIFY2(!keys.contains(k), qPrintable(k.toString() + QStringLiteral(" twice")));
                keys.insert(k);
            }
        }
    }

    // One rule for the cue the keys act on: the selected one, named above
    // the list. Picking a cue (list, timeline, Alt+Up/Down) selects it and
    // moves the play head to it; playing into a cue selects it; a selected
    // cue that holds the play head stays selected where cues overlap; after
    // the video's end, a picked cue plays from its own start.
    void selectedCueIsTheOneKeysActOn_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("expectedCue");   // 1-based, as the user counts
        QTest::newRow("picked in the list, inside an overlap") << QStringList{"list 3", "Alt+Right"} << 3;
        QTest::newRow("picked after the end, played, paused")
            << QStringList{"end", "list 4", "Space", "playing", "Space", "Alt+Right"} << 4;
        QTest::newRow("Alt+Down twice from cue 1") << QStringList{"list 1", "Alt+Down", "Alt+Down", "Alt+Right"} << 3;
        QTest::newRow("picked on the timeline") << QStringList{"timeline 4", "Alt+Shift+Right"} << 4;
        QTest::newRow("played into the next cue")
            << QStringList{"list 1", "Space", "inside 2", "Space", "Alt+Right"} << 2;
    }

    void selectedCueIsTheOneKeysActOn()
    {
        QFETCH(QStringList, steps);
        QFETCH(int, expectedCue);
        // Cues 2 and 3 overlap from 3.5 s to 4 s.
        HomeScreen* s = openWindow("1\n00:00:01,000 --> 00:00:02,000\nOne\n\n"
                                   "2\n00:00:02,500 --> 00:00:04,000\nTwo\n\n"
                                   "3\n00:00:03,500 --> 00:00:05,000\nThree\n\n"
                                   "4\n00:00:06,000 --> 00:00:07,000\nFour\n");
        QVERIFY(s);
        SubtitleDocument& doc = s->state().document;
        VideoPlayer* player = s->state().player.player();
        auto* editor = qobject_cast<EditorArea*>(s->editorArea());
        QVERIFY(editor);
        TimelineView* view = s->timeline()->view();
        view->setPixelsPerSecond(100);
        view->setVisibleStartMs(0);
        // The video's busy dialog has closed: the keyboard is the window's again.
        QTRY_COMPARE(QApplication::activeWindow(), s->window());
        const int steps0 = doc.undoStack().count();
        const auto inside = [&](int cue) {
            const qint64 t = player->positionUs();
            return doc.cue(cue - 1).start.count() <= t && t <= doc.cue(cue - 1).end.count();
        };
        for (const QString& step : steps) {
            const QString arg = step.section(u' ', 1);
            if (step.startsWith(QLatin1String("list "))) {
                SubtitleListView* list = editor->listView();
                const QRect row = list->visualRect(list->model()->index(arg.toInt() - 1, 0));
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(row.left() + 30, row.center().y()));
                QTRY_VERIFY_WITH_TIMEOUT(inside(arg.toInt()), 5000);
            } else if (step.startsWith(QLatin1String("timeline "))) {
                const SubtitleItem& cue = doc.cue(arg.toInt() - 1);
                const double ms = (cue.start.count() + cue.end.count()) / 2000.0;
                const int y = view->height() * 3 / 4;
                sendMouse(*view, QEvent::MouseButtonPress, int(view->xForTime(ms)), y);
                sendMouse(*view, QEvent::MouseButtonRelease, int(view->xForTime(ms)), y);
                QTRY_VERIFY_WITH_TIMEOUT(inside(arg.toInt()), 5000);
            } else if (step == QLatin1String("end")) {
                player->seekTo(player->durationUs() - 300'000);
                player->play();
                QTRY_VERIFY_WITH_TIMEOUT(!player->isPlaying(), 10000);
            } else if (step == QLatin1String("playing")) {
                QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), 5000);
                QTest::qWait(150);
            } else if (step.startsWith(QLatin1String("inside "))) {
                QTRY_VERIFY_WITH_TIMEOUT(inside(arg.toInt()), 10000);
            } else {
                // A key as the user presses it, in the window.
                const QKeySequence key(step);
                QTest::keySequence(s->window(), key);
                QTest::qWait(100);
            }
        }
        const QByteArray shots = qgetenv("TESSALY_SCREENSHOT_DIR");
        if (!shots.isEmpty())
            s->window()->grab().save(QString::fromUtf8(shots) + QStringLiteral("/selection_%1.png")
                                                                 .arg(QString::fromLatin1(QTest::currentDataTag()).left(12)));
        QCOMPARE(doc.currentIndex(), expectedCue - 1);
        QCOMPARE(view->selectedRow(), expectedCue - 1);
        QVERIFY2(editor->selectedCueLabel()->text().contains(QStringLiteral("cue %1 of 4").arg(expectedCue)),
                 qPrintable(editor->selectedCueLabel()->text()));
        QCOMPARE(doc.undoStack().count(), steps0 + 1);
        QCOMPARE(doc.undoStack().undoText(), QStringLiteral("Retime cue %1").arg(expectedCue));
    }

    // A limit moved in the drawer is stored and marks the cues it now
    // catches: cue 2 lasts 1.6 s, too short once the shortest cue is 1.7 s.
    void limitsFromTheDrawerMarkCues()
    {
        HomeScreen* s = openWindow();
        QVERIFY(s);
        TimelineView* view = s->timeline()->view();
        QCOMPARE(view->flagsOf(1), CueFlags());
        auto* drawer = qobject_cast<SettingsDrawer*>(s->drawer());
        QVERIFY(drawer);
        s->openDrawer();
        DrawerSlider* shortest = drawer->slider(QStringLiteral("Shortest Cue"));
        QVERIFY(shortest);
        QCOMPARE(shortest->value(), 0.7);
        for (DrawerSection* section : drawer->findChildren<DrawerSection*>()) {
            if (section->isAncestorOf(shortest))
                section->setExpanded(true);
        }
        QTRY_VERIFY(shortest->isVisible());
        // Ten steps of 0.1 s, as the arrow keys take them.
        for (int i = 0; i < 10; ++i)
            shortest->slider()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        QCOMPARE(s->state().cueLimits.limits().minDurationMs, 1700);
        QVERIFY(view->flagsOf(1).testFlag(CueFlag::TooShort));
        QVERIFY(!view->flagsOf(0).testFlag(CueFlag::TooShort));
        QCOMPARE(PreferenceReader(Services::preferences()).storedReal(PreferenceKey::CueMinDuration).value_or(0), 1.7);
    }
};

QTEST_MAIN(TestWindowTimeline)
#include "tst_window_timeline.moc"
