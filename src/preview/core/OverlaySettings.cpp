#include "preview/core/OverlaySettings.h"

#include "platform/core/Services.h"
#include "platform/core/AppFonts.h"

#include <algorithm>
#include <cmath>

namespace {

// The readers below follow SettingsStore::loadStoredSettings key by key.
class Reader {
public:
    explicit Reader(const Preferences& p) : _p(p) {}

    double real(const QString& key, double fallback) const
    {
        const auto v = _p.getDouble(key);
        return v && std::isfinite(*v) ? *v : fallback;
    }
    double clamped(const QString& key, double fallback, double lo, double hi) const
    {
        return std::clamp(real(key, fallback), lo, hi);
    }
    std::optional<quint32> color(const QString& key) const
    {
        if (const auto v = _p.getInt(key))
            return quint32(quint64(*v) & 0xFFFFFFFFu);
        return std::nullopt;
    }
    bool flag(const QString& key, bool fallback) const { return _p.getBool(key).value_or(fallback); }
    QString text(const QString& key, const QString& fallback) const { return _p.getString(key).value_or(fallback); }

private:
    const Preferences& _p;
};

void readSubtitleStyle(const Reader& r, SubtitleStyle& s)
{
    s.fontSize = r.real(QStringLiteral("overlay_font_size"), s.fontSize);
    s.boxWidth = r.clamped(QStringLiteral("overlay_box_width"), s.boxWidth, 0.0, 0.98);
    s.textColor = r.color(QStringLiteral("overlay_text_color")).value_or(s.textColor);
    // A box colour that is no preset gives its alpha to the opacity and is
    // made opaque; a stored opacity wins over that; still no preset: black.
    quint32 background = r.color(QStringLiteral("overlay_background_color")).value_or(0xFF000000u);
    double opacity = s.backgroundOpacity;
    if (!OverlaySettings::isBackgroundColorPreset(background)) {
        opacity = double(background >> 24) / 255.0;
        background |= 0xFF000000u;
    }
    s.backgroundOpacity = r.real(QStringLiteral("overlay_background_opacity"), opacity);
    s.backgroundColor = OverlaySettings::isBackgroundColorPreset(background) ? background : 0xFF000000u;
    s.strokeEnabled = r.flag(QStringLiteral("subtitle_stroke_enabled"), s.strokeEnabled);
    s.strokeColor = r.color(QStringLiteral("subtitle_stroke_color")).value_or(s.strokeColor);
    s.strokeWidth = r.clamped(QStringLiteral("subtitle_stroke_width"), s.strokeWidth, 1.0, 20.0);
    s.shadowEnabled = r.flag(QStringLiteral("subtitle_shadow_enabled"), s.shadowEnabled);
    s.shadowColor = r.color(QStringLiteral("subtitle_shadow_color")).value_or(s.shadowColor);
    s.shadowX = r.clamped(QStringLiteral("subtitle_shadow_x"), s.shadowX, 1.0, 30.0);
    s.shadowY = r.clamped(QStringLiteral("subtitle_shadow_y"), s.shadowY, 1.0, 30.0);
    s.position = QPointF(r.clamped(QStringLiteral("subtitle_pos_x"), s.position.x(), 0.05, 0.95),
                         r.clamped(QStringLiteral("subtitle_pos_y"), s.position.y(), 0.08, 0.95));
    s.moveAll = r.flag(QStringLiteral("subtitle_move_all"), s.moveAll);
}

} // namespace

const QList<QPair<QString, quint32>>& OverlaySettings::backgroundColorPresets()
{
    static const QList<QPair<QString, quint32>> presets = {
        {QStringLiteral("Black"), 0xFF000000u}, {QStringLiteral("White"), 0xFFFFFFFFu},
        {QStringLiteral("Blue"), 0xFF1E3A8Au},  {QStringLiteral("Green"), 0xFF14532Du},
        {QStringLiteral("Red"), 0xFF7F1D1Du},   {QStringLiteral("Purple"), 0xFF4C1D95u},
        {QStringLiteral("Brown"), 0xFF5D4037u},
    };
    return presets;
}

bool OverlaySettings::isBackgroundColorPreset(quint32 argb)
{
    const auto& presets = backgroundColorPresets();
    return std::any_of(presets.begin(), presets.end(), [argb](const auto& p) { return p.second == argb; });
}

OverlaySettings OverlaySettings::fromParts(const StyleSettings& style, const WatermarkLogoSettings& overlays)
{
    OverlaySettings o;
    o.subtitle = style.style();
    o.watermark = overlays.watermark();
    o.logo = overlays.logo();
    o.customFontPath = style.customFontPath();
    return o;
}

OverlaySettings OverlaySettings::fromPreferences(const Preferences& preferences)
{
    const Reader r(preferences);
    OverlaySettings o;
    o.subtitle.fontFamily = resolveSavedAppFontFamily(preferences.getString(QStringLiteral("app_font_family")));
    readSubtitleStyle(r, o.subtitle);
    o.customFontPath = preferences.getString(QStringLiteral("custom_font_path"));

    WatermarkSettings& w = o.watermark;
    w.enabled = r.flag(QStringLiteral("watermark_enabled"), w.enabled);
    w.text = r.text(QStringLiteral("watermark_text"), w.text);
    w.position = QPointF(r.clamped(QStringLiteral("watermark_pos_x"), w.position.x(), 0.0, 1.0),
                         r.clamped(QStringLiteral("watermark_pos_y"), w.position.y(), 0.0, 1.0));
    w.scale = r.real(QStringLiteral("watermark_scale"), w.scale);

    LogoSettings& l = o.logo;
    l.enabled = r.flag(QStringLiteral("logo_enabled"), l.enabled);
    l.path = preferences.getString(QStringLiteral("logo_path"));
    l.position = QPointF(r.clamped(QStringLiteral("logo_pos_x"), l.position.x(), 0.0, 1.0),
                         r.clamped(QStringLiteral("logo_pos_y"), l.position.y(), 0.0, 1.0));
    l.scale = r.real(QStringLiteral("logo_scale"), l.scale);
    l.opacity = r.clamped(QStringLiteral("logo_opacity"), l.opacity, 0.0, 1.0);
    return o;
}
