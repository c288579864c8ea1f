#include "platform/QtVideoPlayer.h"

#include "platform/core/FrameRateLog.h"

#include <QCoro/QCoroSignal>
#include <QMediaMetaData>
#include <QMediaTimeRange>
#include <QUrl>

#include <algorithm>
#include <stdexcept>
#include <utility>

QtVideoPlayer::QtVideoPlayer(const QString& path, QObject* parent) : VideoPlayer(parent), _path(path)
{
    FrameRateLog::start();
    _seekSpacing.setSingleShot(true);
    _seekSpacing.setInterval(seekSpacingMs);
    connect(&_seekSpacing, &QTimer::timeout, this, &QtVideoPlayer::applyPendingSeek);
    _player.setVideoSink(&_sink);
    _player.setAudioOutput(&_audio);
    // Direct: a frame goes to the scaler from the thread that delivers it,
    // without a trip through the GUI thread's event queue.
    connect(&_sink, &QVideoSink::videoFrameChanged, this, &QtVideoPlayer::onFrame, Qt::DirectConnection);
    connect(&_scaler, &VideoFrameScaler::pictureReady, this, [this] {
        if (!_disposed)
            emit frameChanged();
    });
    connect(&_player, &QMediaPlayer::positionChanged, this, &VideoPlayer::changed);
    connect(&_player, &QMediaPlayer::durationChanged, this, &VideoPlayer::changed);
    connect(&_player, &QMediaPlayer::bufferProgressChanged, this, &VideoPlayer::changed);
    connect(&_player, &QMediaPlayer::playbackStateChanged, this, [this](QMediaPlayer::PlaybackState state) {
        _playing = state == QMediaPlayer::PlayingState;
        emit changed();
    });
    connect(&_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::EndOfMedia)
            _soughtSinceEnd = false;
        if (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia ||
            status == QMediaPlayer::InvalidMedia)
            wake();
        emit changed();
    });
    connect(&_player, &QMediaPlayer::errorOccurred, this, [this] {
        wake();
        emit changed();
    });
}

QtVideoPlayer::~QtVideoPlayer()
{
    if (!_disposed)
        dispose();
}

QCoro::Task<void> QtVideoPlayer::initialize()
{
    if (_disposed)
        throw std::runtime_error("the player was disposed");
    _player.setSource(QUrl::fromLocalFile(_path));
    const auto loaded = [this] {
        const auto s = _player.mediaStatus();
        return s == QMediaPlayer::LoadedMedia || s == QMediaPlayer::BufferedMedia ||
               s == QMediaPlayer::BufferingMedia || s == QMediaPlayer::EndOfMedia;
    };
    while (!loaded()) {
        if (_disposed)
            throw std::runtime_error("the player was disposed");
        if (_player.error() != QMediaPlayer::NoError)
            throw std::runtime_error(_player.errorString().toStdString());
        if (_player.mediaStatus() == QMediaPlayer::InvalidMedia || _player.mediaStatus() == QMediaPlayer::NoMedia)
            throw std::runtime_error("the file cannot be played");
        _waiting = true;
        const auto woke = co_await qCoro(this, &QtVideoPlayer::settled, std::chrono::milliseconds(initializeTimeoutMs));
        if (!woke)
            throw std::runtime_error("the video did not load in time");
    }
    if (_disposed)
        throw std::runtime_error("the player was disposed");
    _initialized = true;
    emit changed();
}

void QtVideoPlayer::play()
{
    if (_disposed)
        return;
    // A player that has reached its end starts again from the beginning,
    // unless the play head was moved since (a cue picked after the end).
    applyPendingSeek();
    if (_player.mediaStatus() == QMediaPlayer::EndOfMedia)
        _player.setPosition(_soughtSinceEnd ? _lastSeekMs : 0);
    _soughtSinceEnd = false;
    _player.play();
}

void QtVideoPlayer::pause()
{
    if (!_disposed)
        _player.pause();
}

