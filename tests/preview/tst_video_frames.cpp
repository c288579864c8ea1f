// The picture path of the player: after a seek the picture shown is the frame
// at the new position (band and full screen), pictures are made at the size
// they are drawn, the control bar keeps to its refresh rate, and the frame
// counter prints its line once a second.

#include "support/VideoAreaWindow.h"
#include "shell/FileOpener.h"
#include "platform/QtVideoPlayer.h"
#include "platform/core/Services.h"
#include "preview/VideoArea.h"
#include "shell/WindowPlayback.h"
#include "preview/VideoSurface.h"
#include "shell/core/AppContext.h"

#include <QCoro/QCoroTask>

#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

#include <cstdio>
#include <unistd.h>

namespace {

constexpr int kFps = 30;

class OnePick : public FilePicker {
public:
    QString path;
    QCoro::Task<std::optional<PickedFile>> pickFile(FilePickRequest) override
    {
        co_return PickedFile{path, QFileInfo(path).fileName(), {}};
    }
    QCoro::Task<std::optional<QString>> pickFolder(QString) override { co_return std::nullopt; }
};

// Frames first..last of the clip as ffmpeg decodes them, scaled to `size`.
QList<QImage> ffmpegFrames(const QString& clip, int first, int last, QSize size)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-hide_banner", "-loglevel", "error", "-i", clip, "-vf",
                  QStringLiteral("select=between(n\\,%1\\,%2),scale=%3:%4:flags=bilinear")
                      .arg(first).arg(last).arg(size.width()).arg(size.height()),
                  "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
        return {};
    const QByteArray raw = ffmpeg.readAllStandardOutput();
    const qsizetype frameBytes = qsizetype(size.width()) * size.height() * 3;
    QList<QImage> frames;
    for (qsizetype at = 0; at + frameBytes <= raw.size(); at += frameBytes)
        frames.append(QImage(reinterpret_cast<const uchar*>(raw.constData() + at), size.width(), size.height(),
                             size.width() * 3, QImage::Format_RGB888)
                          .convertedTo(QImage::Format_RGB32));
    return frames;
}

// Mean difference per colour channel over a band of rows (fractions of the height).
double bandDifference(const QImage& a, const QImage& b, double top, double bottom)
{
    const int y0 = int(a.height() * top);
    const int y1 = int(a.height() * bottom);
    qint64 sum = 0;
    for (int y = y0; y < y1; ++y) {
        const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            sum += std::abs(qRed(pa[x]) - qRed(pb[x])) + std::abs(qGreen(pa[x]) - qGreen(pb[x])) +
                   std::abs(qBlue(pa[x]) - qBlue(pb[x]));
    }
    return double(sum) / (3.0 * a.width() * std::max(1, y1 - y0));
}

// The picture as it is on screen (what the window last flushed, not a fresh
// rendering of the widget): the pixels inside the view's picture rect.
QImage shownPicture(VideoView* view)
{
    QWidget* top = view->window();
    const QRect r(view->mapTo(top, view->pictureRect().topLeft()), view->pictureRect().size());
    return top->screen()->grabWindow(top->winId(), r.x(), r.y(), r.width(), r.height()).toImage().convertedTo(
        QImage::Format_RGB32);
}

// Paint events a widget received.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

} // namespace

class TstVideoFrames : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void seekShowsTheFrameAtTheNewPosition_data();
    void seekShowsTheFrameAtTheNewPosition();
    void controlBarKeepsToItsRefreshRate();
    void fullScreenPlaysWithoutRepaintingTheBand();
    void frameCounterPrintsOneLinePerSecond();

private:
    VideoPlayer* open();

    QTemporaryDir _dir;
    QString _clip;
    std::shared_ptr<OnePick> _picker;
    AppContext* _state = nullptr;
    QWidget* _window = nullptr;
    VideoArea* _area = nullptr;
};

