#include "preview/core/OverlaySettings.h"

#include "platform/core/PreferenceSchema.h"
#include "platform/core/Services.h"
#include "platform/core/AppFonts.h"

#include <algorithm>

namespace {

using K = PreferenceKey;

void readSubtitleStyle(const PreferenceReader& r, SubtitleStyle& s)
{
    s.fontSize = r.real(K::FontSize);
    s.boxWidth = r.real(K::BoxWidth);
    s.textColor = r.color(K::TextColor);
    // A box colour that is no preset gives its alpha to the opacity and is
    // made opaque; a stored opacity wins over that; still no preset: black.
    quint32 background = r.color(K::BackgroundColor);
    double opacity = r.real(K::BackgroundOpacity);
    if (!OverlaySettings::isBackgroundColorPreset(background)) {
        opacity = double(background >> 24) / 255.0;
        background |= 0xFF000000u;
    }
    s.backgroundOpacity = r.storedReal(K::BackgroundOpacity).value_or(opacity);
    s.backgroundColor = OverlaySettings::isBackgroundColorPreset(background) ? background : 0xFF000000u;
    s.strokeEnabled = r.flag(K::StrokeEnabled);
    s.strokeColor = r.color(K::StrokeColor);
    s.strokeWidth = r.real(K::StrokeWidth);
    s.shadowEnabled = r.flag(K::ShadowEnabled);
    s.shadowColor = r.color(K::ShadowColor);
    s.shadowX = r.real(K::ShadowX);
    s.shadowY = r.real(K::ShadowY);
    s.position = QPointF(r.real(K::SubtitleX), r.real(K::SubtitleY));
    s.moveAll = r.flag(K::MoveAllSubtitles);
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
    const PreferenceReader r(preferences);
    OverlaySettings o;
    o.subtitle.fontFamily = resolveSavedAppFontFamily(r.storedText(K::AppFontFamily));
    readSubtitleStyle(r, o.subtitle);
    o.customFontPath = r.storedText(K::CustomFontPath);

    WatermarkSettings& w = o.watermark;
    w.enabled = r.flag(K::WatermarkEnabled);
    w.text = r.text(K::WatermarkText);
    w.position = QPointF(r.real(K::WatermarkX), r.real(K::WatermarkY));
    w.scale = r.real(K::WatermarkScale);

    LogoSettings& l = o.logo;
    l.enabled = r.flag(K::LogoEnabled);
    l.path = r.storedText(K::LogoPath);
    l.position = QPointF(r.real(K::LogoX), r.real(K::LogoY));
    l.scale = r.real(K::LogoScale);
    l.opacity = r.real(K::LogoOpacity);
    return o;
}
