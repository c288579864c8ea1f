#pragma once
// The home screen's one video player: opening a file (with the busy dialog),
// following its position, play/pause from a tap, seeking, the full-screen
// page and the screen wake lock while a video plays. The shell makes one per
// window and hands it to the video band.

#include "preview/VideoArea.h"
#include "preview/core/CueTracker.h"
#include "preview/core/PreviewParts.h"

#include <QCoro/QCoroTask>

#include <QDialog>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <optional>


class VideoPlayback : public QObject {
    Q_OBJECT
public:
    explicit VideoPlayback(const PreviewParts& parts, QObject* parent = nullptr);

    const PreviewParts& parts() const { return _parts; }

    // The window the busy dialog and the full-screen page belong to.
    void setHostWidget(QWidget* widget);
    QWidget* hostWidget() const { return _host; }

    // Opens a file given by path (a dropped file); same steps after the pick.
    QCoro::Task<void> openVideoFile(QString path);

    // Attaches the position listener to the current player.
    void setupVideoListener();
    // Tap on the picture: deselects the subtitle box, else plays or pauses.
    void handleVideoSurfaceTap();
    // Play/pause button and Space: no waiting for the player.
    void togglePlayPause();
    // Moves the playback position by `delta`, kept within the video.
    void seekBy(std::chrono::microseconds delta);

    // Opens the full-screen page; completes when it has closed.
    QCoro::Task<void> toggleVideoExpanded();
    // The open full-screen page, or nullptr.
    FullscreenVideoPage* fullscreenPage() const { return _fullscreenPage; }
    // Closes the full-screen page (Escape).
    void closeFullscreen();

    // The modal "Loading video" dialog of the open in progress, or nullptr.
    QDialog* busyDialog() const { return _busyDialog; }

    // Text of the loading message for a file of `sizeBytes` bytes.
    static QString openingMessage(const QString& fileName, qint64 sizeBytes);
    // Wait between the busy dialog's frame and the start of the heavy work.
    static constexpr int busyDialogSettleMs = 80;
    // Arrow-key seek step.
    static constexpr std::chrono::seconds seekStep{5};

signals:
    // The full-screen page has closed, however it was closed.
    void fullscreenClosed();

private:
    friend class FullscreenVideoPage;
    QCoro::Task<void> openPicked(QString path, QString name);
    void showBusyDialog(const QString& message);
    void closeBusyDialog();
    void updateWakeLock();
    // The selection follows the play head (see CueTracker); nothing when the parts are gone.
    void followPlayhead();

    PreviewParts _parts;
    std::optional<CueTracker> _tracker;
    QPointer<QWidget> _host;
    QPointer<QDialog> _busyDialog;
    QPointer<FullscreenVideoPage> _fullscreenPage;
    QPointer<VideoPlayer> _listened;
    bool _wakeLockHeld = false;
};
