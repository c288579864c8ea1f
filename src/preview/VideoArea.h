#pragma once
// The video band of the home screen and the full-screen video page.

#include "preview/VideoSurface.h"
#include "preview/core/PreviewParts.h"

#include <QPointer>
#include <QWidget>

#include <QToolButton>

class FullscreenEditControls;
class VideoPlayback;

// The band: a black box that takes the height its column gives it. Its surface
// is built afresh whenever another video is opened (the band's key changes).
class VideoArea : public QWidget {
    Q_OBJECT
public:
    VideoArea(const PreviewParts& parts, VideoPlayback& playback, QWidget* parent = nullptr);
    ~VideoArea() override;

    // "video-area-" + the video's path, or "video-area-none".
    QString key() const { return _key; }
    // The current surface (nullptr while the video is minimised).
    VideoSurface* surface() const { return _surface; }
    void sync();

    // Video files accepted from a drop.
    static bool isVideoFile(const QString& path);

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static QString keyFor(const PlayerSession& player);
    void attachToWindow();
    bool handleKey(QKeyEvent* event);

    PreviewParts _parts;
    QPointer<VideoPlayback> _playback;
    QString _key;
    QPointer<VideoSurface> _surface;
    QPointer<QWidget> _window;
};

// A page over the whole window: the full-screen surface, the edit panel and
// the exit button. Rebuilt whenever what the picture shows changes.
class FullscreenVideoPage : public QWidget {
    Q_OBJECT
public:
    FullscreenVideoPage(const PreviewParts& parts, VideoPlayback& playback, QWidget* window);
    ~FullscreenVideoPage() override;

    void open();
    // Closes the page.
    void exit();
    // Rebuilds the page from the state.
    void rebuild();
    int buildCount() const { return _builds; }
    VideoSurface* surface() const { return _surface; }
    FullscreenEditControls* editControls() const { return _editControls; }
    QToolButton* exitButton() const { return _exit; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void place();
    void finish();

    PreviewParts _parts;
    QPointer<VideoPlayback> _playback;
    QPointer<QWidget> _window;
    VideoSurface* _surface;
    FullscreenEditControls* _editControls = nullptr;
    QToolButton* _exit;
    int _builds = 0;
    bool _finished = false;
    bool _windowWasFullScreen = false;
};
