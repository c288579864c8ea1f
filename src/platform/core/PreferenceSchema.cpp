#include "platform/core/PreferenceSchema.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using K = PreferenceKey;
using T = PreferenceType;

PreferenceEntry plain(K key, const char* name, T type, QVariant fallback = {})
{
    return {key, QLatin1StringView(name), type, std::move(fallback)};
}

PreferenceEntry ranged(K key, const char* name, double fallback, double minimum, double maximum, T type = T::Real)
{
    return {key, QLatin1StringView(name), type, fallback, minimum, maximum};
}

// A range for the control only: stored values are read as they are.
PreferenceEntry unclamped(K key, const char* name, double fallback, double minimum, double maximum)
{
    PreferenceEntry e = ranged(key, name, fallback, minimum, maximum);
    e.clampStored = false;
    return e;
}

PreferenceEntry perProvider(K key, const char* prefix)
{
    PreferenceEntry e{key, QLatin1StringView(prefix), T::Text, {}};
    e.perProvider = true;
    return e;
}

PreferenceEntry legacy(K key, const char* name)
{
    PreferenceEntry e{key, QLatin1StringView(name), T::Text, {}};
    e.legacy = true;
    return e;
}

// In the order of PreferenceKey; checked once below.
const std::vector<PreferenceEntry>& table()
{
    static const std::vector<PreferenceEntry> entries = [] {
        std::vector<PreferenceEntry> t{
            unclamped(K::FontSize, "overlay_font_size", 16, 6, 240),
            ranged(K::BoxWidth, "overlay_box_width", 0, 0, 0.98),
            plain(K::TextColor, "overlay_text_color", T::Color, 0xFFFFFF00u),
            plain(K::BackgroundColor, "overlay_background_color", T::Color, 0xFF000000u),
            unclamped(K::BackgroundOpacity, "overlay_background_opacity", 0.6, 0, 1),
            plain(K::StrokeEnabled, "subtitle_stroke_enabled", T::Flag, false),
            plain(K::StrokeColor, "subtitle_stroke_color", T::Color, 0xFF000000u),
            ranged(K::StrokeWidth, "subtitle_stroke_width", 2, 1, 20),
            plain(K::ShadowEnabled, "subtitle_shadow_enabled", T::Flag, false),
            plain(K::ShadowColor, "subtitle_shadow_color", T::Color, 0xFF000000u),
            ranged(K::ShadowX, "subtitle_shadow_x", 2, 1, 30),
            ranged(K::ShadowY, "subtitle_shadow_y", 2, 1, 30),
            ranged(K::SubtitleX, "subtitle_pos_x", 0.5, 0.05, 0.95),
            ranged(K::SubtitleY, "subtitle_pos_y", 0.82, 0.08, 0.95),
            plain(K::MoveAllSubtitles, "subtitle_move_all", T::Flag, true),
            plain(K::WatermarkEnabled, "watermark_enabled", T::Flag, false),
            plain(K::WatermarkText, "watermark_text", T::Text, QStringLiteral("Tessaly")),
            ranged(K::WatermarkX, "watermark_pos_x", 0.5, 0, 1),
            ranged(K::WatermarkY, "watermark_pos_y", 0.12, 0, 1),
            unclamped(K::WatermarkScale, "watermark_scale", 1, 0.35, 4),
            plain(K::LogoEnabled, "logo_enabled", T::Flag, false),
            plain(K::LogoPath, "logo_path", T::Text),
            ranged(K::LogoX, "logo_pos_x", 0.86, 0, 1),
            ranged(K::LogoY, "logo_pos_y", 0.12, 0, 1),
            unclamped(K::LogoScale, "logo_scale", 1, 0.1, 5),
            ranged(K::LogoOpacity, "logo_opacity", 1, 0, 1),
            plain(K::AppFontFamily, "app_font_family", T::Text),
            plain(K::CustomFontPath, "custom_font_path", T::Text),
            plain(K::CustomFontName, "custom_font_name", T::Text),
            plain(K::SubtitleDrawerExpanded, "subtitle_drawer_expanded", T::Flag, true),
            plain(K::WatermarkLogoDrawerExpanded, "watermark_logo_drawer_expanded", T::Flag, false),
            plain(K::VideoMinimized, "video_minimized", T::Flag, false),
            plain(K::OutputFolder, "custom_save_path", T::Text),
            // The picture's share of the window beside the list and above it.
            plain(K::VideoShareWide, "layout_video_share_wide", T::Real),
            plain(K::VideoShareStacked, "layout_video_share_stacked", T::Real),
            // The timeline's height under the picture, in pixels.
            ranged(K::TimelineHeight, "layout_timeline_height", 150, 60, 600, T::Integer),
            plain(K::LastVideoFolder, "last_folder_video", T::Text),
            plain(K::LastSubtitleFolder, "last_folder_subtitle", T::Text),
            plain(K::LastImageFolder, "last_folder_image", T::Text),
            plain(K::LastFontFolder, "last_folder_font", T::Text),
            plain(K::LastFileFolder, "last_folder_file", T::Text),
            plain(K::LastOutputFolder, "last_folder_output", T::Text),
            // Cues shorter or longer than these (seconds), or faster to read
            // (characters per second), are marked. Under 0.7 s a cue flashes
            // by; beyond 7 s it lingers over the next shot; 20 characters a
            // second is about the fastest comfortable reading speed.
            ranged(K::CueMinDuration, "timing_min_duration", 0.7, 0.1, 3),
            ranged(K::CueMaxDuration, "timing_max_duration", 7, 2, 20),
            ranged(K::CueMaxCharsPerSecond, "timing_max_chars_per_second", 20, 5, 40),
            // "I type Burmese in visual order" (ေ before its consonant), and
            // whether the app has asked once.
            plain(K::BurmeseVisualOrder, "burmese_visual_order", T::Flag, false),
            plain(K::BurmeseVisualOrderAsked, "burmese_visual_order_asked", T::Flag, false),
            plain(K::SelectedAi, "selected_ai", T::Text),
            plain(K::TargetLanguage, "target_lang", T::Text),
            ranged(K::BatchSize, "batch_size", 30, 1, 200, T::Integer),
            plain(K::SpeechLanguage, "speech_language", T::Text, QStringLiteral("auto")),
            plain(K::WhisperModelPath, "native_whisper_model_path", T::Text),
            plain(K::WhisperModelUrl, "whisper_model_url", T::Text),
            plain(K::WhisperModelPageUrl, "whisper_model_page_url", T::Text),
            plain(K::PrivacyPolicyUrl, "privacy_policy_url", T::Text),
            perProvider(K::AiHostOfProvider, "ai_host_"),
            perProvider(K::AiModelOfProvider, "ai_model_"),
            perProvider(K::AiTranscriptionModelOfProvider, "ai_transcription_model_"),
            legacy(K::LegacyHistory, "master_db_final"),
            legacy(K::LegacyApiKey, "api_key"),
            legacy(K::LegacyLogoBytes, "logo_bytes_b64"),
            legacy(K::LegacyLogoExtension, "logo_detected_ext"),
        };
        for (size_t i = 0; i < t.size(); ++i)
            Q_ASSERT(size_t(t[i].key) == i);
        return t;
    }();
    return entries;
}

