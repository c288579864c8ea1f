#pragma once
// The look of everything drawn over the video (subtitle style, watermark,
// logo) as plain values, so that the preview, the export images and the
// command line draw from the same numbers. Read from the home screen, or from
// a preference file without widgets or a keyring (the command line).

#include <QImage>
#include <QPointF>
#include <QString>

#include <optional>

class HomeScreenState;
class Preferences;

struct SubtitleStyleSettings {
    QString fontFamily = QStringLiteral("Pyidaungsu");  // the app's font choice
    double fontSize = 16;        // pixels of a 360-line picture
    double boxWidth = 0;         // fraction of the picture width; 0: automatic
    quint32 textColor = 0xFFFFFF00u;
    quint32 backgroundColor = 0xFF000000u;
    double backgroundOpacity = 0.6;
    bool strokeEnabled = false;
    quint32 strokeColor = 0xFF000000u;
    double strokeWidth = 2;
    bool shadowEnabled = false;
    quint32 shadowColor = 0xFF000000u;
    double shadowX = 2;
    double shadowY = 2;
    QPointF position{0.5, 0.82};
    bool moveAll = true;
};

struct WatermarkSettings {
    bool enabled = false;
    QString text = QStringLiteral("Tessaly");
    QPointF position{0.5, 0.12};
    double scale = 1.0;

    bool visible() const { return enabled && !text.trimmed().isEmpty(); }
};

struct LogoSettings {
    bool enabled = false;
    std::optional<QString> path;  // the stored copy of the picked image
    QPointF position{0.86, 0.12};
    double scale = 1.0;
    double opacity = 1.0;
};

struct OverlaySettings {
    SubtitleStyleSettings subtitle;
    WatermarkSettings watermark;
    LogoSettings logo;
    std::optional<QString> customFontPath;  // for the "Custom Font" choice

    static OverlaySettings fromState(const HomeScreenState& state);
    // The stored values with the same defaults and corrections as at start-up.
    static OverlaySettings fromPreferences(const Preferences& preferences);
};
