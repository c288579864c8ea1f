/*
 * Runs one sync job on a worker thread and reports its end back on the SyncJob's own thread. A
 * SyncJobState, shared by the SyncJob and the thread's lambda, carries the inputs in and the
 * outcome, message and result out. `run` first reads a reference file if one is given, then either
 * takes the reference cues as the speech or decodes the video's speech, and fits the cues with
 * `SyncAlignment::align`. Each start stops any running worker first, so `m_state` names the only
 * current job. When the thread ends, `workerEnded` emits one signal chosen by the stored outcome.
 */
#include "timeline/core/SyncJob.h"

#include "document/core/SubtitleFileOpener.h"
#include "document/core/SubtitleFormat.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

// Held through shared_ptr by both sides, so it outlives the SyncJob's reference. The worker writes
// `outcome`, `message` and `result`; the owning thread reads them in `workerEnded`, which runs
// after the thread has finished.
struct SyncJobState {
    QString videoPath;  // empty: fit onto `reference`
    QString referencePath;  // read into `reference` first when set
    QList<CueTiming> reference;
    QList<CueTiming> cues;
    std::atomic<bool> cancelRequested{false};
    std::function<void(double)> progress;
    // Filled by the worker before its thread ends.
    SoundDecode::Outcome outcome = SoundDecode::Outcome::Failed;
    QString message;
    SyncResult result;
};

// An unusable file or a probe problem returns with the outcome left at Failed and the problem as
// the message. Activity is filled only when decoding reports Finished.
SpeechReading readSpeech(const QString& videoPath, const std::atomic<bool>& cancel,
                         const std::function<void(double)>& progress)
{
    SpeechReading reading;
    if (const QString problem = SoundDecode::fileProblem(videoPath); !problem.isEmpty()) {
        reading.message = problem;
        return reading;
    }
    const SoundDecode::Probe probe = SoundDecode::probe(videoPath);
    // A cancel that arrives while probing is reported as Cancelled, ahead of any probe problem.
    if (cancel) {
        reading.outcome = SoundDecode::Outcome::Cancelled;
        return reading;
    }
    if (!probe.problem.isEmpty()) {
        reading.message = probe.problem;
        return reading;
    }
    SpeechDetector detector(SoundDecode::kSampleRate);
    // The expected sample count from the probed duration: at a rate of R samples per second, 60
    // 000 ms gives 60·R samples.
    const qint64 expected = probe.durationMs * SoundDecode::kSampleRate / 1000;
    QElapsedTimer sinceReport;
    sinceReport.start();
    const SoundDecode::Result decoded = SoundDecode::decode(videoPath, [&](std::span<const qint16> samples) {
        detector.add(samples);
        // Reports at most once per 50 ms. There are no reports when the duration is unknown
        // (expected 0), and the fraction is capped at 1 in case the decoded samples exceed the
        // estimate.
        if (progress && expected > 0 && sinceReport.elapsed() >= 50) {
            sinceReport.restart();
            progress(std::min(1.0, double(detector.sampleCount()) / double(expected)));
        }
    }, cancel);
    reading.outcome = decoded.outcome;
    reading.message = decoded.message;
    if (decoded.outcome == SoundDecode::Outcome::Finished)
        reading.activity = detector.finish();
    return reading;
}