void QtVideoPlayer::seekTo(qint64 positionUs)
{
    if (_disposed)
        return;
    _pendingSeekMs = std::max<qint64>(0, positionUs / 1000);
    _soughtSinceEnd = true;
    if (_seekSpacing.isActive()) {
        emit changed();   // the play head shows where it is going at once
        return;
    }
    applyPendingSeek();
}

void QtVideoPlayer::applyPendingSeek()
{
    if (_disposed || _pendingSeekMs < 0)
        return;
    _lastSeekMs = std::exchange(_pendingSeekMs, -1);
    _player.setPosition(_lastSeekMs);
    _seekSpacing.start();
}

qint64 QtVideoPlayer::positionUs() const
{
    return (_pendingSeekMs >= 0 ? _pendingSeekMs : _player.position()) * 1000;
}

qint64 QtVideoPlayer::durationUs() const
{
    return _player.duration() * 1000;
}

QSize QtVideoPlayer::pixelSize() const
{
    if (_frameSize.isValid() && !_frameSize.isEmpty())
        return _frameSize;
    const QVariant resolution = _player.metaData().value(QMediaMetaData::Resolution);
    return resolution.isValid() ? resolution.toSize() : QSize();
}

double QtVideoPlayer::aspectRatio() const
{
    const QSize size = pixelSize();
    if (size.width() > 0 && size.height() > 0)
        return double(size.width()) / size.height();
    return 1.0;
}

bool QtVideoPlayer::isPlaying() const
{
    return !_disposed && _playing;
}

QList<QPair<qint64, qint64>> QtVideoPlayer::bufferedRanges() const
{
    QList<QPair<qint64, qint64>> ranges;
    for (const auto& interval : _player.bufferedTimeRange().intervals())
        ranges.append({interval.start() * 1000, interval.end() * 1000});
    if (ranges.isEmpty() && _initialized && _player.duration() > 0) {
        // A local file reports no ranges; what it has read is its progress.
        const qint64 end = qint64(double(_player.bufferProgress()) * double(_player.duration())) * 1000;
        if (end > 0)
            ranges.append({0, end});
    }
    return ranges;
}

QImage QtVideoPlayer::currentFrame() const
{
    return _scaler.picture();
}

void QtVideoPlayer::setFrameSize(QSize size)
{
    _scaler.setTargetSize(size);
}

QSize QtVideoPlayer::frameSize() const
{
    return _scaler.targetSize();
}

void QtVideoPlayer::onFrame(const QVideoFrame& frame)
{
    if (_disposed || !frame.isValid())
        return;
    FrameRateLog::frameReceived();
    _scaler.submit(frame);
    const QSize size = frame.size();
    const bool wider = _frameWidth.exchange(size.width()) != size.width();
    const bool taller = _frameHeight.exchange(size.height()) != size.height();
    if (wider || taller)
        QMetaObject::invokeMethod(this, [this, size] { onFrameSize(size); }, Qt::AutoConnection);
}

void QtVideoPlayer::onFrameSize(QSize size)
{
    if (_disposed || size == _frameSize)
        return;
    _frameSize = size;
    emit changed();
}

void QtVideoPlayer::dispose()
{
    if (_disposed)
        return;
    _disposed = true;
    _seekSpacing.stop();
    _pendingSeekMs = -1;
    _initialized = false;
    _playing = false;
    _sink.disconnect(this);
    _player.stop();
    _player.setSource(QUrl());
    _scaler.clear();
    wake();
    emit changed();
}

void QtVideoPlayer::wake()
{
    // One wake-up per wait: a second queued emission would reach an awaiter
    // that is already gone.
    if (!_waiting)
        return;
    _waiting = false;
    emit settled();
}

std::unique_ptr<VideoPlayer> QtVideoPlayerFactory::create(const QString& path)
{
    return std::make_unique<QtVideoPlayer>(path);
}