std::optional<double> finite(std::optional<double> v)
{
    return v && std::isfinite(*v) ? v : std::nullopt;
}

} // namespace

std::span<const PreferenceEntry> PreferenceSchema::entries()
{
    return table();
}

const PreferenceEntry& PreferenceSchema::entry(PreferenceKey key)
{
    return table().at(size_t(key));
}

QString PreferenceSchema::name(PreferenceKey key, const QString& providerId)
{
    const PreferenceEntry& e = entry(key);
    Q_ASSERT(e.perProvider != providerId.isEmpty());
    return e.perProvider ? e.name + providerId : QString(e.name);
}

std::optional<QString> PreferenceReader::storedText(PreferenceKey key, const QString& providerId) const
{
    return m_reader.getString(PreferenceSchema::name(key, providerId));
}

std::optional<qint64> PreferenceReader::storedInteger(PreferenceKey key) const
{
    const PreferenceEntry& e = PreferenceSchema::entry(key);
    const std::optional<qint64> v = m_reader.getInt(PreferenceSchema::name(key));
    if (!v || !e.clamped())
        return v;
    return std::clamp(*v, qint64(e.minimum), qint64(e.maximum));
}

std::optional<double> PreferenceReader::storedReal(PreferenceKey key) const
{
    const PreferenceEntry& e = PreferenceSchema::entry(key);
    const std::optional<double> v = finite(m_reader.getDouble(PreferenceSchema::name(key)));
    if (!v || !e.clamped())
        return v;
    return std::clamp(*v, e.minimum, e.maximum);
}

