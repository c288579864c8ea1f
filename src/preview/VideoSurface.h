#pragma once
// The player view with its overlays and control bar (the video surface), in
// the video band and in the full-screen page alike.

#include "preview/core/PreviewParts.h"

#include <QElapsedTimer>
#include <QIcon>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <optional>

class QLabel;
class QToolButton;
class QPushButton;
class SubtitleOverlayWidget;
class PlacementOverlays;
class VideoPlayback;
class VideoSurface;

// The picture: black, the current frame centred at the video's aspect ratio.
// A click that no overlay takes is a tap on the video.
class VideoView : public QWidget {
    Q_OBJECT
public:
    VideoView(const PreviewParts& parts, VideoPlayback& playback, QWidget* parent);
    // Where the frame is drawn, in this widget's coordinates.
    QRectF frameRect() const;
    // The same in whole pixels: where the picture is copied to.
    QRect pictureRect() const;
    // Repaints the picture only; the player has a new frame.
    void showNewFrame();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    PreviewParts _parts;
    QPointer<VideoPlayback> _playback;
    bool _pressed = false;
    qint64 _shownKey = 0;
};

// Played part, buffered ranges and track; click or drag to seek.
class VideoProgressBar : public QWidget {
    Q_OBJECT
public:
    VideoProgressBar(const PreviewParts& parts, QWidget* parent);
    QSize sizeHint() const override { return {200, 16}; }
    // Position (µs) for a pointer at x.
    qint64 positionForX(double x) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void seekToX(double x);

    PreviewParts _parts;
    bool _pressed = false;
    bool _dragging = false;
    bool _resumeAfterDrag = false;
    double _pressX = 0;
};

// Play/pause, progress and position. The button follows the player at once;
// the position text and the progress bar at most once per refresh interval.
class VideoControlBar : public QWidget {
    Q_OBJECT
public:
    VideoControlBar(const PreviewParts& parts, VideoPlayback& playback, QWidget* parent);
    void sync();
    QToolButton* playButton() const { return _play; }
    VideoProgressBar* progressBar() const { return _progress; }
    QLabel* positionLabel() const { return _label; }
    static constexpr int barHeight = 40;
    static constexpr qint64 refreshIntervalMs = 100;

private:
    void refreshPosition();

    PreviewParts _parts;
    QPointer<VideoPlayback> _playback;
    QToolButton* _play;
    VideoProgressBar* _progress;
    QLabel* _label;
    QIcon _playIcon;
    QIcon _pauseIcon;
    std::optional<bool> _shownPlaying;
    QTimer _refresh;
    QElapsedTimer _lastRefresh;
};

// No video yet (or one is opening): icon, hint text and the pick button.
class EmptyVideoState : public QWidget {
    Q_OBJECT
public:
    EmptyVideoState(const PreviewParts& parts, QWidget* parent);
    void sync();
    QPushButton* button() const { return _button; }
    QLabel* text() const { return _text; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PreviewParts _parts;
    QWidget* _icon;
    QLabel* _text;
    QPushButton* _button;
};

// Dims the picture while a video opens.
class VideoLoadingOverlay : public QWidget {
    Q_OBJECT
public:
    VideoLoadingOverlay(const PreviewParts& parts, QWidget* parent);
    void sync();
    QLabel* text() const { return _text; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PreviewParts _parts;
    QLabel* _text;
};

// The measured area: player view at the bottom, then the overlays, the
// loading overlay and, in the band, the full-screen button.
class VideoStackArea : public QWidget {
    Q_OBJECT
public:
    VideoStackArea(const PreviewParts& parts, VideoPlayback& playback, bool fullscreen, QWidget* parent);
    ~VideoStackArea() override;
    void sync();
    QRectF paintedRect() const { return _painted; }
    VideoView* view() const { return _view; }
    SubtitleOverlayWidget* subtitleOverlay() const { return _subtitle; }
    PlacementOverlays* placementOverlays() const { return _placement.get(); }
    VideoLoadingOverlay* loadingOverlay() const { return _loading; }
    QToolButton* fullscreenButton() const { return _fullscreenButton; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildVideoOverlays(const QRectF& rect);

    PreviewParts _parts;
    QPointer<VideoPlayback> _playback;
    bool _fullscreen;
    QRectF _painted;
    VideoView* _view;
    SubtitleOverlayWidget* _subtitle;
    std::unique_ptr<PlacementOverlays> _placement;
    VideoLoadingOverlay* _loading;
    QToolButton* _fullscreenButton = nullptr;
};

class VideoSurface : public QWidget {
    Q_OBJECT
public:
    // `fullscreen` is true only inside the full-screen page.
    VideoSurface(const PreviewParts& parts, VideoPlayback& playback, bool fullscreen, QWidget* parent);
    // Re-reads the state (empty state or picture with controls).
    void sync();
    bool showsEmptyState() const;
    EmptyVideoState* emptyState() const { return _empty; }
    VideoStackArea* area() const { return _area; }
    VideoControlBar* controlBar() const { return _controls; }

private:
    void watchPlayer();

    PreviewParts _parts;
    QPointer<VideoPlayback> _playback;
    bool _fullscreen;
    EmptyVideoState* _empty;
    VideoStackArea* _area;
    VideoControlBar* _controls;
    QPointer<VideoPlayer> _watched;
};
