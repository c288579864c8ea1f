#pragma once
// The video player service: Qt Multimedia (GStreamer on Linux) playing a local
// file, its frames delivered to a QVideoSink and handed, as they come, to a
// VideoFrameScaler that makes the picture at the size it is drawn; its sound
// goes to the default audio output.

#include "platform/VideoFrameScaler.h"
#include "platform/core/Services.h"

#include <QAudioOutput>
#include <QImage>
#include <QMediaPlayer>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoSink>

#include <atomic>

class QtVideoPlayer : public VideoPlayer {
    Q_OBJECT
public:
    explicit QtVideoPlayer(const QString& path, QObject* parent = nullptr);
    ~QtVideoPlayer() override;

    // How long initialize() waits for the file to load before giving up.
    static constexpr int initializeTimeoutMs = 60000;
    // Seeks closer together than this (a held key, quick presses) go to the
    // pipeline as one, to the last position asked for: each would otherwise
    // flush and decode in turn, and the picture would trail the play head.
    static constexpr int seekSpacingMs = 80;

    QString path() const override { return _path; }
    QCoro::Task<void> initialize() override;
    void play() override;
    void pause() override;
    void seekTo(qint64 positionUs) override;
    qint64 positionUs() const override;
    qint64 durationUs() const override;
    QSize pixelSize() const override;
    double aspectRatio() const override;
    bool isPlaying() const override;
    bool isInitialized() const override { return _initialized && !_disposed; }
    QList<QPair<qint64, qint64>> bufferedRanges() const override;
    QImage currentFrame() const override;
    void setFrameSize(QSize size) override;
    QSize frameSize() const override;
    void dispose() override;

signals:
    // Loading finished, failed, or the player was disposed.
    void settled();

private:
    // Runs on whichever thread the sink delivers on.
    void onFrame(const QVideoFrame& frame);
    void onFrameSize(QSize size);
    void wake();
    void applyPendingSeek();

    QString _path;
    // Declared first so it outlives the sink that feeds it.
    VideoFrameScaler _scaler;
    QMediaPlayer _player;
    QVideoSink _sink;
    QAudioOutput _audio;
    QSize _frameSize;
    std::atomic<int> _frameWidth{0};
    std::atomic<int> _frameHeight{0};
    std::atomic<bool> _disposed{false};
    bool _initialized = false;
    bool _playing = false;
    bool _waiting = false;
    bool _soughtSinceEnd = false;  // a seek after the end: play from there, not from 0
    qint64 _pendingSeekMs = -1;    // asked for, not yet handed to the pipeline
    qint64 _lastSeekMs = 0;        // the last position handed to it
    QTimer _seekSpacing;
};

class QtVideoPlayerFactory : public VideoPlayerFactory {
public:
    std::unique_ptr<VideoPlayer> create(const QString& path) override;
};
