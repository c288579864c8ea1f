/*
 * Hosts the video surface in the home-screen band and builds the full-screen video page. VideoArea
 * keeps one VideoSurface keyed by the video path: it deletes it while the player is minimised,
 * builds a new one when the key changes, and otherwise forwards sync to it. Once shown it filters
 * its top-level window and the whole application, turning Space, Left, Right and Escape in that
 * window into playback commands. FullscreenVideoPage covers the window, making the window full
 * screen if it was not, stacks surface, edit panel and exit button, and rebuilds whenever the
 * picture changes. On close it restores the window and emits fullscreenClosed, which ends the
 * await in VideoPlayback::toggleVideoExpanded.
 */
#include "preview/VideoArea.h"

#include "preview/FullscreenEditControls.h"
#include "preview/VideoPlayback.h"
#include "preview/VideoSurface.h"
#include "preview/core/VideoGeometry.h"

#include <QApplication>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTextEdit>
#include <QAbstractSlider>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Keys typed into a text entry, or pressed on a focused slider, belong to it,
// not to the player.
bool textEntryHasFocus()
{
    // With no focused widget the keys belong to the player.
    QWidget* focus = QApplication::focusWidget();
    if (!focus)
        return false;
    // Line edits, spin boxes and sliders all use the arrow keys or Space themselves.
    if (qobject_cast<QLineEdit*>(focus) || qobject_cast<QAbstractSpinBox*>(focus)
        || qobject_cast<QAbstractSlider*>(focus))
        return true;
    // A read-only text view takes no typing, so the player keys still work over it.
    if (auto* edit = qobject_cast<QTextEdit*>(focus))
        return !edit->isReadOnly();
    if (auto* edit = qobject_cast<QPlainTextEdit*>(focus))
        return !edit->isReadOnly();
    // Only an editable combo box has a text entry.
    if (auto* combo = qobject_cast<QComboBox*>(focus))
        return combo->isEditable();
    // Any other scroll area that accepts input-method text counts as a text entry.
    return focus->testAttribute(Qt::WA_InputMethodEnabled) && focus->inherits("QAbstractScrollArea");
}

} // namespace

// ------------------------------------------------------------------- band

VideoArea::VideoArea(const PreviewParts& parts, VideoPlayback& playback, QWidget* parent)
    : QWidget(parent), _parts(parts), _playback(&playback)
{
    setObjectName(QStringLiteral("videoArea"));
    // The picture takes the height its column has; the splitter above it says how much.
    setMinimumHeight(120);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The picture, its empty and loading states and everything drawn over it.
    parts.onPictureChanged(this, [this] { sync(); });
    // Builds the surface at once when a video is already open.
    sync();
}

VideoArea::~VideoArea()
{
    // The application-wide filter from attachToWindow would otherwise stay installed after this
    // widget is gone.
    qApp->removeEventFilter(this);
    if (_window)
        _window->removeEventFilter(this);
}

QString VideoArea::keyFor(const PlayerSession& player)
{
    // For example "video-area-/videos/clip.mp4"; opening another file changes the key and so
    // rebuilds the surface.
    return QStringLiteral("video-area-") + player.videoPath().value_or(QStringLiteral("none"));
}

bool VideoArea::isVideoFile(const QString& path)
{
    static const QStringList extensions = {QStringLiteral("mp4"), QStringLiteral("mov"), QStringLiteral("m4v"),
                                           QStringLiteral("mkv"), QStringLiteral("avi"), QStringLiteral("webm"),
                                           QStringLiteral("3gp"), QStringLiteral("mpg"), QStringLiteral("mpeg"),
                                           QStringLiteral("ts"),  QStringLiteral("wmv"), QStringLiteral("flv")};
    // Only the last suffix is checked, case-insensitively: "clip.MP4" is accepted, "clip.mp4.part"
    // is not.
    return extensions.contains(QFileInfo(path).suffix().toLower());
}

void VideoArea::sync()
{
    if (!_parts.alive() || !_playback)
        return;
    const QString key = keyFor(*_parts.player);
    // While minimised there is no surface; the key is still recorded.
    if (_parts.player->isMinimized()) {
        delete _surface;
        _key = key;
        return;
    }
    // A missing surface or a different video builds a new surface, which is added to the layout so
    // it fills the band.
    if (!_surface || key != _key) {
        delete _surface;
        _key = key;
        _surface = new VideoSurface(_parts, *_playback, false, this);
        layout()->addWidget(_surface);
        _surface->show();
        return;
    }
    _surface->sync();
}

void VideoArea::paintEvent(QPaintEvent*)
{
    // Black shows around the picture and while no surface exists.
    QPainter(this).fillRect(rect(), Qt::black);
}

void VideoArea::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The top-level window is only known once the widget sits in it, so attaching waits for the
    // first show.
    attachToWindow();
    sync();
}

void VideoArea::attachToWindow()
{
    QWidget* window = this->window();
    // A widget that is its own window has no parent window to attach to yet.
    if (_window == window || window == this)
        return;
    if (_window)
        _window->removeEventFilter(this);
    _window = window;
    window->installEventFilter(this);
    // Key events go to the focused child, not to the window, so an application filter is needed;
    // eventFilter keeps only events for widgets in this window.
    qApp->installEventFilter(this);
    if (_parts.alive() && _playback)
        _playback->setHostWidget(window);
}

