// Opening a real video through the picker, playing it, the active cue
// following playback, taps, seeking, the full-screen page, the keyboard, and
// screenshots of the subtitle overlay on a real frame.

#include "support/VideoAreaWindow.h"
#include "support/CueBuilders.h"
#include "shell/FileOpener.h"
#include "platform/DBusWakeLock.h"
#include "platform/QtVideoPlayer.h"
#include "platform/core/Services.h"
#include "preview/SubtitleOverlayWidget.h"
#include "preview/VideoArea.h"
#include "shell/WindowPlayback.h"
#include "preview/VideoSurface.h"
#include "preview/WatermarkLogoOverlays.h"
#include "preview/FullscreenEditControls.h"
#include "preview/core/SubtitleOverlayController.h"
#include "shell/core/AppContext.h"

#include <QCoro/QCoroTask>

#include <QDialog>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

#include <chrono>

using namespace std::chrono;

using tessaly_test::cue;

namespace {

// Runs the video area on a real 3-second clip made by ffmpeg and opens it through FileOpener, the
// same path a user's pick takes. FakePicker stands in for the file dialog: a case sets next before
// opening, and pickFile returns it while counting the calls and keeping the requested kind. The
// picker, the wake lock, the video player factory and the clip are made once in initTestCase and
// shared by all cases. Each case gets a fresh window, AppContext and VideoArea from init, and the
// window is deleted in cleanup. Cases wait on the event loop with QTRY macros and QCoro::waitFor.
class FakePicker : public FilePicker {
public:
    // The answer to the next pickFile; empty means cancelled. It is not cleared after use, so
    // picking again returns the same file until init resets it.
    std::optional<PickedFile> next;
    int calls = 0;
    // Counts the call and keeps the requested kind, then hands back next as it stands.
    QCoro::Task<std::optional<PickedFile>> pickFile(FilePickRequest request) override
    {
        ++calls;
        lastKind = request.kind;
        co_return next;
    }
    // Always answers as if the pick was cancelled.
    QCoro::Task<std::optional<QString>> pickFolder(QString) override { co_return std::nullopt; }
    FilePickRequest::Kind lastKind = FilePickRequest::Kind::Any;
};

// Counts the pixels in area that match. The area is clipped to the image first, so an area wholly
// outside it gives 0. QRect's right and bottom are inclusive, hence the <= bounds.
int countPixels(const QImage& image, const QRect& area, const std::function<bool(QColor)>& match)
{
    int n = 0;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (match(image.pixelColor(x, y)))
                ++n;
    return n;
}

// Burmese: "Mingalaba, how are you?"
const QString kMyanmar = QString::fromUtf8(
    "\xe1\x80\x99\xe1\x80\x84\xe1\x80\xba\xe1\x80\xb9\xe1\x80\x82\xe1\x80\x9c\xe1\x80\xac\xe1\x80\x95\xe1\x80\xab "
    "\xe1\x80\x94\xe1\x80\xb1\xe1\x80\x80\xe1\x80\xbc\xe1\x80\xac\xe1\x80\xb8\xe1\x80\x9c\xe1\x80\xac\xe1\x80\xb8");

} // namespace

// Members set in initTestCase live for the whole run. _window, _state and _area come from the
// window shown in init, and _window is deleted in cleanup.
class TstVideoPlayback : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void openingMessage();
    void emptyStateBeforeAnyVideo();
    void cancelledPickChangesNothing();
    void opensPlaysAndFollowsTheActiveCue();
    void tapDeselectsThenToggles();
    void progressBarSeeksAndKeysControlPlayback();
    void fullscreenPageRefreshesAndForgetsItsCallback();
    void failedOpenEndsInTheEmptyState();
    void subtitleBoxDragAndHandles();
    void overlayScreenshots_data();
    void overlayScreenshots();

