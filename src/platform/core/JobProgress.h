#pragma once
// A long run in progress (a transcription, a download, a batch translation,
// opening a big file): whether it runs, how far it is, and whether Cancel was
// asked, which the run reads at its next step.

#include <QObject>
#include <QString>

// Progress of one kind of run; fractions are 0..1.
class JobProgress : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool isRunning() const { return m_running; }
    double progress() const { return m_progress; }
    const QString& status() const { return m_status; }
    bool isCancelRequested() const { return m_cancelRequested; }

    // A run starts: progress 0, no Cancel asked yet.
    void start(const QString& status = {});
    void setProgress(double fraction);
    void setStatus(const QString& status);
    void finish();
    void requestCancel();

signals:
    void runningChanged(bool running);
    void progressChanged();
    // For work on another thread, which cannot poll isCancelRequested().
    void cancelRequested();

private:
    bool m_running = false;
    double m_progress = 0;
    QString m_status;
    bool m_cancelRequested = false;
};
