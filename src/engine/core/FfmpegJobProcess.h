#pragma once
// One ffmpeg or ffprobe run of an export job: a child process that can be
// cancelled, is stopped when it makes no progress for a while, and dies with
// the application (the kernel sends it SIGKILL when its parent goes away).

#include "platform/core/Services.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>

class QProcess;

enum class JobProcessEnd {
    finished,      // exited by itself; see exitCode
    crashed,       // ended by a signal it was not sent by us
    cancelled,     // cancel() was called
    stalled,       // no progress within the time-out
    notStarted,    // the program could not be started
};

struct JobProcessResult {
    JobProcessEnd end = JobProcessEnd::notStarted;
    int exitCode = -1;
    QByteArray standardOutput;  // ffprobe's JSON; empty for ffmpeg (read as progress)
    QString log;                // standard error, lines joined with "\n"
};

class FfmpegJobProcess : public QObject {
    Q_OBJECT
public:
    // `program` is "ffmpeg" or "ffprobe", found on PATH. Throws
    // FfmpegUnavailable from run() when it is not there.
    FfmpegJobProcess(QString program, QStringList arguments, std::chrono::milliseconds noProgressTimeout,
                     QObject* parent = nullptr);
    ~FfmpegJobProcess() override;

    // For ffmpeg: reads "-progress pipe:1" blocks from standard output; every
    // advance of the encoded time restarts the no-progress clock. Without it
    // the whole run must end within the time-out.
    void setProgressHandler(std::function<void(const FfmpegStatistics&)> handler);

    // The child reads `fd` as its standard input. This object owns it and
    // closes its own copy as soon as the child is started, so a writer at
    // the other end learns when the child is gone.
    void setStandardInput(int fd);

    // Every complete line of standard error, as it arrives.
    void setLogHandler(std::function<void(const QString&)> handler);

    QCoro::Task<JobProcessResult> run();
    // Ends the process at once (SIGKILL); run() then reports `cancelled`.
    void cancel();

    qint64 processId() const;

private:
    void readProgress();
    void passLogLines(const QByteArray& chunk);

    QString _program;
    QStringList _arguments;
    std::chrono::milliseconds _noProgressTimeout;
    std::function<void(const FfmpegStatistics&)> _onProgress;
    std::function<void(const QString&)> _onLog;
    QByteArray _logPending;
    QProcess* _process = nullptr;
    QByteArray _outBuffer;
    QList<QPair<QByteArray, QByteArray>> _block;
    double _lastTimeMs = -1;
    qint64 _lastAdvanceMs = 0;
    bool _cancelRequested = false;
    bool _stalled = false;
    int _input = -1;
};
