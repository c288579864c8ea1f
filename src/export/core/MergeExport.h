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

// What to do when the merged video's file is already there.
enum class ExistingOutput { Replace, KeepBoth, Cancel };

// Asks which quality preset to export with, and whether an existing file of
// the same name may be replaced (the dialogs live with the widgets).
class QualityChooser {
public:
    virtual ~QualityChooser() = default;
    // nullopt when dismissed.
    virtual QCoro::Task<std::optional<MergeQualityConfig>> chooseQuality(MergeQualityConfig current) = 0;
    // `path` exists. Unasked, both are kept: nothing is overwritten unseen.
    virtual QCoro::Task<ExistingOutput> askReplace(QString path)
    {
        Q_UNUSED(path);
        co_return ExistingOutput::KeepBoth;
    }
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
    // The merged video's file name: the video's own name and the subtitle's
    // language ("talk_my.mp4"), or "talk_subtitled.mp4" when the language is
    // not known.
    static QString mergedOutputName(const QString& videoPath, const QString& language);
    // The subtitle's language: a tag in its file name ("talk.en.srt" gives
    // "en"), else "my" when most cues are Burmese; empty when not known.
    static QString subtitleLanguage(const std::optional<QString>& documentName, const SubtitleList& cues);
    // `path`, or the first of "name (2).mp4", "name (3).mp4", … that is free.
    static QString freeOutputPath(const QString& path);

private:
    ExportParts m;
    QualityChooser* m_chooser = nullptr;
};
