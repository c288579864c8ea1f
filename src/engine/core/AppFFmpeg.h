#pragma once
// The export engine: burns subtitles, a text watermark and a logo into a new
// MP4 with FFmpeg. Everything is a static operation that receives its inputs
// as arguments; FFmpeg itself is reached only through Services::ffmpeg().
//
// Filter values (texts and paths) are quoted for both parsing levels of an
// FFmpeg filter graph, so any cue text, watermark or file name reaches the
// filter literally and can never add options or filters of its own.

#include <QList>
#include <QJsonObject>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

// One pre-rendered subtitle image with its interval and pixel position.
struct AppSubtitleOverlay {
    QString text;       // the cue text that the image shows
    double start = 0;   // first second of display
    double end = 0;     // last second of display
    double x = 0;       // left edge in output pixels
    double y = 0;       // top edge in output pixels
    QString imagePath;  // PNG file
};

// The outcome of an export: the output path on success, the error text otherwise.
struct AppFFmpegResult {
    bool success = false;
    QString detail;
};

// The copies a merge works on.
struct SafeMergeInputs {
    QString videoPath;                // the source video, used in place
    QString subtitleCopy;             // the SRT copy in the work folder
    std::optional<QString> logoCopy;  // the logo copy, when a logo is used
};

// One line of an SRT file as the engine reads it.
struct SrtEntry {
    double start = 0;  // seconds
    double end = 0;    // seconds
    QString text;      // normalised, may contain "\n"
};

// The subtitle look shared by the ASS script and the drawtext alternative.
struct AppSubtitleStyle {
    quint32 backgroundColor = 0xFF000000u;  // ARGB
    quint32 textColor = 0xFFFFFF00u;        // ARGB
    double backgroundOpacity = 0.6;         // 0..1
    double fontSize = 16;                   // 360-line units
    double subtitleX = 0.5;                 // centre, fractions of the frame
    double subtitleY = 0.82;
};

// Watermark and logo, drawn over the subtitles.
struct AppOverlayDecorations {
    std::optional<QString> watermarkText;  // absent when the watermark is off
    double watermarkX = 0.5;
    double watermarkY = 0.12;
    double watermarkScale = 1.0;
    // A PNG of the watermark rendered by the application (in output pixels,
    // centred at watermarkX/Y). When it names an existing file it is overlaid
    // in place of the drawtext watermark: FFmpeg's drawtext does not shape
    // complex scripts such as Myanmar.
    std::optional<QString> watermarkImagePath;
    std::optional<QString> logoPath;  // absent when the logo is off
    std::optional<double> logoWidth;  // output pixels; absent: logoScale x 160
    double logoX = 0.86;
    double logoY = 0.12;
    double logoScale = 1.0;
    double logoOpacity = 1.0;
};

using MergeProgressCallback = std::function<void(double fraction, const QString& status)>;

// Inputs of AppFFmpeg::mergeVideo.
struct AppMergeRequest {
    QString videoPath;
    QString srtPath;
    QString outputPath;
    std::optional<double> durationSeconds;
    MergeProgressCallback onProgress;
    int crf = 28;
    QString preset = QStringLiteral("ultrafast");
    QString audioBitrate = QStringLiteral("128k");
    QString fontFamily = QStringLiteral("Pyidaungsu");
    AppSubtitleStyle style;
    AppOverlayDecorations decorations;
    QList<AppSubtitleOverlay> imageOverlays;
};

class AppFFmpeg {
public:
    // ---- process-wide values, written at the start of each export
    static int _activeExportCrf;
    static QString _activeExportPreset;
    static QString _activeAudioBitrate;
    static std::optional<QString> _activeFontFamily;
    static std::optional<QString> _fontAssetsDir;

    // ---- media probing
    static QCoro::Task<std::optional<QSizeF>> getVideoSize(QString path);
    static QCoro::Task<std::optional<double>> getDurationSeconds(QString path);
    static std::optional<QSizeF> _normalizedVideoSize(std::optional<qint64> width, std::optional<qint64> height,
                                                      const QJsonObject& properties);
    static int _rotationFromStreamProperties(const QJsonObject& properties);

