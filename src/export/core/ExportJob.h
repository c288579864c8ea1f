#pragma once
// The video export in progress: whether one runs, its progress and status,
// the remaining-time estimate (refreshed every second while it runs) and the
// quality preset it was started with. Cancel reaches the running burn here.

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <optional>

enum class MergeExportQuality { high, medium, low };

struct MergeQualityConfig {
    MergeExportQuality quality = MergeExportQuality::medium;
    QString label = QStringLiteral("Medium");
    QString description = QStringLiteral("Balanced quality and size");
    int crf = 28;
    QString preset = QStringLiteral("ultrafast");
    QString audioBitrate = QStringLiteral("128k");
};

struct MergeProgressSample {
    double progress = 0;
    QDateTime time;
};

struct MergeProgressSnapshot {
    double progress = 0;
    std::optional<QDateTime> startedAt;
};

class BurnJob;

class ExportJob : public QObject {
    Q_OBJECT
public:
    explicit ExportJob(QObject* parent = nullptr);

    bool isRunning() const { return m_running; }
    double progress() const { return m_progress; }
    const QString& status() const { return m_status; }
    const QString& etaText() const { return m_etaText; }
    const std::optional<QDateTime>& startedAt() const { return m_startedAt; }
    const MergeQualityConfig& quality() const { return m_quality; }
    const QList<MergeProgressSample>& samples() const { return m_samples; }

    // A run starts: the preset, the clock, the once-a-second estimate.
    void begin(const MergeQualityConfig& preset);
    // Stores fraction (0..1, clamped) and status, adds a sample and reformats
    // the remaining time.
    void updateProgress(const QString& status, double fraction);
    // The run ended (in any way); the estimate stops.
    void finish();

    // The burn that Cancel ends while it runs.
    void setBurn(BurnJob* job);
    void cancel();

    // The clock-free pieces of the estimate (tests and benchmarks).
    static void recordSample(QList<MergeProgressSample>& samples, double progress, const QDateTime& now);
    static QString formatEta(const MergeProgressSnapshot& snapshot, const QList<MergeProgressSample>& samples,
                             const QDateTime& now);
    static QString calculatingText() { return QStringLiteral("Calculating..."); }

    static constexpr int etaTimerIntervalMs = 1000;
    static constexpr qint64 sampleKeepMs = 45000;
    static constexpr qint64 sampleMinSpacingMs = 3000;

signals:
    void runningChanged(bool running);
    void progressChanged();

private:
    void refreshEta();

    bool m_running = false;
    double m_progress = 0;
    QString m_status;
    QString m_etaText = calculatingText();
    std::optional<QDateTime> m_startedAt;
    QList<MergeProgressSample> m_samples;
    MergeQualityConfig m_quality;
    QTimer m_etaTimer;
    QPointer<BurnJob> m_burn;
};
