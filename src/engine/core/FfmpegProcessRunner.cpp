#include "engine/core/FfmpegProcessRunner.h"

#include "engine/core/FfmpegJobProcess.h"
#include "platform/core/TerminationSignals.h"

#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>

#include <QCoro/QCoroProcess>
#include <QCoro/QCoroSignal>

#include <chrono>
#include <cmath>

using namespace std::chrono_literals;

namespace {

QString requireProgram(const QString& name)
{
    const QString program = QStandardPaths::findExecutable(name);
    if (program.isEmpty())
        throw FfmpegUnavailable((name + QStringLiteral(" was not found on the executable search path.")).toStdString());
    return program;
}

// Cuts complete lines ("\n"-terminated, "\r" dropped) off the front of buffer.
QList<QByteArray> takeLines(QByteArray& buffer, bool all)
{
    QList<QByteArray> lines;
    qsizetype from = 0;
    for (qsizetype nl = buffer.indexOf('\n'); nl >= 0; nl = buffer.indexOf('\n', from)) {
        QByteArray line = buffer.mid(from, nl - from);
        if (line.endsWith('\r'))
            line.chop(1);
        lines.append(line);
        from = nl + 1;
    }
    buffer.remove(0, from);
    if (all && !buffer.isEmpty()) {
        if (buffer.endsWith('\r'))
            buffer.chop(1);
        lines.append(buffer);
        buffer.clear();
    }
    return lines;
}

// Waits until the process has ended (it may already have).
QCoro::Task<void> waitFinished(QProcess& process, std::chrono::milliseconds timeout)
{
    if (process.state() == QProcess::NotRunning)
        co_return;
    const auto done = co_await qCoro(&process, &QProcess::finished, timeout);
    if (!done && process.state() != QProcess::NotRunning) {
        process.kill();
        if (process.state() != QProcess::NotRunning)
            co_await qCoro(&process, &QProcess::finished, 5s);
    }
}

} // namespace

QStringList FfmpegProcessRunner::leadingArguments()
{
    return {QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"), QStringLiteral("-loglevel"),
            QStringLiteral("info"),        QStringLiteral("-progress"), QStringLiteral("pipe:1"),
            QStringLiteral("-nostats")};
}

std::optional<FfmpegStatistics> FfmpegProcessRunner::statisticsFromProgressBlock(
    const QList<QPair<QByteArray, QByteArray>>& block)
{
    FfmpegStatistics stats;
    bool haveTime = false;
    for (const auto& [key, value] : block) {
        if (key == "out_time_us" || (key == "out_time_ms" && !haveTime)) {
            // Both keys carry microseconds.
            bool ok = false;
            const qint64 us = value.trimmed().toLongLong(&ok);
            if (ok) {
                stats.timeMs = double(us) / 1000.0;
                haveTime = true;
            }
        } else if (key == "frame") {
            stats.frame = value.trimmed().toLongLong();
        } else if (key == "speed") {
            QByteArray v = value.trimmed();
            if (v.endsWith('x'))
                v.chop(1);
            bool ok = false;
            const double s = v.toDouble(&ok);
            if (ok && std::isfinite(s))
                stats.speed = s;
        }
    }
    if (!haveTime)
        return std::nullopt;
    return stats;
}

QCoro::Task<FfmpegSessionResult> FfmpegProcessRunner::executeAsync(
    QStringList arguments, std::function<void(const QString&)> onLog,
    std::function<void(const FfmpegStatistics&)> onStatistics,
    std::function<void(const FfmpegSessionResult&)> onComplete)
{
    const QString program = requireProgram(QStringLiteral("ffmpeg"));

    QProcess process;
    process.setProgram(program);
    process.setArguments(leadingArguments() + arguments);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setChildProcessModifier(dieWithParent);

    QStringList logLines;
    QByteArray errBuffer;
    QByteArray outBuffer;
    QList<QPair<QByteArray, QByteArray>> block;

    auto deliverLog = [&](bool all) {
        for (const QByteArray& raw : takeLines(errBuffer, all)) {
            const QString line = QString::fromUtf8(raw);
            logLines.append(line);
            if (onLog)
                onLog(line);
        }
    };
    auto deliverProgress = [&](bool all) {
        for (const QByteArray& line : takeLines(outBuffer, all)) {
            const qsizetype eq = line.indexOf('=');
            if (eq <= 0)
                continue;
            const QByteArray key = line.left(eq).trimmed();
            block.append({key, line.mid(eq + 1)});
            if (key == "progress") {
                const auto stats = statisticsFromProgressBlock(block);
                block.clear();
                if (stats && onStatistics)
                    onStatistics(*stats);
            }
        }
    };
    QObject::connect(&process, &QProcess::readyReadStandardError, [&] {
        errBuffer += process.readAllStandardError();
        deliverLog(false);
    });
    QObject::connect(&process, &QProcess::readyReadStandardOutput, [&] {
        outBuffer += process.readAllStandardOutput();
        deliverProgress(false);
    });

    process.start(QIODevice::ReadOnly);
    const bool started = co_await qCoro(process).waitForStarted(30s);
    FfmpegSessionResult result;
    if (!started) {
        if (process.error() == QProcess::FailedToStart)
            throw FfmpegUnavailable(("ffmpeg could not be started: " + process.errorString()).toStdString());
        logLines.append(process.errorString());
    } else {
        co_await waitFinished(process, -1ms);
        errBuffer += process.readAllStandardError();
        outBuffer += process.readAllStandardOutput();
        deliverLog(true);
        deliverProgress(true);
        if (process.exitStatus() == QProcess::NormalExit)
            result.returnCode = process.exitCode();
        else
            logLines.append(QStringLiteral("ffmpeg ended abnormally: ") + process.errorString());
    }
    QObject::disconnect(&process, nullptr, nullptr, nullptr);
    result.allLogs = logLines.join(QLatin1Char('\n'));
    if (onComplete)
        onComplete(result);
    co_return result;
}

QCoro::Task<QJsonObject> FfmpegProcessRunner::probeMedia(QString path)
{
    const QString program = requireProgram(QStringLiteral("ffprobe"));
    QProcess process;
    process.setProgram(program);
    process.setArguments({QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-hide_banner"),
                          QStringLiteral("-print_format"), QStringLiteral("json"), QStringLiteral("-show_format"),
                          QStringLiteral("-show_streams"), QStringLiteral("-show_chapters"), QStringLiteral("-i"),
                          path});
    process.setChildProcessModifier(dieWithParent);
    QByteArray out;
    QObject::connect(&process, &QProcess::readyReadStandardOutput, [&] { out += process.readAllStandardOutput(); });
    QObject::connect(&process, &QProcess::readyReadStandardError, [&] { process.readAllStandardError(); });
    process.start(QIODevice::ReadOnly);
    const bool started = co_await qCoro(process).waitForStarted(30s);
    if (!started) {
        if (process.error() == QProcess::FailedToStart)
            throw FfmpegUnavailable(("ffprobe could not be started: " + process.errorString()).toStdString());
        co_return QJsonObject{};
    }
    co_await waitFinished(process, 60s);
    out += process.readAllStandardOutput();
    QObject::disconnect(&process, nullptr, nullptr, nullptr);
    const QJsonDocument doc = QJsonDocument::fromJson(out);
    co_return doc.isObject() ? doc.object() : QJsonObject{};
}

void registerFfmpegRunner()
{
    Services::setFfmpeg(std::make_shared<FfmpegProcessRunner>());
}
