#pragma once
// The application context: owns the parts of one open window (the document,
// the player session, the style, the watermark and logo, the export, the AI
// settings and jobs) and nothing else. It sits at the top: the areas know
// only the parts they are handed, never this class.

#include "ai/core/AiJobs.h"
#include "ai/core/AiSettings.h"
#include "document/core/DocumentHistory.h"
#include "document/core/SubtitleDocument.h"
#include "export/core/ExportJob.h"
#include "platform/core/OutputFolder.h"
#include "platform/core/UserMessages.h"
#include "preview/core/PlayerSession.h"
#include "preview/core/StyleSettings.h"
#include "preview/core/WatermarkLogoSettings.h"

#include <QObject>
#include <QTimer>

class AppContext : public QObject {
    Q_OBJECT
public:
    explicit AppContext(QObject* parent = nullptr);
    ~AppContext() override;

    // The window is going away: the player is released, pending writes stop.
    void shutDown();

    UserMessages messages;
    OutputFolder outputFolder;
    SubtitleDocument document;
    DocumentHistory history;
    PlayerSession player;
    StyleSettings style;
    WatermarkLogoSettings overlays;
    ExportJob exportJob;
    AiSettings ai;
    JobProgress transcription;
    WhisperModelState whisperModel;
    JobProgress batch;

    // Which sections of the settings drawer are open (stored with the style).
    bool subtitleDrawerExpanded = true;
    bool watermarkLogoDrawerExpanded = false;
    // Coalesces bursts of overlay changes into one preference write.
    QTimer persistOverlayTimer;
};