void TstVideoFrames::initTestCase()
{
    // Before the first player: the counter reads the switch once.
    qputenv("TESSALY_FPS_LOG", "1");
    registerCoreServices();
    _picker = std::make_shared<OnePick>();
    Services::setFilePicker(_picker);
    Services::setVideoPlayers(std::make_shared<QtVideoPlayerFactory>());

    // Each frame carries its time and number (testsrc2). One key frame at the
    // start, so a seek has to decode its way to the frame asked for.
    _clip = _dir.filePath(QStringLiteral("numbered.mp4"));
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                  QStringLiteral("testsrc2=size=640x360:rate=%1:duration=5").arg(kFps), "-f", "lavfi", "-i",
                  "sine=frequency=440:duration=5", "-c:v", "libx264", "-g", "300", "-pix_fmt", "yuv420p", "-c:a",
                  "aac", "-shortest", _clip});
    QVERIFY(ffmpeg.waitForFinished(60000));
    QCOMPARE(ffmpeg.exitCode(), 0);
    _picker->path = _clip;
}

void TstVideoFrames::init()
{
    const tessaly_test::VideoAreaWindow shown = tessaly_test::showVideoAreaWindow();
    _window = shown.window;
    _state = shown.state;
    _area = shown.area;
    QVERIFY(QTest::qWaitForWindowExposed(_window));
}

void TstVideoFrames::cleanup()
{
    delete _window;
    _window = nullptr;
    _state = nullptr;
    QTest::qWait(20);
}

VideoPlayer* TstVideoFrames::open()
{
    QCoro::waitFor(FileOpener(*_state).pickAndOpen(FileKind::Video));
    VideoPlayer* player = _state->player.player();
    if (!player || !player->isInitialized())
        return nullptr;
    return player;
}

void TstVideoFrames::seekShowsTheFrameAtTheNewPosition_data()
{
    QTest::addColumn<bool>("fullscreen");
    QTest::addColumn<QList<int>>("frames");  // seeks in turn, paused
    QTest::newRow("band, forward then back") << false << QList<int>{75, 20, 131};
    QTest::newRow("full screen") << true << QList<int>{100, 44};
}

void TstVideoFrames::seekShowsTheFrameAtTheNewPosition()
{
    QFETCH(bool, fullscreen);
    QFETCH(QList<int>, frames);
    VideoPlayer* player = open();
    QVERIFY(player);
    QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), 5000);
    player->pause();
    QTRY_VERIFY(!player->isPlaying());

    VideoPlayback& playback = videoPlaybackOf(*_state);
    std::optional<QCoro::Task<void>> page;
    if (fullscreen) {
        page = playback.toggleVideoExpanded();
        QVERIFY(playback.fullscreenPage());
    }
    VideoSurface* surface = fullscreen ? playback.fullscreenPage()->surface() : _area->surface();
    VideoView* view = surface->area()->view();
    QTRY_VERIFY(!view->pictureRect().isEmpty());
    const QSize size = view->pictureRect().size();
    // The picture is made at the size it is drawn: copied, never resampled.
    QTRY_COMPARE_WITH_TIMEOUT(player->currentFrame().size(), size * view->devicePixelRatio(), 3000);

    for (const int n : frames) {
        // Read before the seek: Qt's GStreamer sink hands each frame to the
        // GUI thread and drops it when that thread is busy for long.
        const QList<QImage> expected = ffmpegFrames(_clip, n - 3, n + 3, size);
        QCOMPARE(expected.size(), 7);
        // The middle of frame n, so rounding to milliseconds stays inside it.
        player->seekTo(qint64((n + 0.5) * 1000000 / kFps));
        // The top band holds the frame's time and number; the frames around
        // n must all be further from what is shown than frame n itself.
        double best = 1e9;
        int bestAt = -1;
        const auto match = [&] {
            const QImage shown = shownPicture(view);
            best = 1e9;
            for (int i = 0; i < expected.size(); ++i) {
                const double d = bandDifference(shown, expected[i], 0.0, 0.12);
                if (d < best) {
                    best = d;
                    bestAt = n - 3 + i;
                }
            }
            return bestAt == n && best < 12.0;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(match(), qPrintable(QStringLiteral("frame %1 shown, %2 asked for (difference %3)")
                                                          .arg(bestAt).arg(n).arg(best)),
                                  2000);
    }
    if (page) {
        playback.closeFullscreen();
        QCoro::waitFor(std::move(*page));
    }
}

