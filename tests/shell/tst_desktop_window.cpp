// The window on a desktop: the picture of a real 16:9 clip fills its column,
// the split is remembered, the drawer sits beside the picture, the overlay
// follows the play head, failures reach the message bar in words, and the
// wheel and the arrow keys leave unfocused sliders alone.
// Real ffmpeg clip, real player, real preference file, offscreen windows.

#include "platform/core/PreferenceSchema.h"
#include "engine/core/FfmpegProcessRunner.h"
#include "export/core/MergeExport.h"
#include "platform/KeychainCredentialStore.h"
#include "platform/QtVideoPlayer.h"
#include "platform/core/AppFonts.h"
#include "platform/core/OpenFileChannel.h"
#include "platform/core/SettingsPreferences.h"
#include "ai/core/WhisperModelDownload.h"
#include "preview/VideoSurface.h"
#include "shell/AppTheme.h"
#include "shell/DrawerParts.h"
#include "shell/HomeScreen.h"
#include "shell/RainbowLiveText.h"
#include "shell/SettingsDrawer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QListView>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QSplitter>
#include <QTcpServer>
#include <QTemporaryDir>

#include "support/HomeWindow.h"
#include <QTest>
#include <QWheelEvent>

#include <csignal>
#include <sys/resource.h>

namespace {

// Two cues, from 1 s to 3 s and from 5 s to 6 s. The tests seek to 1.5 s (inside the first cue), 4
// s (between the cues) and 8 s (after both).
const QByteArray kSrt = "1\n00:00:01,000 --> 00:00:03,000\nFirst line\n\n"
                        "2\n00:00:05,000 --> 00:00:06,000\nSecond line\n";

// Gives the rectangle in screen coordinates, so widgets under different parents can be checked for
// overlap or vertical order.
QRect globalRect(const QWidget* w)
{
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

// Picks the medium preset without a dialog.
class MediumQuality : public QualityChooser {
public:
    // Returns the medium preset at once, whatever config is passed in, so the merge export needs
    // no dialog.
    QCoro::Task<std::optional<MergeQualityConfig>> chooseQuality(MergeQualityConfig) override
    {
        co_return MergeExportOps::mergeQualityConfig(MergeExportQuality::medium);
    }
};

} // namespace

// Each test builds its window through make, and cleanup destroys it. init gives every test and
// every data row its own preference file, so saved state carries over only within one test.
class TestDesktopWindow : public QObject {
    Q_OBJECT

private:
    // Owns the window; make replaces it, so only one HomeScreen exists at a time.
    std::unique_ptr<HomeScreen> _screen;
    // Holds the generated clip and the subtitle files for the whole run.
    QTemporaryDir _dir;
    QString _clip;
    int _run = 0;

    // The result of showActive is ignored, so a window that never becomes active does not fail the
    // test at this point.
    HomeScreen& make(int width, int height)
    {
        _screen = std::make_unique<HomeScreen>();
        [[maybe_unused]] const bool active = tessaly_test::showActive(*_screen, QSize(width, height));
        return *_screen;
    }

    // Returns null when no widget has that object name, so callers verify the result.
    QSplitter* splitter(HomeScreen& s) { return s.body()->findChild<QSplitter*>(QStringLiteral("bodySplitter")); }

    bool openVideo(HomeScreen& s) { return tessaly_test::openVideoPaused(s, _clip); }

    // Waits up to 5 s for the position to land within 100000 µs of the target. For example, a seek
    // to 1500000 accepts any position from 1400001 to 1599999.
    void seekAndWait(HomeScreen& s, qint64 us)
    {
        s.state().player.player()->seekTo(us);
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(s.state().player.player()->positionUs() - us) < 100000, 5000);
    }