bool VideoArea::handleKey(QKeyEvent* event)
{
    // Keys with Control, Alt or Meta are left for shortcuts and are not consumed.
    if (!_parts.alive() || !_playback || textEntryHasFocus()
        || event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    VideoPlayback& playback = *_playback;
    switch (event->key()) {
    case Qt::Key_Space:
        // Before the player is initialised Space is not consumed and reaches the focused widget.
        if (!_parts.player->player() || !_parts.player->player()->isInitialized())
            return false;
        playback.togglePlayPause();
        return true;
    case Qt::Key_Left:
        playback.seekBy(-std::chrono::duration_cast<std::chrono::microseconds>(VideoPlayback::seekStep));
        // Consumed whenever a player exists, even if seekBy did nothing because the player is not
        // yet initialised.
        return _parts.player->player() != nullptr;
    case Qt::Key_Right:
        playback.seekBy(std::chrono::duration_cast<std::chrono::microseconds>(VideoPlayback::seekStep));
        return _parts.player->player() != nullptr;
    case Qt::Key_Escape:
        // Escape is consumed only while the full-screen page is open.
        if (playback.fullscreenPage()) {
            playback.closeFullscreen();
            return true;
        }
        return false;
    default:
        return false;
    }
}

bool VideoArea::eventFilter(QObject* watched, QEvent* event)
{
    // Player keys work wherever the focus is in this window (the full-screen
    // page included), except in a text entry.
    if (event->type() == QEvent::KeyPress && _window && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == _window) {
        // A consumed key stops here; any other event goes on to the usual handling.
        if (handleKey(static_cast<QKeyEvent*>(event)))
            return true;
        return QWidget::eventFilter(watched, event);
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------- full-screen page

FullscreenVideoPage::FullscreenVideoPage(const PreviewParts& parts, VideoPlayback& playback, QWidget* window)
    : QWidget(window), _parts(parts), _playback(&playback), _window(window)
{
    setObjectName(QStringLiteral("fullscreenVideoPage"));
    // Closing deletes the page, and the destructor's finish() then restores the window.
    setAttribute(Qt::WA_DeleteOnClose);
    // It paints every pixel black first; marked opaque, the band beneath it
    // is not repainted for every frame while the page covers it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // With no host window the page becomes a top-level window of its own.
    if (!window)
        setWindowFlag(Qt::Window);
    // open() gives the page focus, so Escape reaches keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
    _surface = new VideoSurface(parts, playback, true, this);
    // Above the surface the edit panel, then the exit button on top.
    _editControls = FullscreenEditControls::buildFullscreenEditControls(parts, this);
    _exit = new QToolButton(this);
    _exit->setObjectName(QStringLiteral("exitFullscreenButton"));
    _exit->setToolTip(QStringLiteral("Exit full screen"));
    _exit->setAutoRaise(true);
    _exit->setFixedSize(36, 36);
    // Source-in keeps the icon's alpha and replaces its colour with white, so it shows on the
    // black page.
    QPixmap pm = style()->standardIcon(QStyle::SP_TitleBarNormalButton).pixmap(24, 24);
    {
        QPainter p(&pm);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(pm.rect(), Qt::white);
    }
    _exit->setIcon(QIcon(pm));
    _exit->setIconSize(QSize(24, 24));
    connect(_exit, &QToolButton::clicked, this, &FullscreenVideoPage::exit);
    parts.onPictureChanged(this, [this] { rebuild(); });
    // Window resizes re-place the page and its children.
    if (window)
        window->installEventFilter(this);
}

FullscreenVideoPage::~FullscreenVideoPage()
{
    finish();
}

void FullscreenVideoPage::open()
{
    if (_window) {
        // Remembered so finish() only undoes the full-screen change that open() made.
        _windowWasFullScreen = _window->isFullScreen();
        if (!_windowWasFullScreen)
            _window->showFullScreen();
    }
    place();
    rebuild();
    show();
    raise();
    setFocus();
}

void FullscreenVideoPage::place()
{
    if (_window)
        setGeometry(_window->rect());
    else if (!isVisible())
        resize(960, 540);
    const QRect area = rect();
    _surface->setGeometry(area);
    if (_editControls) {
        _editControls->placeInPage();
        _editControls->raise();
    }
    // The button sits 8 px from the top and right: on a 1920 px page, right() is 1919, so x = 1919
    // − 8 − 36 + 1 = 1876 and the button spans 1876 to 1911.
    _exit->move(area.right() - 8 - _exit->width() + 1, 8);
    _exit->raise();
}

void FullscreenVideoPage::rebuild()
{
    if (_finished || !_parts.alive())
        return;
    // Counted so buildCount() reports how often the page was rebuilt.
    ++_builds;
    _surface->sync();
    if (_editControls)
        _editControls->sync();
    update();
}

void FullscreenVideoPage::exit()
{
    close();
}

void FullscreenVideoPage::finish()
{
    // Runs once, whether reached from close or destruction.
    if (_finished)
        return;
    _finished = true;
    if (_window) {
        _window->removeEventFilter(this);
        // The window leaves full screen only if it was not full screen before open().
        if (!_windowWasFullScreen && _window->isFullScreen())
            _window->showNormal();
    }
    // Ends the await in toggleVideoExpanded, which lets a new page be opened.
    if (_parts.alive() && _playback)
        emit _playback->fullscreenClosed();
}

bool FullscreenVideoPage::eventFilter(QObject* watched, QEvent* event)
{
    // The page tracks the window's size; the event still goes on to the window.
    if (watched == _window && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}

void FullscreenVideoPage::keyPressEvent(QKeyEvent* event)
{
    // Escape closes the page even when no player key handler took it first.
    if (event->key() == Qt::Key_Escape) {
        exit();
        return;
    }
    QWidget::keyPressEvent(event);
}

void FullscreenVideoPage::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), Qt::black);
}
