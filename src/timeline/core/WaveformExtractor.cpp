/*
 * Turns a video's first sound track into waveform peaks on a worker thread, reporting progress and
 * the outcome back to the owning thread. On the worker, extract checks the file, tries the
 * WaveformCache and probes the streams. It then runs Decoder, which reads raw 16-bit mono samples
 * from an ffmpeg child process into a PeakReducer, and stores a finished result in the cache.
 * WaveformExtractor owns one thread and one shared WaveformJob at a time: start stops any earlier
 * worker first, and the worker fills the job's outcome, peaks and message. workerEnded reads them
 * once the thread's finished signal arrives and turns them into finished, cancelled or failed.
 */
#include "timeline/core/WaveformExtractor.h"

#include "engine/core/AppFFmpeg.h"
#include "engine/core/FfmpegJobProcess.h"
#include "platform/core/TaskWait.h"
#include "platform/core/TerminationSignals.h"
#include "platform/core/Services.h"
#include "timeline/core/WaveformCache.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QtEndian>

#include <QCoro/QCoroTask>

#include <atomic>
#include <exception>
#include <functional>

// Shared by the owner and the worker through a shared_ptr. Only cancelRequested is written from
// both sides, hence atomic. The owner reads the other fields only after the thread has ended. The
// outcome starts as Failed, so a worker that returns without setting it reports a failure.
struct WaveformJob {
    QString videoPath;
    QString cacheFolder;
    std::atomic<bool> cancelRequested{false};
    // Filled by the worker before its thread ends.
    enum class Outcome { Finished, Failed, Cancelled };
    Outcome outcome = Outcome::Failed;
    WaveformPeaks peaks;
    QString message;
};

namespace {

using ProgressReport = std::function<void(double)>;

// Up to 64 KB of ffmpeg's complaints are kept for the message.
constexpr qsizetype kLogLimit = 64 * 1024;

QString quoted(const QString& path)
{
    return QStringLiteral("“%1”").arg(QDir::toNativeSeparators(path));
}

// The project's ffprobe run, driven to its end on this worker thread; a
// thrown FfmpegUnavailable comes back here.
QJsonObject probeHere(const QString& path)
{
    return waitForTask(Services::ffmpeg().probeMedia(path));
}

bool hasAudioStream(const QJsonObject& probe)
{
    // True when any stream's codec_type is "audio". A probe without a streams array reads as
    // having none.
    const QJsonArray streams = probe.value(QStringLiteral("streams")).toArray();
    return std::any_of(streams.begin(), streams.end(), [](const QJsonValue& stream) {
        return stream.toObject().value(QStringLiteral("codec_type")).toString() == QStringLiteral("audio");
    });
}

// -map 0:a:0 takes only the first sound stream, and -vn, -sn and -dn drop everything else. Samples
// leave on standard output as headerless 16-bit little-endian mono at WaveformPeaks::kSampleRate,
// the layout take expects.
QStringList decodeArguments(const QString& videoPath)
{
    // "file:" keeps a name with a colon from being taken for a protocol.
    // Without -flush_packets 0 a pipe gets one write per decoded frame (some
    // 300 bytes), and waking up for each costs more than the decoding.
    // Mixing down to mono before resampling halves the resampler's work;
    // aresample pads a late first sample and any gap with silence, so the
    // outline lines up with the picture's clock.
    return {QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"), QStringLiteral("-loglevel"),
            QStringLiteral("error"), QStringLiteral("-i"),
            QStringLiteral("file:") + QFileInfo(videoPath).absoluteFilePath(), QStringLiteral("-map"),
            QStringLiteral("0:a:0"), QStringLiteral("-vn"), QStringLiteral("-sn"), QStringLiteral("-dn"),
            QStringLiteral("-af"),
            QStringLiteral("aformat=channel_layouts=mono,aresample=%1:async=1:first_pts=0").arg(WaveformPeaks::kSampleRate),
            QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-c:a"), QStringLiteral("pcm_s16le"),
            QStringLiteral("-flush_packets"), QStringLiteral("0"), QStringLiteral("-f"), QStringLiteral("s16le"),
            QStringLiteral("pipe:1")};
}

class Decoder {
public:
    // expectedSamples is the probed duration in samples. When the duration is unknown it is 0, and
    // take then never reports progress.
    Decoder(WaveformJob& job, qint64 expectedMs, ProgressReport progress)
        : m_job(job), m_expectedSamples(expectedMs * WaveformPeaks::kSampleRate / 1000),
          m_progress(std::move(progress))
    {
        m_reducer.reserveForMs(expectedMs);
    }

    void run();

private:
    void take(const QByteArray& bytes);
    void keepLog(QProcess& process);
    void fail(const QString& reason);

