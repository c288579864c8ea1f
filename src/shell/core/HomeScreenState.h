#pragma once
// The home screen's working state: the one owner of the cue list, the opened
// video, the style, watermark, logo and AI settings and the progress of every
// long operation. The operations of each area live in their own classes that
// work on this object; after changing fields they call redraw().

#include "document/core/SubtitleItem.h"
#include "platform/core/Services.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

enum class MergeExportQuality { high, medium, low };

// Confirmations go away by themselves; errors stay longer and can be dismissed.
enum class MessageKind { Info, Error };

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

class HomeScreenState : public QObject {
    Q_OBJECT
public:
    explicit HomeScreenState(QObject* parent = nullptr);
    ~HomeScreenState() override;

    // ---- redraw and messages
    // Rebuilds the screen from the fields (listeners connect to changed()).
    void redraw() { emit changed(); }
    // The one way short confirmations and errors reach the user.
    void _showMsg(const QString& text) { emit message(text, MessageKind::Info); }
    // A failure, said in words: stays on screen longer than a confirmation.
    void showError(const QString& text) { emit message(text, MessageKind::Error); }
    // False once the screen is gone; every awaited step checks it.
    bool mounted() const { return _mounted; }
    void setMounted(bool m) { _mounted = m; }
    // The screen is going away: marks it unmounted, cancels the overlay
    // refresh, overlay write and export-ETA timers and releases the player.
    void shutDown();

    // ---- document and cue list
    SubtitleList subtitles;
    int currentIndex = -1;
    int nearestIndex = -1;
    QHash<int, int> subtitleRowKeys;      // cue index -> laid-out row
    int editorScrollController = 0;       // scroll position of the cue list (pixels)
    QString currentFileName = QStringLiteral("NO FILE SELECTED");
    QString subtitleName = QStringLiteral("NO SUBTITLE SELECTED");
    std::optional<QString> subtitlePath;
    // Set by the editor area: brings the row of a cue into view (animated).
    std::function<void(int)> subtitleScrollRequest;

    // ---- history and output folder
    QList<QVariantMap> historyEntries;     // {"name": text, "content": text}
    QString savePath = QStringLiteral("N/A");

    // ---- video
    std::unique_ptr<VideoPlayer> videoController;
    std::optional<QString> videoPath;
    QString videoName = QStringLiteral("NO VIDEO SELECTED");
    bool isVideoLoading = false;
    QString videoLoadingMessage;
    bool videoMinimized = false;

    // ---- transcription and Whisper model
    bool isTranscribing = false;
    QString transcriptionStatus;
    std::optional<QString> nativeWhisperModelPath;
    bool isDownloadingModel = false;
    double modelDownloadProgress = 0;
    bool modelReady = false;
    // Set by the transcription progress dialog's Cancel; ends a local run.
    bool transcriptionCancelRequested = false;

    // ---- batch translation and AI settings
    bool isBatchTranslating = false;
    bool batchCancelRequested = false;
    double batchProgress = 0;
    QString batchStatus;
    QString apiKeyController;
    bool showApiKey = false;
    QString selectedAi = QStringLiteral("Gemini");
    const QStringList aiProviders = defaultAiProviders();
    QString targetLanguage = QStringLiteral("Burmese");
    const QStringList targetLanguages = defaultTargetLanguages();

    // ---- video export
    bool isMerging = false;
    double mergeProgress = 0;
    QString mergeStatus;
    QString mergeEtaText = QStringLiteral("Calculating...");
    std::optional<QDateTime> mergeStartedAt;
    QPointer<QTimer> mergeEtaTimer;
    QList<MergeProgressSample> mergeProgressSamples;
    MergeQualityConfig mergeQuality;

    // ---- subtitle style and placement
    double overlayFontSize = 16;
    double overlayBoxWidth = 0;
    quint32 overlayTextColor = 0xFFFFFF00u;
    quint32 overlayBackgroundColor = 0xFF000000u;
    double overlayBackgroundOpacity = 0.6;
    bool subtitleStrokeEnabled = false;
    quint32 subtitleStrokeColor = 0xFF000000u;
    double subtitleStrokeWidth = 2;
    bool subtitleShadowEnabled = false;
    quint32 subtitleShadowColor = 0xFF000000u;
    double subtitleShadowX = 2;
    double subtitleShadowY = 2;
    QPointF subtitlePosition{0.5, 0.82};
    bool subtitleMoveAll = true;
    bool subtitleOverlaySelected = false;

    // ---- watermark and logo
    bool watermarkEnabled = false;
    QString watermarkText = QStringLiteral("Tessaly");
    QString watermarkTextController;       // the drawer's entry; set from watermarkText at start-up
    QPointF watermarkPosition{0.5, 0.12};
    double watermarkScale = 1.0;
    double watermarkScaleAtGestureStart = 1.0;
    bool logoEnabled = false;
    std::optional<QString> logoPath;
    std::optional<QByteArray> logoBytes;
    std::optional<QString> logoBytesPath;
    double logoAspectRatio = 1.0;
    std::optional<int> logoPixelWidth;
    std::optional<int> logoPixelHeight;
    QPointF logoPosition{0.86, 0.12};
    double logoScale = 1.0;
    double logoScaleAtGestureStart = 1.0;
    double logoOpacity = 1.0;
    QString fullscreenEditTarget = QStringLiteral("subtitle");
    std::function<void()> fullscreenRouteRefresh;

    // ---- fonts and drawer
    QString appFontFamily = QStringLiteral("Pyidaungsu");
    std::optional<QString> customFontPath;
    std::optional<QString> customFontName;
    bool subtitleDrawerExpanded = true;
    bool watermarkLogoDrawerExpanded = false;

    // ---- timers
    QPointer<QTimer> overlayRefreshTimer;
    QPointer<QTimer> persistOverlayTimer;

    static QStringList defaultAiProviders();
    static QStringList defaultTargetLanguages();

signals:
    void changed();
    void message(const QString& text, MessageKind kind);

private:
    bool _mounted = true;
};
