/*
 * The video surface widgets: the picture, the seek bar, the control bar, the empty and loading
 * states, and the stacked area that carries the overlays. VideoSurface holds an EmptyVideoState, a
 * VideoStackArea and a VideoControlBar, and its sync shows either the empty state or the area with
 * the controls, depending on whether readyPlayer finds a player. watchPlayer connects to the
 * current player. A new frame repaints only the VideoView. Any other change re-syncs the surface
 * when readiness flips, rebuilds the overlays when the painted rectangle moves, and lets the
 * control bar throttle itself. Taps and button clicks go back to VideoPlayback, and each one first
 * checks parts.alive() and the QPointer to the playback.
 */
#include "preview/VideoSurface.h"

#include "preview/SubtitleOverlayWidget.h"
#include "preview/VideoPlayback.h"
#include "preview/WatermarkLogoOverlays.h"
#include "preview/core/VideoGeometry.h"
#include "platform/core/ErrorGuard.h"
#include "platform/core/FrameRateLog.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Every widget here reads the player through this: dead parts, no player and a player not yet
// initialized all give nullptr, so each case is treated as "no video to show".
VideoPlayer* readyPlayer(const PreviewParts& parts)
{
    if (!parts.alive() || !parts.player->player() || !parts.player->player()->isInitialized())
        return nullptr;
    return parts.player->player();
}

// The rectangle the frame is drawn in: the video's size when it reports one,
// else its safe aspect ratio.
QRectF paintedRectFor(const QSizeF& box, const VideoPlayer& player)
{
    // A width or height of 0 falls back to the aspect ratio; that ratio is passed as a box 1000
    // high, e.g. aspect 1.5 becomes 1500x1000.
    const QSize size = player.pixelSize();
    if (size.width() > 0 && size.height() > 0)
        return paintedVideoRect(box.width(), box.height(), size);
    const double aspect = safeVideoAspectRatio(player);
    return paintedVideoRectForBox(box, QSizeF(aspect * 1000, 1000));
}

QIcon whiteIcon(QStyle::StandardPixmap which, const QStyle* style)
{
    // SourceIn keeps the icon's alpha and replaces every covered pixel's colour with white, so the
    // shape stays and only the colour changes.
    QPixmap pm = style->standardIcon(which).pixmap(22, 22);
    QPainter p(&pm);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(pm.rect(), Qt::white);
    return QIcon(pm);
}

// A spinning arc (the indeterminate circular progress indicator).
class Spinner : public QWidget {
public:
    // The timer ticks every 30 ms and turns the arc 12 degrees per tick, so one full turn takes 30
    // ticks, i.e. 900 ms.
    explicit Spinner(QWidget* parent) : QWidget(parent)
    {
        setFixedSize(36, 36);
        _timer.setInterval(30);
        connect(&_timer, &QTimer::timeout, this, [this] {
            _angle = (_angle + 12) % 360;
            update();
        });
    }

protected:
    // It turns only while it can be seen: a hidden spinner must not wake the app.
    void showEvent(QShowEvent*) override { _timer.start(); }
    void hideEvent(QHideEvent*) override { _timer.stop(); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0x44, 0x8A, 0xFF), 4, Qt::SolidLine, Qt::RoundCap));
        // Qt arc angles are in 1/16 degree; a 270-degree arc leaves a 90-degree gap, and the
        // negative start angle makes the gap move clockwise as _angle grows.
        p.drawArc(QRectF(rect()).adjusted(4, 4, -4, -4), -_angle * 16, 270 * 16);
    }

private:
    QTimer _timer;
    int _angle = 0;
};

} // namespace

// ------------------------------------------------------------------ view

