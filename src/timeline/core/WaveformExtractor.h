#pragma once
// Reads the peaks of a video's sound on a worker thread: from the cache when
// the video is unchanged since last time, else by letting ffmpeg decode the
// first audio track to 8-kHz mono samples on its standard output and
// reducing them as they arrive (nothing the size of the sound is ever held).
// The result is kept in the cache for the next time.

#include "timeline/core/WaveformPeaks.h"

#include <QObject>
#include <QString>

#include <memory>

class QThread;
// The state one extraction shares with its worker thread.
struct WaveformJob;

class WaveformExtractor : public QObject {
    Q_OBJECT
public:
    explicit WaveformExtractor(QObject* parent = nullptr);
    // Cancels a running extraction and waits for its thread.
    ~WaveformExtractor() override;

    // Where peaks are kept; WaveformCache::defaultFolder() unless set.
    void setCacheFolder(const QString& folder);
    QString cacheFolder() const { return m_cacheFolder; }

    // Starts reading the video's peaks; a running extraction is cancelled
    // first (without a signal). Exactly one of finished, failed or cancelled
    // follows, always after start() has returned.
    void start(const QString& videoPath);
    // Ends the extraction (ffmpeg is killed); cancelled() follows.
    void cancel();

    bool isRunning() const { return m_thread != nullptr; }
    QString videoPath() const { return m_videoPath; }
    // 0..1 by the decoded time against the video's duration.
    double progress() const { return m_progress; }

signals:
    void progressChanged(double fraction);
    void finished(const WaveformPeaks& peaks);
    // A sentence for the user that names the video.
    void failed(const QString& message);
    void cancelled();

private:
    void stopWorker();
    void workerEnded(const std::shared_ptr<WaveformJob>& job);

    QString m_cacheFolder;
    QString m_videoPath;
    double m_progress = 0;
    QThread* m_thread = nullptr;
    std::shared_ptr<WaveformJob> m_job;
};