private:
    void openClip();
    QCoro::Task<void> pick();

    // Holds the generated clip and the files the cases write next to it; QTemporaryDir removes it
    // when the test object is destroyed.
    QTemporaryDir _dir;
    QString _clip;
    std::shared_ptr<FakePicker> _picker;
    std::shared_ptr<DBusWakeLock> _wakeLock;
    AppContext* _state = nullptr;
    QWidget* _window = nullptr;
    VideoArea* _area = nullptr;
};

// Runs once: the services, the fake picker, the Qt player factory and the wake lock are installed
// before any case opens a video.
void TstVideoPlayback::initTestCase()
{
    registerCoreServices();
    _picker = std::make_shared<FakePicker>();
    Services::setFilePicker(_picker);
    Services::setVideoPlayers(std::make_shared<QtVideoPlayerFactory>());
    _wakeLock = std::make_shared<DBusWakeLock>();
    Services::setWakeLock(_wakeLock);
    const QString assets = qEnvironmentVariable("TESSALY_ASSET_DIR");
    QVERIFY(QFontDatabase::addApplicationFont(assets + QStringLiteral("/fonts/Pyidaungsu.ttf")) >= 0);
    QVERIFY(QFontDatabase::addApplicationFont(assets + QStringLiteral("/fonts/NotoSansMyanmar.ttf")) >= 0);

    // A 3-second 320x180 H.264/AAC clip made by ffmpeg's test sources.
    _clip = _dir.filePath(QStringLiteral("clip.mp4"));
    // ffmpeg must be found on the PATH. Two lavfi sources give a 25 fps test pattern and a 440 Hz
    // tone, and -shortest ends the file with the shorter stream. The check after it allows 60 s,
    // and a nonzero exit code fails here.
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                  "testsrc2=size=320x180:rate=25:duration=3", "-f", "lavfi", "-i", "sine=frequency=440:duration=3",
                  "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", _clip});
    QVERIFY(ffmpeg.waitForFinished(60000));
    QCOMPARE(ffmpeg.exitCode(), 0);
}

// Clears next and the call count so nothing left from an earlier case can be picked. It waits for
// exposure before any case clicks or grabs.
void TstVideoPlayback::init()
{
    _picker->next.reset();
    _picker->calls = 0;
    const tessaly_test::VideoAreaWindow shown = tessaly_test::showVideoAreaWindow(true);
    _window = shown.window;
    _state = shown.state;
    _area = shown.area;
    QVERIFY(QTest::qWaitForWindowExposed(_window));
}

// The 20 ms wait runs queued events and deferred deletions from the teardown before the next case
// builds a window.
void TstVideoPlayback::cleanup()
{
    delete _window;
    _window = nullptr;
    _state = nullptr;
    QTest::qWait(20);
}

// The opener lives in the coroutine frame until pickAndOpen finishes.
QCoro::Task<void> TstVideoPlayback::pick()
{
    FileOpener opener(*_state);
    co_await opener.pickAndOpen(FileKind::Video);
}

// waitFor runs a nested event loop until the open completes, so the player can be checked straight
// after.
void TstVideoPlayback::openClip()
{
    _picker->next = PickedFile{_clip, QStringLiteral("clip.mp4"), {}};
    QCoro::waitFor(pick());
    QVERIFY(_state->player.player() && _state->player.player()->isInitialized());
}

// A size of 0 leaves the size out. 1572864 bytes is 1.5 · 1048576, so MB means 2^20 bytes shown to
// one decimal. A single byte still prints 0.0 MB, so any nonzero size is shown.
void TstVideoPlayback::openingMessage()
{
    QCOMPARE(VideoPlayback::openingMessage(QStringLiteral("a.mp4"), 0),
             QStringLiteral("Opening a.mp4. Large videos may take a while..."));
    QCOMPARE(VideoPlayback::openingMessage(QStringLiteral("b.mp4"), 1572864),
             QStringLiteral("Opening b.mp4 (1.5 MB). Large videos may take a while..."));
    QCOMPARE(VideoPlayback::openingMessage(QStringLiteral("c.mp4"), 1),
             QStringLiteral("Opening c.mp4 (0.0 MB). Large videos may take a while..."));
}

