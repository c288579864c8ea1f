#include "engine/core/FfmpegJobProcess.h"

#include "engine/core/FfmpegProcessRunner.h"
#include "platform/core/TerminationSignals.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <QCoro/QCoroProcess>
#include <QCoro/QCoroSignal>

#include <csignal>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// An overlay makes every decoded frame writable by copying it into a freshly
// allocated buffer. With glibc's default thresholds those buffers are mapped
// and unmapped for each frame, and the page faults of that cost about as much
// as the encoding itself; keeping them on the heap makes the copy cheap.
QProcessEnvironment childEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!environment.contains(QStringLiteral("MALLOC_MMAP_THRESHOLD_")))
        environment.insert(QStringLiteral("MALLOC_MMAP_THRESHOLD_"), QStringLiteral("67108864"));
    if (!environment.contains(QStringLiteral("MALLOC_TRIM_THRESHOLD_")))
        environment.insert(QStringLiteral("MALLOC_TRIM_THRESHOLD_"), QStringLiteral("268435456"));
    return environment;
}

} // namespace

FfmpegJobProcess::FfmpegJobProcess(QString program, QStringList arguments,
                                   std::chrono::milliseconds noProgressTimeout, QObject* parent)
    : QObject(parent), _program(std::move(program)), _arguments(std::move(arguments)),
      _noProgressTimeout(noProgressTimeout)
{
}

FfmpegJobProcess::~FfmpegJobProcess()
{
    if (_input >= 0)
        ::close(_input);
    if (_process && _process->state() != QProcess::NotRunning) {
        _process->kill();
        _process->waitForFinished(2000);
    }
}

void FfmpegJobProcess::setProgressHandler(std::function<void(const FfmpegStatistics&)> handler)
{
    _onProgress = std::move(handler);
}

void FfmpegJobProcess::setStandardInput(int fd)
{
    if (_input >= 0)
        ::close(_input);
    _input = fd;
}

void FfmpegJobProcess::setLogHandler(std::function<void(const QString&)> handler)
{
    _onLog = std::move(handler);
}

void FfmpegJobProcess::passLogLines(const QByteArray& chunk)
{
    if (!_onLog)
        return;
    _logPending += chunk;
    qsizetype from = 0;
    for (qsizetype nl = _logPending.indexOf('\n'); nl >= 0; nl = _logPending.indexOf('\n', from)) {
        _onLog(QString::fromUtf8(_logPending.mid(from, nl - from)).trimmed());
        from = nl + 1;
    }
    _logPending.remove(0, from);
}

qint64 FfmpegJobProcess::processId() const
{
    return _process ? _process->processId() : 0;
}

void FfmpegJobProcess::cancel()
{
    _cancelRequested = true;
    if (_process && _process->state() != QProcess::NotRunning)
        _process->kill();
}

void FfmpegJobProcess::readProgress()
{
    _outBuffer += _process->readAllStandardOutput();
    if (!_onProgress)
        return;
    qsizetype from = 0;
    for (qsizetype nl = _outBuffer.indexOf('\n'); nl >= 0; nl = _outBuffer.indexOf('\n', from)) {
        const QByteArray line = _outBuffer.mid(from, nl - from).trimmed();
        from = nl + 1;
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0)
            continue;
        const QByteArray key = line.left(eq);
        _block.append({key, line.mid(eq + 1)});
        if (key != "progress")
            continue;
        const auto stats = FfmpegProcessRunner::statisticsFromProgressBlock(_block);
        _block.clear();
        if (!stats)
            continue;
        if (stats->timeMs > _lastTimeMs) {
            _lastTimeMs = stats->timeMs;
            _lastAdvanceMs = -1;  // restart the clock at the next check
        }
        _onProgress(*stats);
    }
    _outBuffer.remove(0, from);
}

QCoro::Task<JobProcessResult> FfmpegJobProcess::run()
{
    const QString program = QStandardPaths::findExecutable(_program);
    if (program.isEmpty())
        throw FfmpegUnavailable((_program + QStringLiteral(" was not found on the executable search path.")).toStdString());

    JobProcessResult result;
    if (_cancelRequested) {
        result.end = JobProcessEnd::cancelled;
        co_return result;
    }
    QProcess process;
    _process = &process;
    process.setProgram(program);
    process.setArguments(_arguments);
    const int input = _input;
    process.setChildProcessModifier([input] {
        dieWithParent();
        if (input >= 0 && ::dup2(input, STDIN_FILENO) < 0)
            _exit(127);
    });
    process.setProcessEnvironment(childEnvironment());
    QByteArray errors;
    connect(&process, &QProcess::readyReadStandardError, this, [&] {
        const QByteArray chunk = process.readAllStandardError();
        errors += chunk;
        passLogLines(chunk);
    });
    connect(&process, &QProcess::readyReadStandardOutput, this, [this] { readProgress(); });

    QElapsedTimer clock;
    clock.start();
    qint64 advanceAt = 0;
    QTimer watchdog;
    watchdog.setInterval(std::clamp<qint64>(_noProgressTimeout.count() / 4, 50, 1000));
    connect(&watchdog, &QTimer::timeout, this, [&] {
        if (_lastAdvanceMs < 0) {  // progress arrived since the last look
            _lastAdvanceMs = 0;
            advanceAt = clock.elapsed();
        }
        if (clock.elapsed() - advanceAt >= _noProgressTimeout.count() && process.state() != QProcess::NotRunning) {
            _stalled = true;
            process.kill();
        }
    });

    process.start(QIODevice::ReadOnly);
    // The child has its copy once start() returns (it forks there).
    if (_input >= 0) {
        ::close(_input);
        _input = -1;
    }
    watchdog.start();
    const bool started = co_await qCoro(process).waitForStarted(30s);
    if (started && process.state() != QProcess::NotRunning)
        co_await qCoro(&process, &QProcess::finished);
    watchdog.stop();
    if (!started) {
        _process = nullptr;
        result.log = process.errorString();
        result.end = JobProcessEnd::notStarted;
        co_return result;
    }
    const QByteArray rest = process.readAllStandardError();
    errors += rest;
    passLogLines(rest + '\n');
    readProgress();
    disconnect(&process, nullptr, this, nullptr);
    _process = nullptr;

    result.standardOutput = _outBuffer;
    result.log = QString::fromUtf8(errors).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    result.exitCode = process.exitCode();
    if (_cancelRequested)
        result.end = JobProcessEnd::cancelled;
    else if (_stalled)
        result.end = JobProcessEnd::stalled;
    else if (process.exitStatus() == QProcess::CrashExit)
        result.end = JobProcessEnd::crashed;
    else
        result.end = JobProcessEnd::finished;
    co_return result;
}