std::optional<bool> PreferenceReader::storedFlag(PreferenceKey key) const
{
    return m_reader.getBool(PreferenceSchema::name(key));
}

std::optional<quint32> PreferenceReader::storedColor(PreferenceKey key) const
{
    // Colours are stored as integers; only the low 32 bits (ARGB) count.
    if (const auto v = m_reader.getInt(PreferenceSchema::name(key)))
        return quint32(quint64(*v) & 0xFFFFFFFFu);
    return std::nullopt;
}

QString PreferenceReader::text(PreferenceKey key) const
{
    return storedText(key).value_or(PreferenceSchema::entry(key).fallback.toString());
}

qint64 PreferenceReader::integer(PreferenceKey key) const
{
    return storedInteger(key).value_or(PreferenceSchema::entry(key).fallback.toLongLong());
}

double PreferenceReader::real(PreferenceKey key) const
{
    return storedReal(key).value_or(PreferenceSchema::entry(key).fallback.toDouble());
}

bool PreferenceReader::flag(PreferenceKey key) const
{
    return storedFlag(key).value_or(PreferenceSchema::entry(key).fallback.toBool());
}

quint32 PreferenceReader::color(PreferenceKey key) const
{
    return storedColor(key).value_or(PreferenceSchema::entry(key).fallback.toUInt());
}

bool PreferenceReader::contains(PreferenceKey key, const QString& providerId) const
{
    return m_reader.contains(PreferenceSchema::name(key, providerId));
}

void PreferenceValues::setText(PreferenceKey key, const QString& value, const QString& providerId)
{
    Q_ASSERT(PreferenceSchema::entry(key).type == PreferenceType::Text);
    m_store.setString(PreferenceSchema::name(key, providerId), value);
}

void PreferenceValues::setInteger(PreferenceKey key, qint64 value)
{
    Q_ASSERT(PreferenceSchema::entry(key).type == PreferenceType::Integer);
    m_store.setInt(PreferenceSchema::name(key), value);
}

void PreferenceValues::setReal(PreferenceKey key, double value)
{
    Q_ASSERT(PreferenceSchema::entry(key).type == PreferenceType::Real);
    m_store.setDouble(PreferenceSchema::name(key), value);
}

void PreferenceValues::setFlag(PreferenceKey key, bool value)
{
    Q_ASSERT(PreferenceSchema::entry(key).type == PreferenceType::Flag);
    m_store.setBool(PreferenceSchema::name(key), value);
}

void PreferenceValues::setColor(PreferenceKey key, quint32 argb)
{
    Q_ASSERT(PreferenceSchema::entry(key).type == PreferenceType::Color);
    m_store.setInt(PreferenceSchema::name(key), qint64(argb));
}

void PreferenceValues::setOptionalText(PreferenceKey key, const std::optional<QString>& value)
{
    if (value)
        setText(key, *value);
    else
        remove(key);
}

void PreferenceValues::remove(PreferenceKey key, const QString& providerId)
{
    m_store.remove(PreferenceSchema::name(key, providerId));
}

PreferenceValues storedPreferences()
{
    return PreferenceValues(Services::preferences());
}