// Before any video the key is video-area-none, and the band takes its host's 800x600.
void TstVideoPlayback::emptyStateBeforeAnyVideo()
{
    QCOMPARE(_area->key(), QStringLiteral("video-area-none"));
    // The band takes what its host gives it (the home screen's splitter).
    QCOMPARE(_area->size(), QSize(800, 600));
    VideoSurface* surface = _area->surface();
    QVERIFY(surface->showsEmptyState());
    QCOMPARE(surface->emptyState()->text()->text(), QStringLiteral("Pick Video to Sync"));
    QCOMPARE(surface->emptyState()->button()->text(), QStringLiteral("Select Video"));
    // Whatever the overlay settings, no overlay without a player.
    _state->document.replaceCues({cue(QStringLiteral("hidden"), 0, 5)});
    _state->document.setCurrentIndex(0);
    QVERIFY(!surface->area()->isVisible());
    QVERIFY(!surface->area()->subtitleOverlay()->isVisible());
    _window->resize(500, 400);
    QTRY_COMPARE(_area->size(), QSize(500, 400));
}

// next was reset in init, so the picker answers empty. There must be exactly one call, asking for
// a video, with no videoChanged, no path and no loading state left over.
void TstVideoPlayback::cancelledPickChangesNothing()
{
    QSignalSpy videoChanges(&_state->player, &PlayerSession::videoChanged);
    QCoro::waitFor(pick());
    QCOMPARE(_picker->calls, 1);
    QCOMPARE(_picker->lastKind, FilePickRequest::Kind::Video);
    QCOMPARE(videoChanges.count(), 0);
    QVERIFY(!_state->player.videoPath());
    QVERIFY(!_state->player.isLoading());
}