namespace {

// The reference file's cue times; false (with the message) when unreadable.
bool readReference(SyncJobState& state)
{
    QString error;
    const std::optional<SubtitleFileOpener::Text> text = SubtitleFileOpener::readText(state.referencePath, &error);
    if (!text) {
        state.message = SubtitleFileOpener::unreadableFileMessage(error);
        return false;
    }
    // Each parsed cue becomes a CueTiming in whole milliseconds; duration_cast truncates any finer
    // part.
    for (const SubtitleItem& cue : parseSubtitleDocument(text->text, QFileInfo(state.referencePath).fileName()))
        state.reference.append({std::chrono::duration_cast<std::chrono::milliseconds>(cue.start).count(),
                                std::chrono::duration_cast<std::chrono::milliseconds>(cue.end).count()});
    return true;
}

void run(SyncJobState& state)
{
    if (!state.referencePath.isEmpty() && !readReference(state))
        return;
    if (state.videoPath.isEmpty()) {
        state.result.activity = SpeechActivity::fromCues(state.reference);
        state.result.proposal = SyncAlignment::align(state.cues, state.result.activity, SyncTarget::Reference);
        state.outcome = SoundDecode::Outcome::Finished;
        return;
    }
    // The cancel flag and progress callback go straight through to the decoder.
    SpeechReading reading = readSpeech(state.videoPath, state.cancelRequested, state.progress);
    state.outcome = reading.outcome;
    state.message = reading.message;
    if (reading.outcome != SoundDecode::Outcome::Finished)
        return;
    state.result.activity = std::move(reading.activity);
    state.result.proposal = SyncAlignment::align(state.cues, state.result.activity, SyncTarget::Speech);
}

} // namespace

SyncJob::SyncJob(QObject* parent) : QObject(parent)
{
    // Registered so that SyncResult can be carried by queued signal connections.
    qRegisterMetaType<SyncResult>();
}

SyncJob::~SyncJob()
{
    stopWorker();
}

void SyncJob::startSpeech(const QString& videoPath, const QList<CueTiming>& cues)
{
    auto state = std::make_shared<SyncJobState>();
    state->videoPath = videoPath;
    state->cues = cues;
    start(std::move(state));
}

void SyncJob::startReference(const QList<CueTiming>& reference, const QList<CueTiming>& cues)
{
    auto state = std::make_shared<SyncJobState>();
    state->reference = reference;
    state->cues = cues;
    start(std::move(state));
}

void SyncJob::startReferenceFile(const QString& path, const QList<CueTiming>& cues)
{
    auto state = std::make_shared<SyncJobState>();
    state->referencePath = path;
    state->cues = cues;
    start(std::move(state));
}

void SyncJob::start(std::shared_ptr<SyncJobState> state)
{
    stopWorker();
    m_state = state;
    // Progress is handed to this thread; a report of an earlier job is dropped.
    state->progress = [this, weak = std::weak_ptr<SyncJobState>(state)](double fraction) {
        QMetaObject::invokeMethod(this, [this, weak, fraction] {
            // The lock is compared with the current job. The extra `m_state` test stops an expired
            // pointer (null) from matching an empty `m_state` (also null) after the job has been
            // stopped.
            if (weak.lock() == m_state && m_state)
                emit progressChanged(fraction);
        }, Qt::QueuedConnection);
    };
    m_thread = QThread::create([state] { run(*state); });
    m_thread->setObjectName(QStringLiteral("sync"));
    // The lambda runs on this object's thread and holds its own copy of `state`, so the state is
    // still alive when `workerEnded` compares it.
    connect(m_thread, &QThread::finished, this, [this, state] { workerEnded(state); });
    m_thread->start(QThread::LowPriority);
}

void SyncJob::cancel()
{
    if (m_state)
        m_state->cancelRequested = true;
}

void SyncJob::stopWorker()
{
    if (!m_thread)
        return;
    // Disconnecting before the wait keeps the stopped thread's finished signal from reaching
    // `workerEnded`, so a stopped job emits nothing. The wait blocks until the worker notices the
    // cancel flag.
    disconnect(m_thread, nullptr, this, nullptr);
    m_state->cancelRequested = true;
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
    m_state.reset();
}

void SyncJob::workerEnded(const std::shared_ptr<SyncJobState>& state)
{
    // A state replaced by a later start is ignored.
    if (state != m_state)
        return;
    m_thread->wait();
    m_thread->deleteLater();
    m_thread = nullptr;
    m_state.reset();
    // The signal is emitted after the job is cleared, so `isRunning` is false in a handler and a
    // handler may start the next job.
    switch (state->outcome) {
    case SoundDecode::Outcome::Finished:
        emit finished(state->result);
        break;
    case SoundDecode::Outcome::Cancelled:
        emit cancelled();
        break;
    case SoundDecode::Outcome::Failed:
        emit failed(state->message);
        break;
    }
}