VideoView::VideoView(const PreviewParts& parts, VideoPlayback& playback, QWidget* parent)
    : QWidget(parent), _parts(parts), _playback(&playback)
{
    setObjectName(QStringLiteral("videoView"));
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Without a ready player the whole widget counts as the frame; with one, only the aspect ratio is
// used, not the pixel size that paintedRectFor prefers.
QRectF VideoView::frameRect() const
{
    VideoPlayer* player = readyPlayer(_parts);
    if (!player)
        return QRectF(rect());
    const double aspect = safeVideoAspectRatio(*player);
    return paintedVideoRectForBox(QSizeF(size()), QSizeF(aspect * 1000, 1000));
}

QRect VideoView::pictureRect() const
{
    // Whole pixels, so a picture made at this size is copied, not resampled.
    return frameRect().toRect();
}

void VideoView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    VideoPlayer* player = readyPlayer(_parts);
    // With no player or no frame yet, the whole widget is filled black and the player's frame size
    // is left as it is.
    const QImage frame = player ? player->currentFrame() : QImage();
    if (frame.isNull()) {
        p.fillRect(rect(), Qt::black);
        return;
    }
    const QRect target = pictureRect();
    // Only the letterbox bars (the widget minus the picture) are filled; WA_OpaquePaintEvent means
    // Qt clears nothing behind the picture, so each pixel is painted once.
    for (const QRect& bar : QRegion(rect()).subtracted(target))
        p.fillRect(bar, Qt::black);
    const double dpr = devicePixelRatioF();
    // Device pixels: a 640x360 target at ratio 2 asks the player for 1280x720 pictures.
    const QSize pixels = (QSizeF(target.size()) * dpr).toSize();
    // The player makes the next pictures at the size drawn here; until one
    // arrives (after a resize) the current one is scaled.
    if (player->frameSize() != pixels)
        player->setFrameSize(pixels);
    // When the sizes match, setting the device pixel ratio makes drawImage copy the frame 1:1 at
    // the target's corner; otherwise it is scaled into the target.
    if (frame.size() == pixels) {
        QImage exact = frame;
        exact.setDevicePixelRatio(dpr);
        p.drawImage(target.topLeft(), exact);
    } else {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(target), frame);
    }
    // The cache key differs per image, so a repaint of the same frame (after an overlay change or
    // expose) is not logged as a shown frame.
    if (frame.cacheKey() != _shownKey) {
        _shownKey = frame.cacheKey();
        FrameRateLog::frameShown();
    }
}

void VideoView::showNewFrame()
{
    // Only the picture rectangle is invalidated; the black bars do not change between frames.
    update(pictureRect());
}

void VideoView::mousePressEvent(QMouseEvent* event)
{
    // Records whether a left press started here, so a release that had no matching press is not
    // taken as a tap.
    _pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void VideoView::mouseReleaseEvent(QMouseEvent* event)
{
    if (!_pressed || event->button() != Qt::LeftButton)
        return;
    _pressed = false;
    // The release must also fall inside the widget: pressing and then dragging out cancels the
    // tap.
    if (rect().contains(event->position().toPoint()) && _parts.alive() && _playback)
        _playback->handleVideoSurfaceTap();
    event->accept();
}

// ------------------------------------------------------------ progress bar

VideoProgressBar::VideoProgressBar(const PreviewParts& parts, QWidget* parent) : QWidget(parent), _parts(parts)
{
    setObjectName(QStringLiteral("videoProgress"));
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(16);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The pointer is clamped to [0, width]: on a 200-wide bar and a 10 s video, x=50 gives 2,500,000
// µs, and x=250 gives the full duration. No player or a zero width gives 0.
qint64 VideoProgressBar::positionForX(double x) const
{
    VideoPlayer* player = readyPlayer(_parts);
    if (!player || width() <= 0)
        return 0;
    const double fraction = std::clamp(x / width(), 0.0, 1.0);
    return qint64(std::llround(double(player->durationUs()) * fraction));
}

void VideoProgressBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const double h = 4;
    // A 4 px track centred vertically; it is drawn even when there is no player or the duration is
    // unknown.
    const QRectF track(0, (height() - h) / 2, width(), h);
    p.fillRect(track, QColor(255, 255, 255, 50));
    VideoPlayer* player = readyPlayer(_parts);
    if (!player || player->durationUs() <= 0)
        return;
    const double duration = double(player->durationUs());
    // Each buffered range is mapped to the track like the play head and clamped, so a range past
    // the duration stops at the right edge.
    for (const auto& [start, end] : player->bufferedRanges()) {
        const double l = std::clamp(start / duration, 0.0, 1.0) * width();
        const double r = std::clamp(end / duration, 0.0, 1.0) * width();
        p.fillRect(QRectF(l, track.top(), r - l, h), QColor(255, 255, 255, 110));
    }
    const double played = std::clamp(player->positionUs() / duration, 0.0, 1.0) * width();
    p.fillRect(QRectF(0, track.top(), played, h), QColor(0x44, 0x8A, 0xFF));
}

void VideoProgressBar::seekToX(double x)
{
    if (VideoPlayer* player = readyPlayer(_parts)) {
        player->seekTo(positionForX(x));
        update();
    }
}

// A press only records the start; seeking waits for a move past the drag distance or for the
// release.
void VideoProgressBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    _pressed = true;
    _dragging = false;
    _pressX = event->position().x();
    event->accept();
}