    WaveformJob& m_job;
    qint64 m_expectedSamples = 0;
    ProgressReport m_progress;
    PeakReducer m_reducer;
    // When a sample is split across two reads, its first byte waits here for the next chunk.
    QByteArray m_oddByte;
    // Reused for every chunk, so decoding does not allocate a new buffer per read.
    std::vector<qint16> m_samples;
    QByteArray m_log;
    QElapsedTimer m_sinceReport;
};

void Decoder::take(const QByteArray& bytes)
{
    QByteArray joined;
    const QByteArray* data = &bytes;
    if (!m_oddByte.isEmpty()) {
        joined = m_oddByte + bytes;
        m_oddByte.clear();
        data = &joined;
    }
    // Example: reads of 5 and then 3 bytes give 2 samples with one byte kept, then 4 joined bytes
    // giving 2 more samples.
    const qsizetype count = data->size() / 2;
    if (data->size() % 2)
        m_oddByte = data->right(1);
    m_samples.resize(size_t(count));
    qFromLittleEndian<qint16>(data->constData(), count, m_samples.data());
    m_reducer.add(m_samples);
    // Progress is reported at most once per 50 ms. It is capped at 1.0 because the real track can
    // run past the probed duration.
    if (m_expectedSamples > 0 && m_sinceReport.elapsed() >= 50) {
        m_sinceReport.restart();
        m_progress(std::min(1.0, double(m_reducer.sampleCount()) / double(m_expectedSamples)));
    }
}

void Decoder::keepLog(QProcess& process)
{
    const QByteArray more = process.readAllStandardError();
    // Past the limit the error output is still read and dropped, so the pipe keeps draining.
    if (m_log.size() < kLogLimit)
        m_log += more.left(kLogLimit - m_log.size());
}

void Decoder::fail(const QString& reason)
{
    m_job.outcome = WaveformJob::Outcome::Failed;
    m_job.message = QStringLiteral("The sound of %1 could not be read: %2").arg(quoted(m_job.videoPath), reason);
}

void Decoder::run()
{
    // ffmpeg is looked up on the search path on each run. When it is missing, the job fails before
    // any process starts.
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty())
        return fail(QStringLiteral("ffmpeg was not found on the executable search path."));
    QProcess process;
    process.setProgram(ffmpeg);
    process.setArguments(decodeArguments(m_job.videoPath));
    process.setChildProcessModifier(dieWithParent);
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(30000))
        return fail(process.errorString());
    m_sinceReport.start();
    // Each turn checks cancellation first, then drains output. It checks whether the process has
    // ended only when nothing is buffered, so the last samples written before exit are still read.
    for (;;) {
        if (m_job.cancelRequested) {
            process.kill();
            // Waits at most 5 s for the killed process. The job is Cancelled either way.
            process.waitForFinished(5000);
            m_job.outcome = WaveformJob::Outcome::Cancelled;
            return;
        }
        if (process.bytesAvailable() > 0) {
            take(process.readAll());
            continue;
        }
        if (process.state() == QProcess::NotRunning)
            break;
        // The 50 ms wait bounds how long a cancel request can go unnoticed while ffmpeg is quiet.
        process.waitForReadyRead(50);
        keepLog(process);
    }
    keepLog(process);
    // A crash or a non-zero exit fails with ffmpeg's summarised error output, or with only the
    // exit code when that summary is empty.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        const QString summary = AppFFmpeg::summarizeLog(QString::fromUtf8(m_log));
        return fail(summary.isEmpty() ? QStringLiteral("ffmpeg ended with code %1.").arg(process.exitCode())
                                      : summary);
    }
    std::vector<PeakBin> bins = m_reducer.finish();
    // A track that decodes to no bins fails instead of yielding an empty waveform.
    if (bins.empty())
        return fail(QStringLiteral("the sound track holds no samples."));
    m_job.peaks = WaveformPeaks(std::move(bins));
    m_job.outcome = WaveformJob::Outcome::Finished;
}