// Two cues cover 0–0.5 s and 1.0–2.5 s. The selection is set so the open can be seen to clear it.
void TstVideoPlayback::opensPlaysAndFollowsTheActiveCue()
{
    _state->document.replaceCues({cue(QStringLiteral("first"), 0.0, 0.5), cue(QStringLiteral("second"), 1.0, 2.5)});
    _state->document.setCurrentIndex(0);
    _state->style.setSubtitleSelected(true);
    _picker->next = PickedFile{_clip, QStringLiteral("clip.mp4"), {}};

    // A QCoro task runs at once up to its first suspension, so the checks that follow see the
    // state in the middle of the open, before the event loop has run.
    auto task = pick();
    // The busy dialog is up before the player is created.
    VideoPlayback& playback = videoPlaybackOf(*_state);
    QVERIFY(_state->player.isLoading());
    QVERIFY(_state->player.loadingMessage().startsWith(QStringLiteral("Opening clip.mp4 (0.")));
    QVERIFY(_state->player.loadingMessage().endsWith(QStringLiteral(" MB). Large videos may take a while...")));
    QVERIFY(playback.busyDialog());
    QVERIFY(playback.busyDialog()->isVisible());
    QVERIFY(playback.busyDialog()->isModal());
    QCOMPARE(playback.busyDialog()->windowTitle(), QStringLiteral("Loading video"));
    QVERIFY(!_state->player.player());
    QVERIFY(_area->surface()->emptyState()->isVisible());
    // The file being opened is named once, in the dialog, not again beneath it.
    QCOMPARE(playback.busyDialog()->findChild<QLabel*>(QStringLiteral("busyMessage"))->text(),
             _state->player.loadingMessage());
    QVERIFY2(!_area->surface()->emptyState()->text()->text().contains(QStringLiteral("Opening")),
             qPrintable(_area->surface()->emptyState()->text()->text()));
    QCOMPARE(_area->surface()->emptyState()->button()->text(), QStringLiteral("Loading..."));
    QVERIFY(!_area->surface()->emptyState()->button()->isEnabled());
    // Escape does not close it.
    QTest::keyClick(playback.busyDialog(), Qt::Key_Escape);
    QVERIFY(playback.busyDialog() && playback.busyDialog()->isVisible());

    // Runs the event loop until the open has finished.
    QCoro::waitFor(std::move(task));
    QVERIFY(!_state->player.isLoading());
    QVERIFY(_state->player.loadingMessage().isEmpty());
    QVERIFY(!playback.busyDialog());
    QCOMPARE(_state->player.videoPath().value_or(QString()), _clip);
    QCOMPARE(_state->player.shownVideoName(), QStringLiteral("clip.mp4"));
    QCOMPARE(_state->document.shownFileName(), QStringLiteral("clip.mp4"));
    QVERIFY(!_state->style.isSubtitleSelected());
    QCOMPARE(_area->key(), QStringLiteral("video-area-") + _clip);
    VideoPlayer* player = _state->player.player();
    QVERIFY(player->isInitialized());
    // durationUs is in microseconds, so dividing by 1000 gives the 3000 ms clip.
    QCOMPARE(player->durationUs() / 1000, qint64(3000));
    QCOMPARE(player->pixelSize(), QSize(320, 180));
    QVERIFY(!_area->surface()->showsEmptyState());

    // Playing: the position drives the active cue and the wake lock is held.
    QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(_wakeLock->held(), 2000);
    QTRY_COMPARE_WITH_TIMEOUT(_state->document.currentIndex(), 1, 8000);
    QCOMPARE(_state->document.nearestIndex(), 1);
    QTRY_VERIFY(_area->surface()->area()->subtitleOverlay()->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!player->currentFrame().isNull(), 2000);
    // The painted rectangle of a 16:9 video in the 800-wide band.
    const QRectF painted = _area->surface()->area()->paintedRect();
    QCOMPARE(painted.width() / painted.height(), 320.0 / 180.0);
    QVERIFY(_area->surface()->controlBar()->positionLabel()->text().endsWith(QStringLiteral(" / 00:03")));
    // Past the last cue: no overlay; the last cue stays the selected one.
    QTRY_VERIFY_WITH_TIMEOUT(!_area->surface()->area()->subtitleOverlay()->isVisible(), 8000);
    QCOMPARE(_state->document.currentIndex(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(!player->isPlaying(), 5000);
    QTRY_VERIFY(!_wakeLock->held());

    // Opening another file replaces the player and builds a new surface.
    QPointer<VideoSurface> oldSurface = _area->surface();
    const QString copy = _dir.filePath(QStringLiteral("second.mp4"));
    QVERIFY(QFile::copy(_clip, copy));
    _picker->next = PickedFile{copy, QStringLiteral("second.mp4"), {}};
    QPointer<VideoPlayer> oldPlayer = player;
    QCoro::waitFor(pick());
    QVERIFY(oldPlayer.isNull());
    QVERIFY(oldSurface.isNull());
    QCOMPARE(_state->document.shownFileName(), QStringLiteral("second.mp4"));
    QVERIFY(_state->player.player()->isInitialized());
}

// With the subtitle selected, the first tap only clears the selection, and playback is still
// running 100 ms later. Later taps on the same spot toggle playback.
void TstVideoPlayback::tapDeselectsThenToggles()
{
    openClip();
    VideoPlayer* player = _state->player.player();
    QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), 5000);
    VideoView* view = _area->surface()->area()->view();
    const QPoint corner(5, 5);  // away from any overlay

    _state->style.setSubtitleSelected(true);
    QTest::mouseClick(view, Qt::LeftButton, {}, corner);
    QVERIFY(!_state->style.isSubtitleSelected());
    QTest::qWait(100);
    QVERIFY(player->isPlaying());

    QTest::mouseClick(view, Qt::LeftButton, {}, corner);
    QTRY_VERIFY_WITH_TIMEOUT(!player->isPlaying(), 3000);
    QTest::mouseClick(view, Qt::LeftButton, {}, corner);
    QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), 3000);

    // The play/pause button does the same and shows the state in its tooltip.
    QToolButton* button = _area->surface()->controlBar()->playButton();
    QCOMPARE(button->toolTip(), QStringLiteral("Pause"));
    button->click();
    QTRY_VERIFY_WITH_TIMEOUT(!player->isPlaying(), 3000);
    QTRY_COMPARE(button->toolTip(), QStringLiteral("Play"));
}