void TstVideoFrames::controlBarKeepsToItsRefreshRate()
{
    VideoPlayer* player = open();
    QVERIFY(player);
    QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), 5000);
    VideoControlBar* bar = _area->surface()->controlBar();
    QTRY_COMPARE(bar->playButton()->toolTip(), QStringLiteral("Pause"));
    const qint64 playIcon = bar->playButton()->icon().cacheKey();
    PaintCounter progressPaints(bar->progressBar());
    PaintCounter labelPaints(bar->positionLabel());
    PaintCounter picturePaints(_area->surface()->area()->view());
    const QString before = bar->positionLabel()->text();
    QTest::qWait(2000);
    QVERIFY(player->isPlaying());
    // 30 frames a second reach the picture; the bar moves at most 10 times.
    QVERIFY2(picturePaints.count >= 30, qPrintable(QString::number(picturePaints.count)));
    QVERIFY2(progressPaints.count >= 5 && progressPaints.count <= 22, qPrintable(QString::number(progressPaints.count)));
    QVERIFY2(labelPaints.count <= 22, qPrintable(QString::number(labelPaints.count)));
    QVERIFY(bar->positionLabel()->text() != before);
    QCOMPARE(bar->playButton()->icon().cacheKey(), playIcon);

    // Pausing switches the icon at once, to the one kept for it.
    bar->playButton()->click();
    QTRY_COMPARE(bar->playButton()->toolTip(), QStringLiteral("Play"));
    const qint64 pausedIcon = bar->playButton()->icon().cacheKey();
    QVERIFY(pausedIcon != playIcon);
    bar->playButton()->click();
    QTRY_COMPARE(bar->playButton()->toolTip(), QStringLiteral("Pause"));
    QCOMPARE(bar->playButton()->icon().cacheKey(), playIcon);
}

void TstVideoFrames::fullScreenPlaysWithoutRepaintingTheBand()
{
    VideoPlayer* player = open();
    QVERIFY(player);
    QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), 5000);
    VideoPlayback& playback = videoPlaybackOf(*_state);
    auto page = playback.toggleVideoExpanded();
    QVERIFY(playback.fullscreenPage());
    VideoView* full = playback.fullscreenPage()->surface()->area()->view();
    // Pictures follow the larger view.
    QTRY_COMPARE_WITH_TIMEOUT(player->currentFrame().size(), full->pictureRect().size() * full->devicePixelRatio(),
                              3000);
    QTest::qWait(200);
    PaintCounter band(_area->surface()->area()->view());
    PaintCounter page_(full);
    QTest::qWait(1000);
    QVERIFY(player->isPlaying());
    QVERIFY2(page_.count >= 15, qPrintable(QString::number(page_.count)));
    QCOMPARE(band.count, 0);

    // Back in the band, pictures are made at the band's size again.
    playback.closeFullscreen();
    QCoro::waitFor(std::move(page));
    VideoView* view = _area->surface()->area()->view();
    QTRY_COMPARE_WITH_TIMEOUT(player->currentFrame().size(), view->pictureRect().size() * view->devicePixelRatio(),
                              3000);
}

void TstVideoFrames::frameCounterPrintsOneLinePerSecond()
{
    VideoPlayer* player = open();
    QVERIFY(player);
    QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), 5000);
    QTest::qWait(300);

    // Catch what goes to stderr while it plays for a few seconds.
    QTemporaryFile capture;
    QVERIFY(capture.open());
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    QVERIFY(dup2(capture.handle(), STDERR_FILENO) >= 0);
    QTest::qWait(3500);
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);

    capture.seek(0);
    const QStringList lines = QString::fromUtf8(capture.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    static const QRegularExpression format(QStringLiteral("^fps received=(\\d+) shown=(\\d+)$"));
    QList<QRegularExpressionMatch> counts;
    for (const QString& line : lines) {
        if (!line.startsWith(QLatin1String("fps")))
            continue;
        const auto m = format.match(line);
        QVERIFY2(m.hasMatch(), qPrintable(line));
        counts.append(m);
    }
    QVERIFY2(counts.size() >= 3 && counts.size() <= 4, qPrintable(lines.join(QLatin1Char('|'))));
    // A whole second of playback in the middle: about the clip's rate, and
    // not more shown than received.
    const int received = counts[1].captured(1).toInt();
    const int shown = counts[1].captured(2).toInt();
    QVERIFY2(received >= kFps / 2 && received <= kFps + 3, qPrintable(counts[1].captured(0)));
    QVERIFY2(shown >= kFps / 2 && shown <= received + 1, qPrintable(counts[1].captured(0)));
}

QTEST_MAIN(TstVideoFrames)
#include "tst_video_frames.moc"
