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
    HomeScreen* openWindow()
    {
        _screen = std::make_unique<HomeScreen>();
        HomeScreen& s = *_screen;
        if (!tessaly_test::showActive(s, QSize(1280, 800)) || !tessaly_test::openVideoPaused(s, _clip))
            return nullptr;
        QElapsedTimer clock;
        clock.start();
        const QString srt = _dir.filePath(QStringLiteral("talk.srt"));
        QFile f(srt);
        if (!f.open(QIODevice::WriteOnly) || f.write(kSrt) != kSrt.size())
            return nullptr;
        f.close();
        OpenFileChannel::instance().invoke(QStringLiteral("openFile"), srt);
        while (s.state().document.count() != 2 && clock.elapsed() < 5000)
            QTest::qWait(20);
        return s.state().document.count() == 2 ? &s : nullptr;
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
