#pragma once
// Turns decoded video frames into pictures of the size they are drawn at, on a
// thread of its own: each frame is mapped, converted to RGB and scaled once,
// by libswscale, so the GUI thread only draws a ready image. When frames come
// faster than they are converted, the one waiting is replaced by the newer.

#include <QImage>
#include <QObject>
#include <QSize>
#include <QVideoFrame>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

class VideoFrameScaler : public QObject {
    Q_OBJECT
public:
    explicit VideoFrameScaler(QObject* parent = nullptr);
    ~VideoFrameScaler() override;

    // Queues a frame (any thread).
    void submit(const QVideoFrame& frame);
    // The size pictures are made at, in device pixels; empty: the frame's own.
    // A change converts the last frame again, so a paused picture follows.
    void setTargetSize(QSize size);
    QSize targetSize() const;
    // The newest converted picture (null before the first).
    QImage picture() const;
    // Drops the frames and the picture; the thread keeps running.
    void clear();

signals:
    // A new picture() is ready; delivered on this object's thread.
    void pictureReady();

private:
    void run();

    mutable std::mutex _mutex;
    std::condition_variable _wake;
    QVideoFrame _pending;
    QVideoFrame _last;
    QSize _target;
    QImage _picture;
    quint64 _serial = 0;         // of the newest frame submitted
    quint64 _pendingSerial = 0;
    quint64 _pictureSerial = 0;  // of the frame the picture came from
    quint64 _clearedSerial = 0;  // frames up to this one were dropped
    bool _hasPending = false;
    bool _notifyQueued = false;
    bool _stop = false;
    std::thread _thread;
};