// positionForX maps x across the duration: half the width of 3,000,000 µs is 1,500,000. A click at
// the middle must land in [1.5 s, 1.6 s), where positionUs/100000 is 15.
void TstVideoPlayback::progressBarSeeksAndKeysControlPlayback()
{
    openClip();
    VideoPlayer* player = _state->player.player();
    QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), 5000);
    player->pause();
    QTRY_VERIFY(!player->isPlaying());
    VideoProgressBar* bar = _area->surface()->controlBar()->progressBar();
    QCOMPARE(bar->positionForX(bar->width() / 2.0), qint64(1500000));
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, bar->height() / 2));
    QTRY_COMPARE_WITH_TIMEOUT(player->positionUs() / 100000, qint64(15), 3000);

    // A drag on a playing video pauses it and plays again at the end.
    player->play();
    QTRY_VERIFY(player->isPlaying());
    // Moving with the button held pauses a playing video, and releasing plays it again.
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(10, 8));
    QTest::mouseMove(bar, QPoint(bar->width() / 4, 8));
    QTRY_VERIFY(!player->isPlaying());
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(bar->width() / 4, 8));
    QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), 3000);
    player->pause();
    QTRY_VERIFY(!player->isPlaying());

    // Keys: Space toggles, Right/Left seek 5 s within the video, also while
    // a button (which would take Space itself) has the focus.
    QToolButton* button = _area->surface()->controlBar()->playButton();
    button->setFocusPolicy(Qt::StrongFocus);
    _window->activateWindow();
    button->setFocus();
    // The position is under 1 s here, so +5 s stops at the 3 s duration exactly and −5 s stops at
    // 0.
    QTest::keyClick(button, Qt::Key_Right);
    QTRY_COMPARE_WITH_TIMEOUT(player->positionUs(), player->durationUs(), 3000);
    QTest::keyClick(button, Qt::Key_Left);
    QTRY_COMPARE_WITH_TIMEOUT(player->positionUs(), qint64(0), 3000);
    QTest::keyClick(button, Qt::Key_Space);
    QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), 3000);
    // Space sent to the window toggles too, not only Space sent to the focused button.
    QTest::keyClick(_window, Qt::Key_Space);
    QTRY_VERIFY_WITH_TIMEOUT(!player->isPlaying(), 3000);

    // Not while a text entry has the focus.
    auto* entry = new QLineEdit(_window);
    _window->layout()->addWidget(entry);
    entry->show();
    entry->setFocus();
    QTRY_VERIFY(entry->hasFocus());
    QTest::keyClick(entry, Qt::Key_Space);
    QTest::qWait(200);
    QVERIFY(!player->isPlaying());
    QCOMPARE(entry->text(), QStringLiteral(" "));
}

