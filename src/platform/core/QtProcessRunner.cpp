#include "platform/core/QtProcessRunner.h"
#include "platform/core/TerminationSignals.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <QCoro/QCoroProcess>
#include <QCoro/QCoroSignal>

namespace {
constexpr int cancelPollMs = 100;

// Splits a stream into lines; a trailing piece waits for its line end.
struct LineSplitter {
    QByteArray pending;
    template <typename F>
    void feed(const QByteArray& data, F&& emitLine)
    {
        pending += data;
        qsizetype nl;
        while ((nl = pending.indexOf('\n')) >= 0) {
            QByteArray line = pending.left(nl);
            pending.remove(0, nl + 1);
            if (line.endsWith('\r'))
                line.chop(1);
            emitLine(QString::fromUtf8(line));
        }
    }
    template <typename F>
    void flush(F&& emitLine)
    {
        if (!pending.isEmpty())
            emitLine(QString::fromUtf8(std::exchange(pending, {})));
    }
};

// The exit status, and in words why the run did not end normally.
void recordExit(ProcessResult& result, const QProcess& process, const QString& program, int timeoutMs)
{
    result.crashed = process.exitStatus() == QProcess::CrashExit;
    result.exitCode = result.crashed ? -1 : process.exitCode();
    if (result.timedOut)
        result.error = QStringLiteral("%1 did not finish within %2 ms").arg(program).arg(timeoutMs);
    else if (result.cancelled)
        result.error = QStringLiteral("Cancelled");
    else if (result.crashed)
        result.error = QStringLiteral("%1 crashed").arg(program);
}
} // namespace

QString QtProcessRunner::findExecutable(const QString& name) const
{
    if (name.contains(QLatin1Char('/'))) {
        const QFileInfo info(name);
        return info.isFile() && info.isExecutable() ? info.absoluteFilePath() : QString();
    }
    return QStandardPaths::findExecutable(name);
}

QCoro::Task<ProcessResult> QtProcessRunner::run(QString program, QStringList arguments, int timeoutMs,
                                                std::function<void(const QString&)> onOutputLine,
                                                std::function<bool()> cancelled)
{
    ProcessResult result;
    const QString executable = findExecutable(program);
    if (executable.isEmpty()) {
        result.error = QStringLiteral("Program not found: %1").arg(program);
        co_return result;
    }

    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setChildProcessModifier(dieWithParent);
    LineSplitter outLines, errLines;
    // A line callback that throws ends the process; the error is rethrown to
    // the caller after the exit.
    std::exception_ptr callbackError;
    auto deliver = [&](const QString& line) {
        if (!onOutputLine || callbackError)
            return;
        try {
            onOutputLine(line);
        } catch (...) {
            callbackError = std::current_exception();
            process.kill();
        }
    };
    auto readOutput = [&] {
        const QByteArray data = process.readAllStandardOutput();
        result.standardOutput += data;
        outLines.feed(data, deliver);
    };
    auto readErrors = [&] {
        const QByteArray data = process.readAllStandardError();
        result.standardError += data;
        errLines.feed(data, deliver);
    };
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &process, readOutput);
    QObject::connect(&process, &QProcess::readyReadStandardError, &process, readErrors);

    const bool started = co_await qCoro(process).start(executable, arguments);
    if (!started) {
        result.error = process.errorString();
        co_return result;
    }
    result.started = true;

    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &process, [&] {
        result.timedOut = true;
        process.kill();
    });
    if (timeoutMs > 0)
        deadline.start(timeoutMs);

    QTimer cancelPoll;
    if (cancelled) {
        QObject::connect(&cancelPoll, &QTimer::timeout, &process, [&] {
            if (!result.cancelled && cancelled()) {
                result.cancelled = true;
                process.kill();
            }
        });
        cancelPoll.start(cancelPollMs);
    }

    if (process.state() != QProcess::NotRunning)
        co_await qCoro(&process, &QProcess::finished);
    deadline.stop();
    cancelPoll.stop();

    // Whatever is still buffered after the exit.
    readOutput();
    readErrors();
    outLines.flush(deliver);
    errLines.flush(deliver);

    if (callbackError)
        std::rethrow_exception(callbackError);

    recordExit(result, process, program, timeoutMs);
    co_return result;
}
