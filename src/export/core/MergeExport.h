#pragma once
// The home screen's side of the video export ("MERGE VIDEO"): the checks, the
// quality preset, the output name, a BurnJob with the cues and every overlay
// setting, the cue images drawn by the preview renderer into the job's
// folder, the progress fields with the remaining-time estimate, Cancel, and
// the one closing message.
//
// Construct it on the spot with the state. The coroutines copy what they need
// before their first wait, so the object itself may go away while they run.

#include "engine/core/BurnJob.h"
#include "shell/core/AppContext.h"

#include <QCoro/QCoroTask>

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

struct MergeProgressSnapshot {
    double progress = 0;
    std::optional<QDateTime> startedAt;
};

class MergeExportOps {
public:
    explicit MergeExportOps(AppContext& state) : _state(&state) {}

    // ---- presets
    // High, Medium, Low, in this order.
    static const QList<MergeQualityConfig>& mergeQualityPresets();
    static MergeQualityConfig _mergeQualityConfig(MergeExportQuality quality);

    // ---- the quality dialog, provided by the widget side
    using QualityChooser = std::function<QCoro::Task<std::optional<MergeQualityConfig>>(AppContext&)>;
    static void setQualityChooser(QualityChooser chooser);
    // Asks for a preset; nullopt when dismissed (or when no dialog is registered).
    QCoro::Task<std::optional<MergeQualityConfig>> _showMergeQualityDialog();

    // ---- the export
    // Never fails outward; reports through the message bar.
    QCoro::Task<void> _mergeVideoAndSubtitles();
    // Cancel on the progress bar: ends the state's running export, if any.
    static void cancelRunningMerge(AppContext& state);

    // ---- the pieces shared with `velmar_ai_app burn`
    // The loaded cues, or the subtitle file read by the document reader when none are loaded.
    static SubtitleList exportCues(const AppContext& state);
    // Strict UTF-8; throws std::runtime_error naming the file otherwise.
    static SubtitleList readSubtitleFile(const QString& path);
    // The job of an export: the state's style, watermark, logo and font, the preset's encoder settings.
    static BurnJobSpec burnJobSpec(const AppContext& state, const MergeQualityConfig& preset,
                                   const QString& video, const QString& output);
    // Draws the job's cues with the preview renderer into its work folder, then runs it.
    static QCoro::Task<BurnResult> drawAndBurn(QPointer<AppContext> state, BurnJob& job);
    // Nothing to ask on this platform: completes at once with true.
    QCoro::Task<bool> _checkAndRequestPermissions();
    // "Tessaly" + local time as yyyyMMddHHmmss.
    static QString _timestampedOutputName(const QDateTime& now = QDateTime::currentDateTime());

    // ---- progress
    void _beginMerge(const MergeQualityConfig& preset);
    // Stores fraction (0..1) and status, adds a sample and reformats the
    // remaining time. Does not redraw.
    void _updateMergeProgress(const QString& status, double fraction);
    void _recordMergeProgressSample(double progress);
    QString _formatMergeEta(const MergeProgressSnapshot& snapshot) const;
    void _endMergeEtaTimer();

    // The clock-free forms of the two above (tests and benchmarks).
    static void recordSample(QList<MergeProgressSample>& samples, double progress, const QDateTime& now);
    static QString formatEta(const MergeProgressSnapshot& snapshot, const QList<MergeProgressSample>& samples,
                             const QDateTime& now);

    static constexpr int etaTimerIntervalMs = 1000;
    static constexpr qint64 sampleKeepMs = 45000;
    static constexpr qint64 sampleMinSpacingMs = 3000;

private:
    QPointer<AppContext> _state;
};