    // The file is closed before the channel is invoked, so the full content is on disk when it is
    // read. Loading through OpenFileChannel is not immediate, which is why callers wait on the cue
    // count.
    QString openSubtitles(const QString& name, const QByteArray& bytes)
    {
        const QString path = _dir.filePath(name);
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
        f.close();
        OpenFileChannel::instance().invoke(QStringLiteral("openFile"), path);
        return path;
    }

private slots:
    void initTestCase()
    {
        // Services are registered before any HomeScreen is built, because the window reads them.
        registerCoreServices();
        // As the app does: the timeline reads the clip's sound with it.
        registerFfmpegRunner();
        Services::setCredentials(std::make_shared<KeychainCredentialStore>(QStringLiteral("tessaly-desktop-test")));
        Services::setVideoPlayers(std::make_shared<QtVideoPlayerFactory>());
        // Fonts are loaded synchronously before the theme is applied, so the theme's Pyidaungsu
        // font can resolve.
        QCoro::waitFor(loadBundledAppFonts());
        AppTheme::apply(*qApp, fontPyidaungsu);
        // A 16:9 clip with sound, 10 s long.
        _clip = _dir.filePath(QStringLiteral("clip.mp4"));
        // Needs ffmpeg on PATH. It writes 10 s of 640x360 video at 25 fps with a 440 Hz tone, and
        // 640/360 is 16:9.
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                      "testsrc2=size=640x360:rate=25:duration=10", "-f", "lavfi", "-i", "sine=frequency=440:duration=10",
                      "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", _clip});
        // Allows up to 120 s for the encode.
        QVERIFY(ffmpeg.waitForFinished(120000));
        QCOMPARE(ffmpeg.exitCode(), 0);
    }

    void init()
    {
        // The counter is incremented before use, so the first file is desktop-1.ini.
        Services::setPreferences(
            std::make_shared<SettingsPreferences>(QDir::homePath() + QStringLiteral("/desktop-%1.ini").arg(++_run)));
    }

    void cleanup() { _screen.reset(); }

    // The picture is the largest 16:9 box its column allows above the timeline, not a fixed band;
    // the screenshots are the README's.
    void pictureFillsItsColumn_data()
    {
        // The two wide windows put the picture beside the editor; the narrow, tall one stacks
        // them.
        QTest::addColumn<QSize>("window");
        QTest::addColumn<bool>("sideBySide");
        QTest::newRow("1280x800") << QSize(1280, 800) << true;
        QTest::newRow("1920x1080") << QSize(1920, 1080) << true;
        QTest::newRow("800x900 stacked") << QSize(800, 900) << false;
    }

    void pictureFillsItsColumn()
    {
        QFETCH(QSize, window);
        QFETCH(bool, sideBySide);
        HomeScreen& s = make(window.width(), window.height());
        QVERIFY(openVideo(s));
        openSubtitles(QStringLiteral("talk.srt"), kSrt);
        QTRY_COMPARE(s.state().document.cues().size(), 2);
        // 1.5 s lies inside the first cue, so a cue is current while the picture is measured.
        seekAndWait(s, 1'500'000);
        QCOMPARE(s.isSideBySide(), sideBySide);
        auto* column = s.body()->findChild<QWidget*>(QStringLiteral("videoSlot"));
        auto* view = s.findChild<VideoView*>(QStringLiteral("videoView"));
        QVERIFY(column && view && view->isVisible());
        // The picture takes the column's width and what the timeline under it leaves.
        QTRY_COMPARE(s.videoArea()->width(), column->width());
        QVERIFY(s.timeline() && s.timeline()->isVisible());
        // The picture, the splitter handle and the timeline together fill the column's height,
        // with nothing left over.
        QCOMPARE(s.videoArea()->height() + s.videoSplit()->handleWidth() + s.timeline()->height(), column->height());
        QVERIFY(s.videoArea()->height() > s.timeline()->height());
        const QRect picture = view->pictureRect();
        // The whole width or the whole height of the view, at 16:9.
        QVERIFY2(picture.width() >= view->width() - 1 || picture.height() >= view->height() - 1,
                 qPrintable(QStringLiteral("%1x%2 in %3x%4").arg(picture.width()).arg(picture.height())
                                .arg(view->width()).arg(view->height())));
        // Allows width*9 and height*16 to differ by up to 32, about 2 px of height. For example,
        // 1280x720 gives 11520 on both sides, and 1280x722 gives 11520 against 11552, a difference
        // of 32 that is still accepted.
        QVERIFY(std::abs(picture.width() * 9 - picture.height() * 16) <= 16 * 2);
        if (sideBySide)
            QVERIFY(picture.height() > 300);  // the old band was 300 px for everything
        if (!sideBySide) {
            // Stacked, the timeline takes some of the column's height: the
            // picture is still most of the window's width.
            QVERIFY2(picture.width() >= window.width() * 3 / 4, qPrintable(QString::number(picture.width())));
            // In screen coordinates the editor starts below the bottom of the video area, so the
            // two are stacked.
            QVERIFY(globalRect(s.editorArea()).top() > globalRect(s.videoArea()).bottom());
        }

        // The frame is drawn there: testsrc2 has colour at the picture's centre.
        s.title()->freezeAt(0.1);
        QTRY_VERIFY_WITH_TIMEOUT(!s.state().player.player()->currentFrame().isNull(), 5000);
        // Gives the event loop 100 ms to repaint with the decoded frame before the grab.
        QTest::qWait(100);
        const QImage shot = s.grab().toImage();
        // pictureRect is in the view's coordinates; it is mapped into the window's because the
        // whole window is grabbed.
        const QPoint centre = view->mapTo(&s, picture.center());
        QVERIFY(shot.pixelColor(centre) != QColor(Qt::black));
        const QString out = QStringLiteral(TESSALY_BINARY_DIR "/screenshots");
        QDir().mkpath(out);
        // The name comes from the window size, for example desktop-1280x800.png.
        QVERIFY(shot.save(out + QStringLiteral("/desktop-%1x%2.png").arg(window.width()).arg(window.height())));
    }

    // A dragged split is kept per orientation and comes back with the next window.
    void splitIsRemembered()
    {
        HomeScreen& s = make(1280, 800);
        QSplitter* split = splitter(s);
        QVERIFY(split);
        const int before = split->sizes().value(0);
        // Handle 1 is the grip between the first and second panes; QSplitter never shows handle 0.
        QSplitterHandle* handle = split->handle(1);
        const QPoint grip(handle->width() / 2, handle->height() / 2);
        // Drags 200 px to the left, so the first pane should shrink by 200 px, within 2 px.
        QTest::mousePress(handle, Qt::LeftButton, {}, grip);
        QTest::mouseMove(handle, grip - QPoint(200, 0));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, grip - QPoint(200, 0));
        const int dragged = split->sizes().value(0);
        QVERIFY2(std::abs(dragged - (before - 200)) <= 2, qPrintable(QString::number(dragged)));

        // The new window reads the same preference file, since init runs only once for this test.
        _screen.reset();
        HomeScreen& again = make(1280, 800);
        // QTRY allows the restored sizes to be applied after the window is shown.
        QTRY_COMPARE(splitter(again)->sizes().value(0), dragged);
        // The stacked layout has a split of its own.
        again.resize(800, 800);
        QTRY_VERIFY(!again.isSideBySide());
        QVERIFY(splitter(again)->orientation() == Qt::Vertical);
    }

    // Open, the drawer leaves the picture in view and undimmed: beside it on a
    // wide window, under it on a narrow one.
    void drawerSitsBesideThePicture_data()
    {
        // At 1280 px the drawer docks beside the picture; at 600 px it opens under the picture
        // with an overlay.
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("docked");
        QTest::newRow("1280") << 1280 << true;
        QTest::newRow("600") << 600 << false;
    }

    void drawerSitsBesideThePicture()
    {
        QFETCH(int, width);
        QFETCH(bool, docked);
        HomeScreen& s = make(width, 800);
        QVERIFY(openVideo(s));
        s.drawerButton()->click();
        QVERIFY(s.isDrawerOpen());
        QCOMPARE(s.isDrawerDocked(), docked);
        QTRY_VERIFY(s.drawer()->isVisible());
        auto* overlay = s.findChild<QWidget*>(QStringLiteral("drawerOverlay"));
        // The overlay appears only when the drawer is not docked.
        QCOMPARE(overlay->isVisible(), !docked);
        // QTRY allows the drawer to finish moving into place.
        QTRY_VERIFY(!globalRect(s.drawer()).intersects(globalRect(s.videoArea())));
        if (!docked) {
            QVERIFY(!globalRect(overlay).intersects(globalRect(s.videoArea())));
            QVERIFY(s.drawer()->height() >= 240);
        }
        if (docked) {
            QVERIFY(s.videoArea()->width() > 400);
            QVERIFY(s.isSideBySide() || s.videoArea()->height() > 150);
        }
        // The picture is still drawn, at its new size, and not dimmed.
        seekAndWait(s, 1'500'000);
        QTRY_VERIFY_WITH_TIMEOUT(!s.state().player.player()->currentFrame().isNull(), 5000);
        auto* view = s.findChild<VideoView*>(QStringLiteral("videoView"));
        const QPoint centre = view->pictureRect().center();
        QTRY_VERIFY(s.grab().toImage().pixelColor(view->mapTo(&s, centre)) != QColor(Qt::black));
        // Nothing lies over it: the window shows the pixel the view draws.
        const QColor shown = s.grab().toImage().pixelColor(view->mapTo(&s, centre));
        const QColor drawn = view->grab().toImage().pixelColor(centre);
        QVERIFY2(std::abs(shown.red() - drawn.red()) + std::abs(shown.green() - drawn.green())
                         + std::abs(shown.blue() - drawn.blue()) < 30,
                 qPrintable(shown.name() + QLatin1Char(' ') + drawn.name()));
        s.title()->freezeAt(0.1);
        QDir().mkpath(QStringLiteral(TESSALY_BINARY_DIR "/screenshots"));
        QVERIFY(s.grab().save(QStringLiteral(TESSALY_BINARY_DIR "/screenshots/desktop-drawer-open-%1.png").arg(width)));
        // Escape is sent to the drawer's parent and closes the drawer.
        QTest::keyClick(s.drawer()->parentWidget(), Qt::Key_Escape);
        QVERIFY(!s.isDrawerOpen());
        QTRY_VERIFY(!s.drawer()->isVisible());
    }

    // The overlay shows a cue only while the play head is inside it.
    void overlayFollowsThePlayHead()
    {
        HomeScreen& s = make(1280, 800);
        QVERIFY(openVideo(s));
        // 8 s is after both cues, which end by 6 s, so loading the subtitles there leaves no
        // current cue (index -1).
        seekAndWait(s, 8'000'000);
        openSubtitles(QStringLiteral("late.srt"), kSrt);
        QTRY_COMPARE(s.state().document.cues().size(), 2);
        auto* overlay = s.findChild<QWidget*>(QStringLiteral("subtitleOverlay"));
        QVERIFY(overlay);
        QCOMPARE(s.state().document.currentIndex(), -1);
        // A short wait gives a wrongly shown overlay time to appear before it is checked as
        // hidden.
        QTest::qWait(50);
        QVERIFY(!overlay->isVisible());

        seekAndWait(s, 1'500'000);
        QTRY_COMPARE(s.state().document.currentIndex(), 0);
        QTRY_VERIFY(overlay->isVisible());
        // 4 s lies between the cues (3 s to 5 s), so the overlay hides again.
        seekAndWait(s, 4'000'000);
        QTRY_VERIFY(!overlay->isVisible());
    }

    void exportButtonLeavesTheListFree()
    {
        HomeScreen& s = make(1280, 800);
        QByteArray many;
        // Cue i runs from 10+i s to 10+i s plus 900 ms. For example, i=0 gives 00:00:10,000 -->
        // 00:00:10,900 and i=39 gives 00:00:49,000 --> 00:00:49,900, so every cue stays within the
        // first minute.
        for (int i = 0; i < 40; ++i)
            many += QByteArray::number(i + 1) + "\n00:00:" + QByteArray::number(10 + i) + ",000 --> 00:00:"
                    + QByteArray::number(10 + i) + ",900\nLine " + QByteArray::number(i + 1) + "\n\n";
        openSubtitles(QStringLiteral("many.srt"), many);
        QTRY_COMPARE(s.state().document.cues().size(), 40);
        auto* list = s.editorArea()->findChild<QListView*>(QStringLiteral("subtitleList"));
        QVERIFY(list && s.exportButton()->isVisible());
        list->scrollToBottom();
        // Even scrolled to the end, the list's viewport does not meet the export button, so the
        // button hides no rows.
        QVERIFY(!globalRect(list->viewport()).intersects(globalRect(s.exportButton())));
    }

    // Failures made for real reach the message bar with their reason, as errors.
    void failuresAreSaidInWords_data()
    {
        // The failure keys are "missing", an absolute path used as the output folder, "fsize",
        // "ffmpeg" and "network". %1 is filled with the temporary output folder.
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("said");
        QTest::newRow("folder gone") << "missing" << "Could not save late_PRO.srt to %1/gone: folder not found.";
        QTest::newRow("read-only folder") << "/sys/kernel" << "Could not save late_PRO.srt to /sys/kernel: permission denied.";
        QTest::newRow("file too large") << "fsize" << "Could not save late_PRO.srt to %1: the file is larger than the disk allows.";
        QTest::newRow("ffmpeg missing") << "ffmpeg" << "Merge failed: FFmpeg is missing (install ffmpeg)";
        QTest::newRow("no server") << "network"
                                   << "Whisper setup failed: the server refused the connection. Open MODEL LINK and try again.";
    }

    void failuresAreSaidInWords()
    {
        QFETCH(QString, failure);
        QFETCH(QString, said);
        HomeScreen& s = make(1280, 800);
        QTemporaryDir out;
        openSubtitles(QStringLiteral("late.srt"), kSrt);
        QTRY_COMPARE(s.state().document.cues().size(), 2);
        auto exportSrt = [&] { QCoro::waitFor(TextExportOps(s.state().textExportParts()).executeExport(QStringLiteral("SRT"))); };
        // The "gone" folder inside the output directory is never created.
        if (failure == QLatin1String("missing")) {
            s.state().outputFolder.setPath(out.filePath(QStringLiteral("gone")));
            exportSrt();
        } else if (failure.startsWith(QLatin1Char('/'))) {
            s.state().outputFolder.setPath(failure);
            exportSrt();
        } else if (failure == QLatin1String("fsize")) {
            // A file-size limit: the write fails part-way, as on a full disk.
            s.state().outputFolder.setPath(out.path());
            // Inserts a copy of the first cue with a 20000-character translation, so the export
            // passes the 4096-byte limit set below.
            SubtitleItem big = s.state().document.cues()[0];
            big.translated = QString(20000, QLatin1Char('x'));
            s.state().document.insertCue(0, big);
            // The old limit is saved and restored right after the export, so later writes are not
            // capped.
            rlimit old {};
            getrlimit(RLIMIT_FSIZE, &old);
            rlimit small = old;
            small.rlim_cur = 4096;
            // Going over RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. Ignoring
            // it makes the write fail with an error instead; the previous handler is put back
            // afterwards.
            auto previous = std::signal(SIGXFSZ, SIG_IGN);
            setrlimit(RLIMIT_FSIZE, &small);
            exportSrt();
            setrlimit(RLIMIT_FSIZE, &old);
            std::signal(SIGXFSZ, previous);
        } else if (failure == QLatin1String("ffmpeg")) {
            QVERIFY(openVideo(s));
            s.state().outputFolder.setPath(out.path());
            // PATH is pointed at the empty temporary folder so ffmpeg cannot be found, then
            // restored.
            const QByteArray path = qgetenv("PATH");
            qputenv("PATH", out.path().toLocal8Bit());
            MediumQuality medium;
            QCoro::waitFor(MergeExportOps(s.state().exportParts(), &medium).mergeVideoAndSubtitles());
            qputenv("PATH", path);
        } else if (failure == QLatin1String("network")) {
            // The server listens, then closes, which leaves a local port with nothing listening,
            // so the download's connection is refused.
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            const quint16 port = closed.serverPort();
            closed.close();
            Services::preferences().setString(PreferenceSchema::name(PreferenceKey::WhisperModelUrl),
                                              QStringLiteral("http://127.0.0.1:%1/ggml-tiny.bin").arg(port));
            QCoro::waitFor(WhisperModelDownload::downloadWhisperModel(s.state().aiParts(), [] {}));
        }
        QTRY_VERIFY(s.messageBar()->isVisible());
        QCOMPARE(s.messageBar()->text(), said.contains(QLatin1String("%1")) ? said.arg(out.path()) : said);
        QVERIFY(s.messageBar()->property("error").toBool());
        // An error with this text stays on screen for at least 8000 ms.
        QVERIFY(HomeScreen::messageDuration(s.messageBar()->text(), MessageKind::Error) >= 8000);
    }

    // Over the drawer the wheel scrolls the drawer; a slider under the pointer
    // changes only once it has the focus.
    void wheelScrollsTheDrawer()
    {
        // At 700 px high the drawer's content overflows, so its scroll range is above zero.
        HomeScreen& s = make(1280, 700);
        s.openDrawer();
        auto* drawer = s.findChild<SettingsDrawer*>();
        QVERIFY(drawer);
        auto* scroll = drawer->findChild<QScrollArea*>(QStringLiteral("drawerScroll"));
        DrawerSlider* size = drawer->slider(QStringLiteral("Font Size"));
        QVERIFY(scroll && size);
        QTRY_VERIFY(size->slider()->isVisible());
        QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
        const double fontSize = s.state().style.style().fontSize;
        QSlider* slider = size->slider();
        auto wheel = [&](int steps) {
            // One notch is 120 units. wheel(2) sends -240, scrolling down; wheel(-1) sends +120.
            const QPointF at(slider->width() / 2.0, slider->height() / 2.0);
            QWheelEvent event(at, slider->mapToGlobal(at), QPoint(), QPoint(0, -120 * steps), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(slider, &event);
        };
        // Focus goes to the drawer, so the slider under the pointer is unfocused.
        s.drawer()->setFocus();
        QVERIFY(!slider->hasFocus());
        const int top = scroll->verticalScrollBar()->value();
        wheel(2);
        QCOMPARE(s.state().style.style().fontSize, fontSize);
        // The unchanged font size and the moved scroll bar show that the wheel reached the scroll
        // area, not the slider.
        QVERIFY(scroll->verticalScrollBar()->value() > top);

        slider->setFocus(Qt::MouseFocusReason);
        wheel(-1);
        QVERIFY(s.state().style.style().fontSize != fontSize);
    }

    // Arrow keys move a focused slider; elsewhere they seek the paused video.
    void arrowKeysBelongToTheFocusedSlider()
    {
        HomeScreen& s = make(1280, 800);
        QVERIFY(openVideo(s));
        seekAndWait(s, 2'000'000);
        s.openDrawer();
        auto* drawer = s.findChild<SettingsDrawer*>();
        QSlider* slider = drawer->slider(QStringLiteral("Font Size"))->slider();
        QTRY_VERIFY(slider->isVisible());
        drawer->findChild<QScrollArea*>(QStringLiteral("drawerScroll"))->ensureWidgetVisible(slider);
        s.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&s));
        // The click may itself change the size, so the value is read afterwards.
        QTest::mouseClick(slider, Qt::LeftButton, {}, slider->rect().center());  // a click gives it the focus
        QVERIFY(slider->hasFocus());
        const double clicked = s.state().style.style().fontSize;
        QTest::keyClick(slider, Qt::Key_Right);
        QTest::keyClick(slider, Qt::Key_Right);
        QCOMPARE(s.state().style.style().fontSize, clicked + 2);
        // After 200 ms the player is still within 0.1 s of 2 s, so the arrow keys did not seek.
        QTest::qWait(200);
        QVERIFY(std::abs(s.state().player.player()->positionUs() - 2'000'000) < 100000);

        s.closeDrawer();
        auto* list = s.editorArea()->findChild<QListView*>(QStringLiteral("subtitleList"));
        // With the list focused, Right seeks the paused video forward past 6 s from 2 s.
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Right);
        QTRY_VERIFY_WITH_TIMEOUT(s.state().player.player()->positionUs() > 6'000'000, 5000);
    }
};

QTEST_MAIN(TestDesktopWindow)
#include "tst_desktop_window.moc"