void VideoProgressBar::mouseMoveEvent(QMouseEvent* event)
{
    if (!_pressed)
        return;
    const double x = event->position().x();
    if (!_dragging) {
        // Moves shorter than the platform drag distance are ignored, so a shaky click does not
        // seek on every move.
        if (std::abs(x - _pressX) < QApplication::startDragDistance())
            return;
        _dragging = true;
        VideoPlayer* player = readyPlayer(_parts);
        // When a drag starts, a playing video is paused, and the flag remembers to resume it on
        // release.
        _resumeAfterDrag = player && player->isPlaying();
        if (_resumeAfterDrag)
            player->pause();
    }
    seekToX(x);
    event->accept();
}

void VideoProgressBar::mouseReleaseEvent(QMouseEvent* event)
{
    if (!_pressed || event->button() != Qt::LeftButton)
        return;
    _pressed = false;
    // The release always seeks, so a plain click (no drag) seeks once to where it was released.
    seekToX(event->position().x());
    if (_dragging) {
        _dragging = false;
        VideoPlayer* player = readyPlayer(_parts);
        // Play resumes only if the release point is not the very end: positionForX equals
        // durationUs when the pointer is at or past the right edge. The flag is cleared either
        // way.
        if (_resumeAfterDrag && player && positionForX(event->position().x()) != player->durationUs())
            player->play();
        _resumeAfterDrag = false;
    }
    event->accept();
}

// ------------------------------------------------------------- control bar

VideoControlBar::VideoControlBar(const PreviewParts& parts, VideoPlayback& playback, QWidget* parent)
    : QWidget(parent), _parts(parts), _playback(&playback)
{
    setObjectName(QStringLiteral("videoControlBar"));
    // Autofill with the Window colour gives the bar its dark background even under a lighter
    // parent.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0x1A, 0x1A, 0x1A));
    setPalette(pal);
    setFixedHeight(barHeight);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 0, 10, 0);
    layout->setSpacing(6);
    _play = new QToolButton(this);
    _play->setObjectName(QStringLiteral("playPauseButton"));
    _play->setAutoRaise(true);
    _play->setIconSize(QSize(22, 22));
    // The button goes through VideoPlayback rather than the player; after the playback or the
    // parts are gone the click does nothing.
    connect(_play, &QToolButton::clicked, this, [this] {
        if (_parts.alive() && _playback)
            _playback->togglePlayPause();
    });
    _progress = new VideoProgressBar(parts, this);
    _label = new QLabel(this);
    _label->setObjectName(QStringLiteral("positionLabel"));
    QFont f = _label->font();
    f.setPixelSize(11);
    _label->setFont(f);
    _label->setStyleSheet(QStringLiteral("color: white;"));
    layout->addWidget(_play);
    layout->addWidget(_progress, 1);
    layout->addSpacing(4);
    layout->addWidget(_label);
    // Built once: a theme lookup per frame is what this bar must not do.
    _playIcon = whiteIcon(QStyle::SP_MediaPlay, style());
    _pauseIcon = whiteIcon(QStyle::SP_MediaPause, style());
    _refresh.setSingleShot(true);
    connect(&_refresh, &QTimer::timeout, this, &VideoControlBar::refreshPosition);
    // The first sync always sets the icon, because _shownPlaying starts empty.
    sync();
}

