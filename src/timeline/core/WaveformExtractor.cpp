#include "timeline/core/WaveformExtractor.h"

#include "timeline/core/SoundDecode.h"
#include "timeline/core/WaveformCache.h"

#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QtDebug>

#include <atomic>
#include <functional>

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

// The outline is reduced from the samples the decode delivers.
static_assert(SoundDecode::kSampleRate == WaveformPeaks::kSampleRate);

namespace {

using ProgressReport = std::function<void(double)>;

void extract(WaveformJob& job, const ProgressReport& progress)
{
    using Outcome = WaveformJob::Outcome;
    auto failWith = [&job](const QString& message) {
        job.outcome = Outcome::Failed;
        job.message = message;
    };
    if (const QString problem = SoundDecode::fileProblem(job.videoPath); !problem.isEmpty())
        return failWith(problem);

    const WaveformCache cache(job.cacheFolder);
    if (auto kept = cache.load(job.videoPath)) {
        job.peaks = std::move(*kept);
        job.outcome = Outcome::Finished;
        return;
    }
    const SoundDecode::Probe probe = SoundDecode::probe(job.videoPath);
    if (job.cancelRequested) {
        job.outcome = Outcome::Cancelled;
        return;
    }
    if (!probe.problem.isEmpty())
        return failWith(probe.problem);

    PeakReducer reducer;
    reducer.reserveForMs(probe.durationMs);
    const qint64 expectedSamples = probe.durationMs * WaveformPeaks::kSampleRate / 1000;
    QElapsedTimer sinceReport;
    sinceReport.start();
    const SoundDecode::Result decoded = SoundDecode::decode(job.videoPath, [&](std::span<const qint16> samples) {
        reducer.add(samples);
        if (expectedSamples > 0 && sinceReport.elapsed() >= 50) {
            sinceReport.restart();
            progress(std::min(1.0, double(reducer.sampleCount()) / double(expectedSamples)));
        }
    }, job.cancelRequested);
    if (decoded.outcome == SoundDecode::Outcome::Cancelled) {
        job.outcome = Outcome::Cancelled;
        return;
    }
    if (decoded.outcome == SoundDecode::Outcome::Failed)
        return failWith(decoded.message);
    std::vector<PeakBin> bins = reducer.finish();
    if (bins.empty())
        return failWith(QStringLiteral("The sound of “%1” could not be read: the sound track holds no samples.")
                            .arg(QDir::toNativeSeparators(job.videoPath)));
    job.peaks = WaveformPeaks(std::move(bins));
    job.outcome = Outcome::Finished;
    QString why;
    if (!cache.store(job.videoPath, job.peaks, &why))
        qWarning().noquote() << "Waveform of" << job.videoPath << "not kept:" << why;
}

} // namespace

WaveformExtractor::WaveformExtractor(QObject* parent)
    : QObject(parent), m_cacheFolder(WaveformCache::defaultFolder())
{
    qRegisterMetaType<WaveformPeaks>();
}

WaveformExtractor::~WaveformExtractor()
{
    stopWorker();
}

void WaveformExtractor::setCacheFolder(const QString& folder)
{
    m_cacheFolder = folder;
}

void WaveformExtractor::start(const QString& videoPath)
{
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
            if (job != m_job || fraction <= m_progress)
                return;
            m_progress = fraction;
            emit progressChanged(fraction);
        }, Qt::QueuedConnection);
    };
    m_thread = QThread::create([job, report] { extract(*job, report); });
    m_thread->setObjectName(QStringLiteral("waveform"));
    connect(m_thread, &QThread::finished, this, [this, job] { workerEnded(job); });
    m_thread->start(QThread::LowPriority);
}

void WaveformExtractor::cancel()
{
    if (m_job)
        m_job->cancelRequested = true;
}

void WaveformExtractor::stopWorker()
{
    if (!m_thread)
        return;
    disconnect(m_thread, nullptr, this, nullptr);
    m_job->cancelRequested = true;
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
    m_job.reset();
}

void WaveformExtractor::workerEnded(const std::shared_ptr<WaveformJob>& job)
{
    if (job != m_job)
        return;
    m_thread->wait();
    m_thread->deleteLater();
    m_thread = nullptr;
    m_job.reset();
    switch (job->outcome) {
    case WaveformJob::Outcome::Finished:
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
