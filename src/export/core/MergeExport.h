#pragma once
// The home screen's side of the video export ("MERGE VIDEO"): the checks, the
// quality preset, the output name, a BurnJob with the cues and every overlay
// setting, the cue images drawn by the preview renderer into the job's
// folder, the progress fields with the remaining-time estimate, Cancel, and
// the one closing message.
//
// The coroutines copy what they need before their first wait, so the object
// itself may go away while they run.

#include "engine/core/BurnJob.h"
#include "export/core/ExportJob.h"
#include "export/core/RenderedOverlays.h"
#include "platform/core/OutputFolder.h"
#include "platform/core/UserMessages.h"

#include <QCoro/QCoroTask>

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

// The parts a video export reads and reports to; checked after every wait.
struct ExportParts {
    OverlayParts overlays;
    QPointer<ExportJob> job;
    QPointer<OutputFolder> outputFolder;
    QPointer<UserMessages> messages;

    bool alive() const { return overlays.alive() && job && outputFolder && messages; }
};

// Asks which quality preset to export with (the dialog lives with the widgets).
class QualityChooser {
public:
    virtual ~QualityChooser() = default;
    // nullopt when dismissed.
    virtual QCoro::Task<std::optional<MergeQualityConfig>> chooseQuality(MergeQualityConfig current) = 0;
};

class MergeExportOps {
public:
    MergeExportOps(ExportParts parts, QualityChooser* chooser) : m(std::move(parts)), m_chooser(chooser) {}

    // High, Medium, Low, in this order.
    static const QList<MergeQualityConfig>& mergeQualityPresets();
    static MergeQualityConfig mergeQualityConfig(MergeExportQuality quality);

    // The export: asks for a preset, draws and burns, says how it ended.
    // Never fails outward; reports through the messages.
    QCoro::Task<void> mergeVideoAndSubtitles();

    // ---- the pieces shared with `velmar_ai_app burn`
    // The loaded cues, or the subtitle file read like an opened one when none are loaded.
    static SubtitleList exportCues(const SubtitleDocument& document);
    // Any encoding, Zawgyi converted; throws std::runtime_error naming the file otherwise.
    static SubtitleList readSubtitleFile(const QString& path);
    // The job of an export: the style, watermark, logo and font, the preset's encoder settings.
    static BurnPlan burnPlan(const OverlaySettings& settings, const MergeQualityConfig& preset,
                                   const QString& video, const QString& output);
    // Draws the job's cues with the preview renderer into its work folder, then runs it.
    static QCoro::Task<BurnResult> drawAndBurn(OverlayParts parts, BurnJob& job);
    // "Tessaly" + local time as yyyyMMddHHmmss.
    static QString timestampedOutputName(const QDateTime& now = QDateTime::currentDateTime());

private:
    ExportParts m;
    QualityChooser* m_chooser = nullptr;
};