void VideoControlBar::sync()
{
    VideoPlayer* player = readyPlayer(_parts);
    const bool playing = player && player->isPlaying();
    // After the first call, the icon and tooltip change only when the playing state flips, so
    // frequent syncs do not reset the button.
    if (!_shownPlaying || *_shownPlaying != playing) {
        _shownPlaying = playing;
        _play->setIcon(playing ? _pauseIcon : _playIcon);
        _play->setToolTip(playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
    }
    // The position moves all the time while playing: at most one refresh per interval.
    if (_refresh.isActive())
        return;
    // Throttle example with a 100 ms interval: if the last refresh was 30 ms ago, the timer is
    // started for 70 ms, and syncs in that time return early. With no refresh yet, the elapsed
    // time counts as 100 and the refresh runs at once.
    const qint64 since = _lastRefresh.isValid() ? _lastRefresh.elapsed() : refreshIntervalMs;
    if (since >= refreshIntervalMs)
        refreshPosition();
    else
        _refresh.start(int(refreshIntervalMs - since));
}

void VideoControlBar::refreshPosition()
{
    // Restarted first, so the next window is measured from this refresh.
    _lastRefresh.start();
    VideoPlayer* player = readyPlayer(_parts);
    const auto position = std::chrono::microseconds(player ? player->positionUs() : 0);
    const auto duration = std::chrono::microseconds(player ? player->durationUs() : 0);
    const QString text = formatDuration(position) + QStringLiteral(" / ") + formatDuration(duration);
    // The label is set only when the text differs, which spares a relayout when the shown second
    // has not changed.
    if (text != _label->text())
        _label->setText(text);
    _progress->update();
}

// ------------------------------------------------------------- empty state

EmptyVideoState::EmptyVideoState(const PreviewParts& parts, QWidget* parent) : QWidget(parent), _parts(parts)
{
    setObjectName(QStringLiteral("emptyVideoState"));
    auto* layout = new QVBoxLayout(this);
    layout->setAlignment(Qt::AlignCenter);
    layout->setSpacing(10);
    _icon = new QWidget(this);
    _icon->setFixedSize(48, 48);
    _text = new QLabel(this);
    _text->setObjectName(QStringLiteral("emptyVideoText"));
    _text->setAlignment(Qt::AlignCenter);
    _text->setWordWrap(true);
    _text->setStyleSheet(QStringLiteral("color: rgba(255,255,255,140);"));
    _button = new QPushButton(this);
    _button->setObjectName(QStringLiteral("selectVideoButton"));
    connect(_button, &QPushButton::clicked, this, [this] {
        if (_parts.alive() && _parts.fileIntake)
            startGuarded(_parts.fileIntake->pickAndOpen(FileKind::Video));
    });
    layout->addWidget(_icon, 0, Qt::AlignHCenter);
    layout->addWidget(_text, 0, Qt::AlignHCenter);
    layout->addWidget(_button, 0, Qt::AlignHCenter);
    sync();
}

void EmptyVideoState::sync()
{
    const bool loading = _parts.alive() && _parts.player->isLoading();
    // The icon slot holds a spinner while loading, else the video icon (painted).
    const auto spinners = _icon->findChildren<QWidget*>();
    if (loading && spinners.isEmpty())
        (new Spinner(_icon))->show();
    if (!loading)
        qDeleteAll(spinners);
    // What is being opened, and how far, is said once: in the busy dialog.
    _text->setText(loading ? QStringLiteral("Loading video...") : QStringLiteral("Pick Video to Sync"));
    _button->setText(loading ? QStringLiteral("Loading...") : QStringLiteral("Select Video"));
    _button->setEnabled(!loading);
    update();
}

void EmptyVideoState::paintEvent(QPaintEvent*)
{
    // While loading, the painted icon is skipped and the spinner child is shown in its place.
    if (_parts.alive() && _parts.player->isLoading())
        return;
    // A video-collection icon: two stacked frames with a play triangle.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The icon is painted by this widget at the slot's geometry (a direct child, so already in
    // this widget's coordinates): the rear frame is an outline shifted up and left by 4 px, and
    // the front one is filled.
    const QRectF r = QRectF(_icon->geometry()).adjusted(6, 10, -6, -6);
    p.setPen(QPen(QColor(255, 255, 255, 120), 2));
    p.drawRoundedRect(r.translated(-4, -4), 3, 3);
    p.setBrush(QColor(255, 255, 255, 120));
    p.drawRoundedRect(r, 3, 3);
    QPolygonF tri;
    const QPointF c = r.center();
    tri << c + QPointF(-5, -7) << c + QPointF(-5, 7) << c + QPointF(7, 0);
    p.setBrush(Qt::black);
    p.setPen(Qt::NoPen);
    p.drawPolygon(tri);
}

// ---------------------------------------------------------- loading overlay

VideoLoadingOverlay::VideoLoadingOverlay(const PreviewParts& parts, QWidget* parent) : QWidget(parent), _parts(parts)
{
    setObjectName(QStringLiteral("videoLoadingOverlay"));
    auto* layout = new QVBoxLayout(this);
    layout->setAlignment(Qt::AlignCenter);
    auto* column = new QWidget(this);
    column->setMaximumWidth(280);
    auto* inner = new QVBoxLayout(column);
    inner->setAlignment(Qt::AlignCenter);
    inner->addWidget(new Spinner(column), 0, Qt::AlignHCenter);
    _text = new QLabel(column);
    _text->setAlignment(Qt::AlignCenter);
    _text->setWordWrap(true);
    _text->setStyleSheet(QStringLiteral("color: white;"));
    inner->addWidget(_text);
    layout->addWidget(column, 0, Qt::AlignCenter);
    sync();
}

void VideoLoadingOverlay::sync()
{
    const bool loading = _parts.alive() && _parts.player->isLoading();
    // The overlay hides itself when nothing is loading, which also stops its spinner through
    // hideEvent.
    setVisible(loading);
    if (loading)
        _text->setText(QStringLiteral("Loading video..."));   // the busy dialog names the file
}

void VideoLoadingOverlay::paintEvent(QPaintEvent*)
{
    // Black at alpha 170 of 255 dims the picture below without hiding it.
    QPainter(this).fillRect(rect(), QColor(0, 0, 0, 170));
}

// --------------------------------------------------------------- stack area

VideoStackArea::VideoStackArea(const PreviewParts& parts, VideoPlayback& playback, bool fullscreen, QWidget* parent)
    : QWidget(parent), _parts(parts), _playback(&playback), _fullscreen(fullscreen)
{
    setObjectName(QStringLiteral("videoStackArea"));
    // Bottom to top: the picture, the overlays, the loading overlay, the button.
    _view = new VideoView(parts, playback, this);
    _subtitle = new SubtitleOverlayWidget(parts, this);
    _placement = std::make_unique<PlacementOverlays>(parts, this);
    _loading = new VideoLoadingOverlay(parts, this);
    // The full-screen page's own surface gets no full-screen button.
    if (!_fullscreen) {
        _fullscreenButton = new QToolButton(this);
        _fullscreenButton->setObjectName(QStringLiteral("fullscreenButton"));
        _fullscreenButton->setAutoRaise(true);
        _fullscreenButton->setToolTip(QStringLiteral("Full screen"));
        _fullscreenButton->setIcon(whiteIcon(QStyle::SP_TitleBarMaxButton, style()));
        _fullscreenButton->setFixedSize(32, 32);
        connect(_fullscreenButton, &QToolButton::clicked, this, [this] {
            if (_parts.alive() && _playback)
                startGuarded(_playback->toggleVideoExpanded());
        });
    }
}

VideoStackArea::~VideoStackArea() = default;

void VideoStackArea::buildVideoOverlays(const QRectF& rect)
{
    // Bottom to top: subtitle, watermark, logo. Each covers only its own box.
    _subtitle->setPaintedRect(rect);
    _placement->buildWatermarkOverlay(rect);
    _placement->buildLogoOverlay(rect);
}

void VideoStackArea::sync()
{
    VideoPlayer* player = readyPlayer(_parts);
    _view->setGeometry(rect());
    // With no ready player, the overlays get an empty rectangle.
    _painted = player ? paintedRectFor(QSizeF(size()), *player) : QRectF();
    buildVideoOverlays(_painted);
    _loading->setGeometry(rect());
    _loading->sync();
    _loading->raise();
    if (_fullscreenButton) {
        // The button keeps 10 px from the top and right edges, and is moved again on every sync,
        // i.e. on every resize.
        _fullscreenButton->move(width() - 10 - _fullscreenButton->width(), 10);
        _fullscreenButton->raise();
    }
    _view->update();
}

void VideoStackArea::resizeEvent(QResizeEvent*)
{
    // Every resize recomputes the painted rectangle and the overlay boxes.
    sync();
}

// ------------------------------------------------------------------ surface

VideoSurface::VideoSurface(const PreviewParts& parts, VideoPlayback& playback, bool fullscreen, QWidget* parent)
    : QWidget(parent), _parts(parts), _playback(&playback), _fullscreen(fullscreen)
{
    setObjectName(fullscreen ? QStringLiteral("fullscreenVideoSurface") : QStringLiteral("videoSurface"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    _empty = new EmptyVideoState(parts, this);
    _area = new VideoStackArea(parts, playback, fullscreen, this);
    _controls = new VideoControlBar(parts, playback, this);
    layout->addWidget(_empty, 1);
    layout->addWidget(_area, 1);
    layout->addWidget(_controls);
    sync();
}

bool VideoSurface::showsEmptyState() const
{
    return !readyPlayer(_parts);
}

void VideoSurface::watchPlayer()
{
    // Unlike readyPlayer, this takes the player before it is initialized, so the surface hears the
    // change that makes it ready.
    VideoPlayer* player = _parts.alive() && _parts.player->player() ? _parts.player->player() : nullptr;
    // The same player again keeps its connections, and none are added twice.
    if (_watched == player)
        return;
    if (_watched) {
        // Both connections go: the lambda on this surface and frameChanged on the view.
        disconnect(_watched, nullptr, this, nullptr);
        disconnect(_watched, nullptr, _area->view(), nullptr);
    }
    _watched = player;
    if (player) {
        // A new frame repaints the picture only. Other changes: a change of
        // readiness switches the surface's state, a new video size moves the
        // overlays, and the control bar follows at its own pace.
        connect(player, &VideoPlayer::frameChanged, _area->view(), &VideoView::showNewFrame);
        connect(player, &VideoPlayer::changed, this, [this] {
            const bool empty = showsEmptyState();
            // Comparing with the empty state's visibility detects a readiness flip; the full sync
            // then swaps the widgets.
            if (empty != _empty->isVisible()) {
                sync();
                return;
            }
            if (!empty) {
                VideoPlayer* ready = readyPlayer(_parts);
                // The area is re-synced only when the painted rectangle really changed (e.g. a new
                // video size), not on every position change.
                if (ready && paintedRectFor(QSizeF(_area->size()), *ready) != _area->paintedRect())
                    _area->sync();
                _controls->sync();
            }
        });
    }
}

void VideoSurface::sync()
{
    // The player is watched first, so a newly created player is connected before its state is
    // read.
    watchPlayer();
    const bool empty = showsEmptyState();
    _empty->setVisible(empty);
    _area->setVisible(!empty);
    _controls->setVisible(!empty);
    // In the empty state the area and the controls are not synced; they catch up when a player
    // becomes ready.
    if (empty) {
        _empty->sync();
        return;
    }
    _area->sync();
    _controls->sync();
}