// The task returned by toggleVideoExpanded finishes only when the page closes, so closed stays
// false until Escape or the exit button.
void TstVideoPlayback::fullscreenPageRefreshesAndForgetsItsCallback()
{
    openClip();
    _state->document.replaceCues({cue(QStringLiteral("in full screen"), 0, 10)});
    _state->document.setCurrentIndex(0);
    VideoPlayback& playback = videoPlaybackOf(*_state);
    bool closed = false;
    auto run = [&]() -> QCoro::Task<void> {
        co_await playback.toggleVideoExpanded();
        closed = true;
    };
    auto task = run();
    FullscreenVideoPage* page = playback.fullscreenPage();
    QVERIFY(page);
    QVERIFY(page->isVisible());
    // The page covers the whole window, and its surface has no full-screen button of its own.
    QCOMPARE(page->geometry(), _window->rect());
    QVERIFY(!page->surface()->showsEmptyState());
    QVERIFY(!page->surface()->area()->fullscreenButton());
    QTRY_VERIFY(page->surface()->area()->subtitleOverlay()->isVisible());
    // The edit panel sits above the surface (the active cue can be edited).
    QVERIFY(page->editControls());
    QTRY_VERIFY(page->editControls()->isVisible());

    // An overlay change rebuilds the page.
    const int builds = page->buildCount();
    SubtitleOverlayController(_state->document, _state->style).setActiveSubtitlePosition(QPointF(0.5, 0.3));
    QVERIFY(page->buildCount() > builds);
    const QRectF box = page->surface()->area()->subtitleOverlay()->boxRect();
    const QRectF painted = page->surface()->area()->paintedRect();
    // Centred on the anchor, its corner on a whole pixel.
    QVERIFY(std::abs(box.top() + box.height() / 2 - (painted.top() + painted.height() * 0.3)) <= 0.5);

    // Escape leaves full screen.
    QTest::keyClick(page, Qt::Key_Escape);
    QCoro::waitFor(std::move(task));
    QVERIFY(closed);
    QTRY_VERIFY(!playback.fullscreenPage());

    // The exit button closes it too.
    auto again = run();
    QVERIFY(playback.fullscreenPage());
    playback.fullscreenPage()->exitButton()->click();
    QCoro::waitFor(std::move(again));
}

// The file holds plain text, so the open fails. A player object exists but is not initialized, and
// the path and shown name are those of the broken file. The document's name and index are left
// alone, and the empty state comes back with its button.
void TstVideoPlayback::failedOpenEndsInTheEmptyState()
{
    openClip();   // a video that was open before is replaced by the empty state
    _state->player.player()->pause();
    QTRY_VERIFY(!_state->player.player()->isPlaying());
    QTest::qWait(100);
    const QString broken = _dir.filePath(QStringLiteral("broken.mp4"));
    QFile f(broken);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("this is not a video");
    f.close();
    _state->document.setFileName(QStringLiteral("before.srt"));
    _state->document.setCurrentIndex(3);
    _picker->next = PickedFile{broken, QStringLiteral("broken.mp4"), {}};
    QCoro::waitFor(pick());
    QVERIFY(!_state->player.isLoading());
    QVERIFY(!videoPlaybackOf(*_state).busyDialog());
    QVERIFY(_state->player.player());
    QVERIFY(!_state->player.player()->isInitialized());
    QCOMPARE(_state->player.videoPath().value_or(QString()), broken);
    QCOMPARE(_state->player.shownVideoName(), QStringLiteral("broken.mp4"));
    QCOMPARE(_state->document.shownFileName(), QStringLiteral("before.srt"));
    QCOMPARE(_state->document.currentIndex(), 3);
    QVERIFY(_area->surface()->showsEmptyState());
    QCOMPARE(_area->surface()->emptyState()->text()->text(), QStringLiteral("Pick Video to Sync"));
    QTRY_VERIFY(_area->surface()->emptyState()->button()->isVisible());
    QCOMPARE(_area->surface()->emptyState()->button()->text(), QStringLiteral("Select Video"));
}

