/*
 * Reads a video's sound for the timeline in two steps. probe runs the project's ffprobe on this
 * worker thread and turns an error, an empty stream list or a missing audio stream into a sentence
 * for the user. decode then runs ffmpeg with arguments() and polls it until it ends or is
 * cancelled. SampleSplitter turns the piped bytes into 16-bit samples for the caller's sink.
 * keepLog keeps ffmpeg's stderr as the source of the failure message.
 */
#include "timeline/core/SoundDecode.h"

#include "engine/core/AppFFmpeg.h"
#include "engine/core/FfmpegJobProcess.h"
#include "platform/core/Services.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QtEndian>

#include <QCoro/QCoroTask>

#include <exception>
#include <vector>

namespace {

// Up to 64 KB of ffmpeg's complaints are kept for the message.
constexpr qsizetype kLogLimit = 64 * 1024;

QString quoted(const QString& path)
{
    return QStringLiteral("“%1”").arg(QDir::toNativeSeparators(path));
}

QString unreadable(const QString& path, const QString& reason)
{
    return QStringLiteral("The sound of %1 could not be read: %2").arg(quoted(path), reason);
}

// Coroutine that stores either the probe's result or its exception, then marks itself done and
// stops the loop so probeHere can return or rethrow.
QCoro::Task<void> capture(QCoro::Task<QJsonObject> task, QJsonObject& value, std::exception_ptr& error,
                          QEventLoop& loop, bool& done)
{
    try {
        value = co_await task;
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
    loop.quit();
}

// The project's ffprobe run, driven to its end on this worker thread. Unlike
// QCoro::waitFor, a thrown FfmpegUnavailable comes back here.
QJsonObject probeHere(const QString& path)
{
    QJsonObject value;
    std::exception_ptr error;
    QEventLoop loop;
    bool done = false;
    auto task = capture(Services::ffmpeg().probeMedia(path), value, error, loop, done);
    // If the task already finished during capture, quit ran before any loop was running, so exec
    // here would never return.
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    return value;
}

bool hasAudioStream(const QJsonObject& probe)
{
    const QJsonArray streams = probe.value(QStringLiteral("streams")).toArray();
    return std::any_of(streams.begin(), streams.end(), [](const QJsonValue& stream) {
        return stream.toObject().value(QStringLiteral("codec_type")).toString() == QStringLiteral("audio");
    });
}

// Takes ffmpeg's byte stream apart into samples (a read may end mid-sample).
class SampleSplitter {
public:
    explicit SampleSplitter(const SoundDecode::SampleSink& take) : m_take(take) {}

    // An odd byte is carried into the next read. Example: 5 bytes give 2 samples and keep 1 byte;
    // a following 3 bytes join it as 4, giving 2 more samples.
    void add(const QByteArray& bytes)
    {
        QByteArray joined;
        const QByteArray* data = &bytes;
        if (!m_oddByte.isEmpty()) {
            joined = m_oddByte + bytes;
            m_oddByte.clear();
            data = &joined;
        }
        const qsizetype count = data->size() / 2;
        if (data->size() % 2)
            m_oddByte = data->right(1);
        // The buffer is reused on every add, so the sink sees each span only for the length of its
        // call and must copy what it keeps.
        m_samples.resize(size_t(count));
        qFromLittleEndian<qint16>(data->constData(), count, m_samples.data());
        m_take(m_samples);
    }

private:
    // Held by reference, so the sink must outlive the splitter; decode passes its own parameter.
    const SoundDecode::SampleSink& m_take;
    QByteArray m_oddByte;
    std::vector<qint16> m_samples;
};

// Reads all pending stderr on each call but appends only up to kLogLimit. Example: with 65,000
// bytes kept and 1,000 more arriving, 536 are appended and the rest dropped.
void keepLog(QProcess& process, QByteArray& log)
{
    const QByteArray more = process.readAllStandardError();
    if (log.size() < kLogLimit)
        log += more.left(kLogLimit - log.size());
}

} // namespace

namespace SoundDecode {

QStringList arguments(const QString& videoPath)
{
    // "file:" keeps a name with a colon from being taken for a protocol.
    // Without -flush_packets 0 a pipe gets one write per decoded frame (some
    // 300 bytes), and waking up for each costs more than the decoding.
    // Mixing down to mono before resampling halves the resampler's work;
    // aresample pads a late first sample and any gap with silence, so the
    // samples line up with the picture's clock.
    return {QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"), QStringLiteral("-loglevel"),
            QStringLiteral("error"), QStringLiteral("-i"),
            QStringLiteral("file:") + QFileInfo(videoPath).absoluteFilePath(), QStringLiteral("-map"),
            QStringLiteral("0:a:0"), QStringLiteral("-vn"), QStringLiteral("-sn"), QStringLiteral("-dn"),
            QStringLiteral("-af"),
            QStringLiteral("aformat=channel_layouts=mono,aresample=%1:async=1:first_pts=0").arg(kSampleRate),
            QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-c:a"), QStringLiteral("pcm_s16le"),
            QStringLiteral("-flush_packets"), QStringLiteral("0"), QStringLiteral("-f"), QStringLiteral("s16le"),
            QStringLiteral("pipe:1")};
}

QString fileProblem(const QString& videoPath)
{
    const QFileInfo info(videoPath);
    if (!info.isFile())
        return QStringLiteral("%1 could not be found.").arg(quoted(videoPath));
    if (!info.isReadable())
        return QStringLiteral("%1 cannot be read: permission denied.").arg(quoted(videoPath));
    return {};
}

// A thrown error, an empty stream list and a missing audio stream each give a problem sentence
// with duration 0. Otherwise the probed seconds are multiplied by 1000 and cut to whole
// milliseconds, or give 0 when absent.
Probe probe(const QString& videoPath)
{
    QJsonObject probe;
    try {
        probe = probeHere(videoPath);
    } catch (const std::exception& e) {
        return {unreadable(videoPath, QString::fromUtf8(e.what())), 0};
    }
    if (probe.value(QStringLiteral("streams")).toArray().isEmpty())
        return {QStringLiteral("%1 is not a video or sound file that ffmpeg can read.").arg(quoted(videoPath)), 0};
    if (!hasAudioStream(probe))
        return {QStringLiteral("%1 has no sound track.").arg(quoted(videoPath)), 0};
    return {{}, qint64(AppFFmpeg::durationFromProbe(probe).value_or(0) * 1000)};
}

Result decode(const QString& videoPath, const SampleSink& take, const std::atomic<bool>& cancel)
{
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty())
        return {Outcome::Failed, unreadable(videoPath, QStringLiteral("ffmpeg was not found on the executable search path."))};
    QProcess process;
    process.setProgram(ffmpeg);
    process.setArguments(arguments(videoPath));
    process.setChildProcessModifier(dieWithParent);
    process.start(QIODevice::ReadOnly);
    // If ffmpeg has not started within 30 s, the user gets the process's error text.
    if (!process.waitForStarted(30000))
        return {Outcome::Failed, unreadable(videoPath, process.errorString())};
    SampleSplitter splitter(take);
    QByteArray log;
    // Cancel is checked first on every round. Available output is drained before the state check,
    // so bytes written just before exit are still handed on. The 50 ms wait bounds how late a
    // cancel is seen.
    for (;;) {
        if (cancel) {
            process.kill();
            process.waitForFinished(5000);
            return {Outcome::Cancelled, {}};
        }
        if (process.bytesAvailable() > 0) {
            splitter.add(process.readAll());
            continue;
        }
        if (process.state() == QProcess::NotRunning)
            break;
        process.waitForReadyRead(50);
        keepLog(process, log);
    }
    // Catches stderr written after the last wait in the loop.
    keepLog(process, log);
    // A crash or nonzero exit fails with ffmpeg's summarized log, or with the exit code when the
    // summary is empty.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        const QString summary = AppFFmpeg::summarizeLog(QString::fromUtf8(log));
        return {Outcome::Failed,
                unreadable(videoPath, summary.isEmpty() ? QStringLiteral("ffmpeg ended with code %1.").arg(process.exitCode())
                                                        : summary)};
    }
    return {Outcome::Finished, {}};
}

} // namespace SoundDecode
