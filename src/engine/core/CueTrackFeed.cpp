#include "engine/core/CueTrackFeed.h"

#include <QCoro/QCoroTimer>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

CueTrackFeed::CueTrackFeed(CueImageTrack track, const std::atomic<bool>* cancelled)
    : _track(std::move(track)), _cancelled(cancelled), _context(std::make_unique<QObject>())
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) == 0) {
        _readEnd = ends[0];
        _writeEnd = ends[1];
        // A larger pipe: fewer hand-overs between the two processes per frame.
        ::fcntl(_writeEnd, F_SETPIPE_SZ, 1 << 20);
    }
}

CueTrackFeed::~CueTrackFeed()
{
    if (_readEnd >= 0)
        ::close(_readEnd);
    if (_thread.joinable())
        _thread.join();
    if (_writeEnd >= 0)
        ::close(_writeEnd);
}

int CueTrackFeed::takeReadEnd()
{
    const int fd = _readEnd;
    _readEnd = -1;
    return fd;
}

void CueTrackFeed::start(std::function<void()> onFailure)
{
    _onFailure = std::move(onFailure);
    if (_writeEnd < 0) {
        _error = QStringLiteral("no pipe could be made for the subtitle pictures");
        _done = true;
        return;
    }
    _thread = std::thread([this] { run(); });
}

void CueTrackFeed::run()
{
    // A write to a pipe nobody reads any more fails with EPIPE instead of
    // ending the application.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    const int fd = _writeEnd;
    const auto sink = [fd](const char* data, qsizetype size) {
        while (size > 0) {
            const ssize_t n = ::write(fd, data, size_t(size));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            data += n;
            size -= n;
        }
        return true;
    };
    try {
        CueImageTrackBuilder::write(_track, sink, _cancelled);
    } catch (const std::exception& e) {
        if (!(_cancelled && _cancelled->load())) {
            _error = QString::fromUtf8(e.what());
            if (_onFailure)
                QMetaObject::invokeMethod(_context.get(), _onFailure, Qt::QueuedConnection);
        }
    }
    // The end of the stream: ffmpeg repeats the last (blank) frame from here.
    ::close(fd);
    _writeEnd = -1;
    _done = true;
}

QCoro::Task<QString> CueTrackFeed::finish()
{
    while (!_done.load())
        co_await QCoro::sleepFor(std::chrono::milliseconds(10));
    if (_thread.joinable())
        _thread.join();
    co_return _error;
}