// The video is paused so that a tap which toggled playback would show.
void TstVideoPlayback::subtitleBoxDragAndHandles()
{
    openClip();
    VideoPlayer* player = _state->player.player();
    player->pause();
    QTRY_VERIFY(!player->isPlaying());
    _state->document.replaceCues({cue(QStringLiteral("drag me"), 0, 10), cue(QStringLiteral("other"), 10, 20)});
    _state->document.setCurrentIndex(0);
    SubtitleOverlayWidget* overlay = _area->surface()->area()->subtitleOverlay();
    QTRY_VERIFY(overlay->isVisible());
    const QRectF painted = overlay->paintedRect();

    // A tap on the box selects it (and shows the handles); playback is untouched.
    const QPoint inBox = overlay->mapFromParent(overlay->boxRect().center().toPoint());
    QTest::mouseClick(overlay, Qt::LeftButton, {}, inBox);
    QVERIFY(_state->style.isSubtitleSelected());
    QTRY_VERIFY(overlay->handle(SubtitleResizeHandle::Side::Right)->isVisible());
    QVERIFY(!player->isPlaying());

    // A drag moves the anchor by the movement over the picture size.
    _state->style.update([&](SubtitleStyle& style_) { style_.moveAll = false; });
    const QPoint start = overlay->mapFromParent(overlay->boxRect().center().toPoint());
    QTest::mousePress(overlay, Qt::LeftButton, {}, start);
    QTest::mouseMove(overlay, start + QPoint(40, -30));
    QTest::mouseRelease(overlay, Qt::LeftButton, {}, start + QPoint(40, -30));
    QVERIFY(_state->document.cues()[0].customPosition);
    QCOMPARE(_state->document.cues()[0].customPosition->x(), 0.5 + 40 / painted.width());
    QCOMPARE(_state->document.cues()[0].customPosition->y(), 0.82 - 30 / painted.height());
    QCOMPARE(_state->style.style().position, QPointF(0.5, 0.82));
    QVERIFY(_state->style.isSubtitleSelected());
    QVERIFY(Services::preferences().sync().ok);

    // The right handle widens the box by twice the movement; inward it stops at 12 %.
    QTRY_VERIFY(overlay->handle(SubtitleResizeHandle::Side::Right)->isVisible());
    // The handle widens both sides, so 30 px adds 60 to the width, giving (start + 60)/painted
    // width. Moving 400 px inward reaches the 0.12 floor.
    SubtitleResizeHandle* right = overlay->handle(SubtitleResizeHandle::Side::Right);
    const double startWidth = overlay->boxRect().width();
    const QPoint h(right->width() / 2, right->height() / 2);
    QTest::mousePress(right, Qt::LeftButton, {}, h);
    QTest::mouseMove(right, h + QPoint(30, 0));
    QCOMPARE(*_state->document.cues()[0].customBoxWidth, (startWidth + 60) / painted.width());
    QTest::mouseMove(right, h + QPoint(-400, 0));
    QCOMPARE(*_state->document.cues()[0].customBoxWidth, 0.12);
    QTest::mouseRelease(right, Qt::LeftButton, {}, h + QPoint(-400, 0));
    // Once released, the box is redrawn at 0.12 of the painted width.
    QTRY_COMPARE(overlay->boxRect().width(), 0.12 * painted.width());
    // The handle drag did not move the box.
    QCOMPARE(_state->document.cues()[0].customPosition->x(), 0.5 + 40 / painted.width());

    // The watermark and the logo stack above the subtitle, in this order.
    _state->overlays.updateWatermark([&](WatermarkSettings& watermark_) { watermark_.enabled = true; });
    // Later siblings are drawn on top of earlier ones, so the child order is the stacking order:
    // overlay, then watermark, then logo.
    PlacementOverlays* placement = _area->surface()->area()->placementOverlays();
    QTRY_VERIFY(placement->watermark()->isVisible());
    const QObjectList stack = _area->surface()->area()->children();
    QVERIFY(stack.indexOf(overlay) < stack.indexOf(placement->watermark()));
    QVERIFY(stack.indexOf(placement->watermark()) < stack.indexOf(placement->logo()));
}

// Five cases, each saved under its name. A boxWidth of 0 means automatic width, and 0.5 makes the
// long line wrap.
void TstVideoPlayback::overlayScreenshots_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("stroke");
    QTest::addColumn<bool>("shadow");
    QTest::addColumn<double>("boxWidth");
    QTest::newRow("latin") << "latin" << "The quick brown fox jumps" << false << false << 0.0;
    QTest::newRow("burmese") << "burmese" << kMyanmar << false << false << 0.0;
    QTest::newRow("stroke") << "stroke" << kMyanmar << true << false << 0.0;
    QTest::newRow("shadow") << "shadow" << "Shadowed subtitle" << false << true << 0.0;
    QTest::newRow("fixed width") << "fixed_width"
                                 << "A long subtitle line wraps inside a box of half the picture width" << false
                                 << false << 0.5;
}