    // ---- ASS subtitle script
    static QCoro::Task<QString> _prepareBurnSubtitleFile(quint32 backgroundColor, QString fontFamily,
                                                         QString subtitlePath, quint32 textColor, QString workDir,
                                                         double backgroundOpacity, double fontSize,
                                                         double subtitleX, double subtitleY);
    // Throws std::runtime_error when the file cannot be read or is not UTF-8.
    static QList<SrtEntry> _readSrtEntries(const QString& path);
    static std::optional<double> _parseSrtTime(const QString& text);
    static QString _assTime(double seconds);
    static QString _assEscape(const QString& text);
    static QString _assColor(quint32 argb, double alpha = 1.0);
    static bool _subtitleFileHasRenderableText(const QString& path);
    static QString _normalizeMyanmarUnicodeText(const QString& text);

    // ---- burn-in fonts
    static QString _fontForText(const QString& text);
    static QString _fontFamilyForText(const QString& text);
    static std::optional<QString> _firstExistingFont(const QStringList& names);
    static QStringList _systemFontDirectories();
    static bool _containsRange(const QString& text, char32_t first, char32_t last);
    static QCoro::Task<void> _ensureBundledFonts(QString workDir);
    static QString _bestFontsDir();

    // ---- filter graph and argument builder
    static QList<QStringList> _burnSubtitleAttempts(const AppOverlayDecorations& decorations, QString outputPath,
                                                    const AppSubtitleStyle& style,
                                                    const QList<AppSubtitleOverlay>& imageOverlays,
                                                    QString subtitlePath, QString videoPath);
    static QStringList _burnSubtitleArguments(const AppOverlayDecorations& decorations, QString outputPath,
                                              const QList<AppSubtitleOverlay>& imageOverlays, QString subtitlePath,
                                              QString videoPath,
                                              std::optional<QString> overrideVideoFilter = std::nullopt);
    static QStringList _imageOverlayArguments(const AppOverlayDecorations& decorations, QString outputPath,
                                              const QList<AppSubtitleOverlay>& overlays, QString inputPath);
    static QList<AppSubtitleOverlay> _validImageOverlays(const std::optional<QList<AppSubtitleOverlay>>& overlays);
    static QString _subtitleFilter(const QString& subtitlePath);
    static QString _watermarkFilter(const QString& text, double x, double y, double scale);
    static std::optional<QString> _drawTextSubtitleFilter(const QString& subtitlePath, const AppSubtitleStyle& style);
    static QString _subtitleDrawTextFilter(const QString& text, quint32 backgroundColor, quint32 textColor,
                                           double start, double end, double backgroundOpacity, double fontSize,
                                           double x, double y);
    static QString _ffmpegColor(quint32 argb, double alpha = 1.0);
    // A text as a drawtext "text" value (no surrounding quotes needed).
    static QString _drawTextEscape(const QString& text);
    // A file path as a filter option value (no surrounding quotes needed).
    static QString _filterPathEscape(const QString& path);

    // ---- merge driver
    static QCoro::Task<AppFFmpegResult> mergeVideo(AppMergeRequest request);
    static QCoro::Task<AppFFmpegResult> _runBatchedImageOverlayMergeWithKit(AppMergeRequest request,
                                                                           QList<AppSubtitleOverlay> overlays,
                                                                           QString workDir);
    static QList<QList<AppSubtitleOverlay>> _imageOverlayBatches(const QList<AppSubtitleOverlay>& overlays);
    static QCoro::Task<bool> _hasUsableOutput(QString path, std::optional<double> expected);
    static QString _summarizeLog(const QString& log);
    static QCoro::Task<SafeMergeInputs> _prepareSafeInputs(std::optional<QString> logoPath, QString srtPath,
                                                           QString videoPath, QString workDir);
    static QCoro::Task<QString> _mediaExtensionOr(QString path);
    static QString _extensionOr(const QString& path, const QString& fallback);
    static QCoro::Task<QString> _createSafeWorkDir();
    static QCoro::Task<void> _cleanupWorkDir(QString workDir);
    static QCoro::Task<void> _deleteStaleOutput(QString path);

    // ---- number texts shared by the builders
    static QString _timeText(double seconds);  // shortest round-trip form, "3.0" for whole numbers
    static QString _fixed(double value, int decimals);
};