void extract(WaveformJob& job, const ProgressReport& progress)
{
    using Outcome = WaveformJob::Outcome;
    auto failWith = [&job](const QString& message) {
        job.outcome = Outcome::Failed;
        job.message = message;
    };
    const QFileInfo info(job.videoPath);
    // Missing and unreadable files are told apart here, so the message names the cause before
    // ffmpeg is tried.
    if (!info.isFile())
        return failWith(QStringLiteral("%1 could not be found.").arg(quoted(job.videoPath)));
    if (!info.isReadable())
        return failWith(QStringLiteral("%1 cannot be read: permission denied.").arg(quoted(job.videoPath)));

    const WaveformCache cache(job.cacheFolder);
    // A valid cache entry ends the job at once, without probing or running ffmpeg.
    if (auto kept = cache.load(job.videoPath)) {
        job.peaks = std::move(*kept);
        job.outcome = Outcome::Finished;
        return;
    }
    QJsonObject probe;
    // Any std::exception from the probe becomes a failure message rather than escaping the worker
    // thread.
    try {
        probe = probeHere(job.videoPath);
    } catch (const std::exception& e) {
        return failWith(QStringLiteral("The sound of %1 could not be read: %2")
                            .arg(quoted(job.videoPath), QString::fromUtf8(e.what())));
    }
    // The probe is driven to its end, so the cancel flag is first looked at once it returns.
    if (job.cancelRequested) {
        job.outcome = Outcome::Cancelled;
        return;
    }
    // No streams at all means ffmpeg could not read the file. Streams without sound get their own
    // message below.
    if (probe.value(QStringLiteral("streams")).toArray().isEmpty())
        return failWith(QStringLiteral("%1 is not a video or sound file that ffmpeg can read.").arg(quoted(job.videoPath)));
    if (!hasAudioStream(probe))
        return failWith(QStringLiteral("%1 has no sound track.").arg(quoted(job.videoPath)));

    // An unknown duration gives 0, which only turns off progress reports.
    const double seconds = AppFFmpeg::durationFromProbe(probe).value_or(0);
    Decoder(job, qint64(seconds * 1000), progress).run();
    if (job.outcome != Outcome::Finished)
        return;
    QString why;
    // When the peaks cannot be kept, only a warning is logged, and the job stays Finished.
    if (!cache.store(job.videoPath, job.peaks, &why))
        qWarning().noquote() << "Waveform of" << job.videoPath << "not kept:" << why;
}

} // namespace

WaveformExtractor::WaveformExtractor(QObject* parent)
    : QObject(parent), m_cacheFolder(WaveformCache::defaultFolder())
{
    // Registers WaveformPeaks with Qt's meta-type system, so it can travel through queued signals.
    qRegisterMetaType<WaveformPeaks>();
}

WaveformExtractor::~WaveformExtractor()
{
    // Blocks until the worker has ended, so the thread never outlives the extractor.
    stopWorker();
}

void WaveformExtractor::setCacheFolder(const QString& folder)
{
    m_cacheFolder = folder;
}

void WaveformExtractor::start(const QString& videoPath)
{
    // Only one job runs at a time: any earlier worker is cancelled and waited for before the new
    // job is made.
    stopWorker();
    m_videoPath = videoPath;
    m_progress = 0;
    auto job = std::make_shared<WaveformJob>();
    job->videoPath = videoPath;
    job->cacheFolder = m_cacheFolder;
    m_job = job;
    // Progress is handed to this thread; a report still queued for an
    // earlier job is recognised by its job and dropped.
    ProgressReport report = [this, job](double fraction) {
        QMetaObject::invokeMethod(this, [this, job, fraction] {
            // Drops reports from a replaced job and any that would not raise the shown progress,
            // so progress never goes backwards.
            if (job != m_job || fraction <= m_progress)
                return;
            m_progress = fraction;
            emit progressChanged(fraction);
        }, Qt::QueuedConnection);
    };
    m_thread = QThread::create([job, report] { extract(*job, report); });
    m_thread->setObjectName(QStringLiteral("waveform"));
    // The job is bound into the slot, so workerEnded can tell a stale thread's end from the
    // current one.
    connect(m_thread, &QThread::finished, this, [this, job] { workerEnded(job); });
    m_thread->start(QThread::LowPriority);
}

void WaveformExtractor::cancel()
{
    // Only sets the flag, which the worker notices at its next check. A job that completes first
    // still reports finished.
    if (m_job)
        m_job->cancelRequested = true;
}

void WaveformExtractor::stopWorker()
{
    if (!m_thread)
        return;
    // Disconnected first, so the stopped thread's finished signal never reaches workerEnded. A
    // stopped job therefore emits none of finished, cancelled or failed.
    disconnect(m_thread, nullptr, this, nullptr);
    m_job->cancelRequested = true;
    // Waiting here is what allows the plain delete that follows.
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
    m_job.reset();
}

void WaveformExtractor::workerEnded(const std::shared_ptr<WaveformJob>& job)
{
    // A finished signal from a job that start has already replaced is ignored.
    if (job != m_job)
        return;
    m_thread->wait();
    // deleteLater is used rather than delete because this runs in a slot of the thread's own
    // finished signal.
    m_thread->deleteLater();
    m_thread = nullptr;
    // State is cleared before any signal is emitted, so a handler may call start again.
    m_job.reset();
    switch (job->outcome) {
    case WaveformJob::Outcome::Finished:
        // Progress is completed to 1.0 before finished, which covers cache hits and tracks shorter
        // than probed.
        if (m_progress < 1.0) {
            m_progress = 1.0;
            emit progressChanged(1.0);
        }
        emit finished(job->peaks);
        break;
    case WaveformJob::Outcome::Cancelled:
        emit cancelled();
        break;
    case WaveformJob::Outcome::Failed:
        emit failed(job->message);
        break;
    }
}
