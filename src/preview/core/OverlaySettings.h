#pragma once
// The look of everything drawn over the video (subtitle style, watermark,
// logo) as plain values, so that the preview, the export images and the
// command line draw from the same numbers. Read from the open window's
// parts, or from a preference file without widgets or a keyring (the
// command line).

#include "document/core/SubtitleStyle.h"
#include "preview/core/StyleSettings.h"
#include "preview/core/WatermarkLogoSettings.h"

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

class Preferences;

struct OverlaySettings {
    SubtitleStyle subtitle;
    WatermarkSettings watermark;
    LogoSettings logo;
    std::optional<QString> customFontPath;  // for the "Custom Font" choice

    static OverlaySettings fromParts(const StyleSettings& style, const WatermarkLogoSettings& overlays);
    // The stored values with the same defaults and corrections as at start-up.
    static OverlaySettings fromPreferences(const Preferences& preferences);

    // The seven opaque box colours a stored background colour must be one of.
    static const QList<QPair<QString, quint32>>& backgroundColorPresets();
    static bool isBackgroundColorPreset(quint32 argb);
};