// Seeks to 1,200,000 µs, that is 1.2 s, while paused, and waits for a frame, so the shot has a
// picture under the subtitle.
void TstVideoPlayback::overlayScreenshots()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(bool, stroke);
    QFETCH(bool, shadow);
    QFETCH(double, boxWidth);
    openClip();
    VideoPlayer* player = _state->player.player();
    player->pause();
    player->seekTo(1200000);
    QTRY_VERIFY(!player->isPlaying());
    QTRY_VERIFY_WITH_TIMEOUT(!player->currentFrame().isNull(), 3000);

    _state->document.replaceCues({cue(text, 0, 10)});
    _state->document.setCurrentIndex(0);
    // Each style field is set in its own update. The stroke colour is the one the red check looks
    // for and the shadow colour the one the magenta check looks for, with the shadow offset 3 px
    // each way.
    _state->style.update([&](SubtitleStyle& style_) { style_.fontSize = 22; });
    _state->style.update([&](SubtitleStyle& style_) { style_.strokeEnabled = stroke; });
    _state->style.update([&](SubtitleStyle& style_) { style_.strokeWidth = 3; });
    _state->style.update([&](SubtitleStyle& style_) { style_.strokeColor = 0xFFFF0000u; });
    _state->style.update([&](SubtitleStyle& style_) { style_.shadowEnabled = shadow; });
    _state->style.update([&](SubtitleStyle& style_) { style_.shadowColor = 0xFFFF00FFu; });
    _state->style.update([&](SubtitleStyle& style_) { style_.shadowX = 3; });
    _state->style.update([&](SubtitleStyle& style_) { style_.shadowY = 3; });
    _state->style.update([&](SubtitleStyle& style_) { style_.boxWidth = boxWidth; });
    // An opaque box for the outline and shadow cases, so that only their colours show in it.
    _state->style.update([&](SubtitleStyle& style_) { style_.backgroundOpacity = (stroke || shadow) ? 1.0 : 0.6; });
    SubtitleOverlayWidget* overlay = _area->surface()->area()->subtitleOverlay();
    QTRY_VERIFY(overlay->isVisible());
    // Gives the overlay time to repaint with the new style before the grab.
    QTest::qWait(100);

    // The grab of the whole area is saved to TESSALY_SCREENSHOT_DIR, or to a folder under the temp
    // path when that is unset.
    const QImage shot = _area->grab().toImage();
    QString dir = qEnvironmentVariable("TESSALY_SCREENSHOT_DIR");
    if (dir.isEmpty())
        dir = QDir::tempPath() + QStringLiteral("/tessaly-overlay-shots");
    QDir().mkpath(dir);
    QVERIFY(shot.save(dir + QStringLiteral("/overlay_") + name + QStringLiteral(".png")));

    // boxRect is in the coordinates of the surface's inner area, so adding that area's position
    // places it in the grabbed image; toAlignedRect takes in partly covered pixels.
    const QRect box = overlay->boxRect().toAlignedRect().translated(_area->surface()->area()->pos());
    // Yellow pixels stand for the fill text. More than 40 of them must fall inside the box, and a
    // fixed width must be the exact fraction of the painted width.
    const auto yellow = [](QColor c) { return c.red() > 200 && c.green() > 200 && c.blue() < 90; };
    QVERIFY2(countPixels(shot, box, yellow) > 40, "fill text is drawn in the text colour");
    if (boxWidth > 0)
        QCOMPARE(overlay->boxRect().width(), boxWidth * overlay->paintedRect().width());
    if (stroke) {
        const auto red = [](QColor c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; };
        QVERIFY2(countPixels(shot, box, red) > 40, "outline is stroked");
    }
    if (shadow) {
        const auto magenta = [](QColor c) { return c.red() > 60 && c.blue() > 60 && c.green() < 40; };
        QVERIFY2(countPixels(shot, box, magenta) > 20, "shadow is drawn");
    }
}

// QTEST_MAIN builds the application and runs every slot; the .moc include supplies the Q_OBJECT
// code for this .cpp-declared class.
QTEST_MAIN(TstVideoPlayback)
#include "tst_video_playback.moc"
