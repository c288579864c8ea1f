#pragma once
// The export engine's shared pieces: the values a burn is described with,
// media probing through Services::ffmpeg(), and the quoting of values put
// into an FFmpeg filter graph. The burn itself is a BurnJob.
//
// Filter values (texts and paths) are quoted for both parsing levels of an
// FFmpeg filter graph, so any text or file name reaches the filter literally
// and can never add options or filters of its own.

#include <QJsonObject>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>

// One pre-rendered subtitle image with its interval and pixel position.
struct AppSubtitleOverlay {
    QString text;       // the cue text that the image shows
    double start = 0;   // first second of display
    double end = 0;     // the image is gone from this second on
    double x = 0;       // left edge in output pixels
    double y = 0;       // top edge in output pixels
    QString imagePath;  // PNG file, when `png` is empty
    QByteArray png;     // the PNG itself, when kept in memory
};

// The subtitle look of the ASS script.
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

class AppFFmpeg {
public:
    // ---- media probing
    static QCoro::Task<std::optional<QSizeF>> getVideoSize(QString path);
    static QCoro::Task<std::optional<double>> getDurationSeconds(QString path);
    static std::optional<QSizeF> normalizedVideoSize(std::optional<qint64> width, std::optional<qint64> height,
                                                      const QJsonObject& properties);
    static int rotationFromStreamProperties(const QJsonObject& properties);
    // The first video stream's size of an ffprobe answer (rotation applied).
    static std::optional<QSizeF> videoSizeFromProbe(const QJsonObject& probe);
    // format.duration of an ffprobe answer.
    static std::optional<double> durationFromProbe(const QJsonObject& probe);

    // ---- filter values
    static QString ffmpegColor(quint32 argb, double alpha = 1.0);
    // A text as a drawtext "text" value (no surrounding quotes needed).
    static QString drawTextEscape(const QString& text);
    // A file path as a filter option value (no surrounding quotes needed).
    static QString filterPathEscape(const QString& path);

    // ---- logs and file names
    // The last problem lines of an FFmpeg log (at most four lines, 600 characters).
    static QString summarizeLog(const QString& log);
    static QString extensionOr(const QString& path, const QString& fallback);
    // ".png", ".jpg" or ".webp" from the file's first bytes, else its extension.
    static QString mediaExtensionOr(const QString& path);

    // ---- number texts shared by the builders
    static QString timeText(double seconds);  // shortest round-trip form, "3.0" for whole numbers
    static QString fixedText(double value, int decimals);  // non-finite values read as 0
    static double clampedValue(double value, double low, double high);  // NaN reads as low
};
