#pragma once
// Syncing a subtitle as one piece of work off the UI thread: the video's
// sound decoded and its speech found (or a reference subtitle's cues taken
// as the speech), then the cues fitted onto it. The proposal comes back
// with the speech it was fitted to, so a split point can be moved and the
// fit counted again before it is applied.

#include "timeline/core/SoundDecode.h"
#include "timeline/core/SyncAlignment.h"

#include <QMetaType>
#include <QObject>

#include <atomic>
#include <functional>
#include <memory>

class QThread;
struct SyncJobState;

struct SpeechReading {
    SoundDecode::Outcome outcome = SoundDecode::Outcome::Failed;
    QString message;  // for Failed: a sentence naming the video
    SpeechActivity activity;
};

// The speech of a video, read on the calling thread; progress 0..1 by the
// decoded time against the video's duration.
SpeechReading readSpeech(const QString& videoPath, const std::atomic<bool>& cancel,
                         const std::function<void(double)>& progress = {});

// What a finished job hands back.
struct SyncResult {
    SyncProposal proposal;
    SpeechActivity activity;
};
Q_DECLARE_METATYPE(SyncResult)

class SyncJob : public QObject {
    Q_OBJECT
public:
    explicit SyncJob(QObject* parent = nullptr);
    // Cancels a running job and waits for its thread.
    ~SyncJob() override;

    // Fits `cues` onto the speech of the video. A running job is cancelled
    // first (without a signal). Exactly one of finished, failed or cancelled
    // follows, always after the call has returned.
    void startSpeech(const QString& videoPath, const QList<CueTiming>& cues);
    // Fits `cues` onto the cues of a reference subtitle.
    void startReference(const QList<CueTiming>& reference, const QList<CueTiming>& cues);
    // The same with the reference read from a subtitle file (any format and
    // encoding the document reader takes) on the worker.
    void startReferenceFile(const QString& path, const QList<CueTiming>& cues);
    void cancel();
    bool isRunning() const { return m_thread != nullptr; }

signals:
    void progressChanged(double fraction);
    void finished(const SyncResult& result);
    void failed(const QString& message);
    void cancelled();

private:
    void start(std::shared_ptr<SyncJobState> state);
    void stopWorker();
    void workerEnded(const std::shared_ptr<SyncJobState>& state);

    QThread* m_thread = nullptr;
    std::shared_ptr<SyncJobState> m_state;
};
