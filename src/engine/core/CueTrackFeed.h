#pragma once
// Makes a cue track's frames on a thread of its own and writes them into a
// pipe whose other end is ffmpeg's standard input, while ffmpeg encodes.
// The pipe holds a few frames at a time, so the track never has to exist
// whole, in memory or on disk. When ffmpeg ends, however it ends, its end
// of the pipe closes and the thread stops at its next write.

#include "engine/core/CueImageTrack.h"

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class CueTrackFeed {
public:
    // `cancelled` stops the making of frames; it must outlive the feed.
    CueTrackFeed(CueImageTrack track, const std::atomic<bool>* cancelled);
    // Waits for the thread, which ends once the reader is gone.
    ~CueTrackFeed();
    CueTrackFeed(const CueTrackFeed&) = delete;
    CueTrackFeed& operator=(const CueTrackFeed&) = delete;

    // The pipe's read end for the child, handed over once (-1 if the pipe
    // could not be made; start() then fails).
    int takeReadEnd();
    // `onFailure` is called on the thread that made the feed, from its event
    // loop, when the track cannot be made (not when its reader stops taking
    // it); never once the feed is gone.
    void start(std::function<void()> onFailure = {});
    // Waits for the thread without holding up the event loop. The reason
    // the track could not be made in words, or empty when it was made, or
    // when only its reader stopped taking it.
    QCoro::Task<QString> finish();

private:
    void run();

    CueImageTrack _track;
    const std::atomic<bool>* _cancelled;
    int _readEnd = -1;
    int _writeEnd = -1;
    std::thread _thread;
    std::atomic<bool> _done{false};
    QString _error;
    std::function<void()> _onFailure;
    // Lives in the making thread and outlives the feed's thread, so a
    // failure is handed over through it and is dropped with it.
    std::unique_ptr<QObject> _context;
};
