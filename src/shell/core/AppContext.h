#pragma once
// The application context: owns the parts of one open window (the document,
// the player session, the style, the watermark and logo, the export, the AI
// settings and jobs) and nothing else. It sits at the top: the areas know
// only the parts they are handed, never this class.

#include "ai/core/AiJobs.h"
#include "ai/core/AiParts.h"
#include "ai/core/AiSettings.h"
#include "document/core/Autosave.h"
#include "document/core/DocumentAutosave.h"
#include "document/core/DocumentHistory.h"
#include "document/core/DocumentParts.h"
#include "document/core/SubtitleDocument.h"
#include "export/core/ExportJob.h"
#include "export/core/MergeExport.h"
#include "export/core/TextExportOps.h"
#include "document/core/SubtitleDocumentOps.h"
#include "platform/core/FileIntake.h"
#include "platform/core/OutputFolder.h"
#include "platform/core/UserMessages.h"
#include "preview/core/PlayerSession.h"
#include "preview/core/PreviewParts.h"
#include "preview/core/StyleSettings.h"
#include "preview/core/WatermarkLogoSettings.h"
#include "timeline/core/CueLimitsSetting.h"

#include <QObject>
#include <QTimer>

class AppContext : public QObject, public PlacementCommits {
    Q_OBJECT
public:
    // `dataFolder` holds what the application keeps for itself (autosaves,
    // the recent documents).
    explicit AppContext(QObject* parent = nullptr);
    AppContext(const QString& dataFolder, QObject* parent);
    ~AppContext() override;

    // The user's data folder in the real application.
    static QString defaultDataFolder();

    // The window is going away with the user's consent: the player is
    // released, pending writes stop, the autosave is removed.
    void shutDown();
    // The process was told to end (SIGTERM, SIGINT): every running job is
    // asked to stop, and the unsaved work is written to the autosave now and
    // kept there for recovery at the next start, whatever shutDown does later.
    void stopForTermination();
    // A transcription, translation, export, model download or file opening runs.
    bool workRunning() const;

    // The parts each area's operations are handed.
    SubtitleDocumentOps documentOps() { return {document, history, messages}; }
    // What the document's widgets (the editor, its dialogs, the history sheet) show and change.
    DocumentParts documentParts() { return {&document, &history, &recentDocuments, &messages, fileIntake}; }
    OverlayParts overlayParts() { return {&document, &player, &style, &overlays}; }
    ExportParts exportParts() { return {overlayParts(), &exportJob, &outputFolder, &messages}; }
    TextExportParts textExportParts() { return {document, history, outputFolder, messages, style}; }
    AiParts aiParts(std::function<QCoro::Task<void>()> pickVideo = {})
    {
        return {&document, &history, &messages, &ai, &batch, &transcription, &whisperModel, &outputFolder, &player,
                std::move(pickVideo)};
    }
    // The AI parts with this window's video picker: a transcription started
    // without a video first asks for one.
    AiParts transcriptionParts();

    // What the video band's widgets show and change. A drag's end writes the
    // overlay settings still waiting in the coalescing timer.
    PreviewParts previewParts() { return {&document, &player, &style, &overlays, &messages, this, fileIntake}; }
    void placementCommitted() override;

    UserMessages messages;
    OutputFolder outputFolder;
    SubtitleDocument document;
    // After the document: the autosave reads its cues until it is gone.
    Autosave autosave;
    DocumentAutosave documentAutosave;
    // Before the history, which writes through it until it is gone.
    RecentDocuments recentDocuments;
    DocumentHistory history;
    PlayerSession player;
    StyleSettings style;
    WatermarkLogoSettings overlays;
    ExportJob exportJob;
    AiSettings ai;
    JobProgress transcription;
    WhisperModelState whisperModel;
    JobProgress batch;
    // A subtitle file being read and parsed.
    JobProgress opening;
    CueLimitsSetting cueLimits;

    // The window's opener, for the parts that ask the user for a file; null
    // until the window sets it (and in tests without a window).
    FileIntake* fileIntake = nullptr;

    // Which sections of the settings drawer are open (stored with the style).
    bool subtitleDrawerExpanded = true;
    bool watermarkLogoDrawerExpanded = false;
    // Coalesces bursts of overlay changes into one preference write.
    QTimer persistOverlayTimer;

private:
    bool m_keepAutosave = false;
};
