#pragma once
// Every preference the app stores, declared once: its key in preferences.ini,
// its type, its default and the range a stored number is clamped to. Readers
// and writers go through PreferenceValues, so a key string lives only here.

#include "platform/core/Services.h"

#include <QLatin1StringView>
#include <QString>
#include <QVariant>

#include <limits>
#include <optional>
#include <span>

enum class PreferenceKey {
    // The subtitle box
    FontSize,
    BoxWidth,
    TextColor,
    BackgroundColor,
    BackgroundOpacity,
    StrokeEnabled,
    StrokeColor,
    StrokeWidth,
    ShadowEnabled,
    ShadowColor,
    ShadowX,
    ShadowY,
    SubtitleX,
    SubtitleY,
    MoveAllSubtitles,
    // Watermark and logo
    WatermarkEnabled,
    WatermarkText,
    WatermarkX,
    WatermarkY,
    WatermarkScale,
    LogoEnabled,
    LogoPath,
    LogoX,
    LogoY,
    LogoScale,
    LogoOpacity,
    // Fonts
    AppFontFamily,
    CustomFontPath,
    CustomFontName,
    // Window
    SubtitleDrawerExpanded,
    WatermarkLogoDrawerExpanded,
    VideoMinimized,
    OutputFolder,
    VideoShareWide,
    VideoShareStacked,
    TimelineHeight,
    LastVideoFolder,
    LastSubtitleFolder,
    LastImageFolder,
    LastFontFolder,
    LastFileFolder,
    LastOutputFolder,
    // Timing checks
    CueMinDuration,
    CueMaxDuration,
    CueMaxCharsPerSecond,
    // Burmese input
    BurmeseVisualOrder,
    BurmeseVisualOrderAsked,
    // AI and transcription
    SelectedAi,
    TargetLanguage,
    BatchSize,
    SpeechLanguage,
    WhisperModelPath,
    WhisperModelUrl,
    WhisperModelPageUrl,
    PrivacyPolicyUrl,
    // One value per AI provider: the key is the prefix followed by the provider's id.
    AiHostOfProvider,
    AiModelOfProvider,
    AiTranscriptionModelOfProvider,
    // Written by earlier versions; read once to move the value elsewhere, then removed.
    // The documents of the history sheet, as JSON (now the recent documents' own files).
    LegacyHistory,
    LegacyApiKey,
    LegacyLogoBytes,
    LegacyLogoExtension,
};

enum class PreferenceType { Text, Integer, Real, Flag, Color };

struct PreferenceEntry {
    PreferenceKey key;
    QLatin1StringView name;  // the key in the file, or the prefix of a per-provider key
    PreferenceType type;
    QVariant fallback;  // invalid: nothing unless stored
    // The range of the control that sets it.
    double minimum = -std::numeric_limits<double>::infinity();
    double maximum = std::numeric_limits<double>::infinity();
    // A stored number outside the range reads as the nearest bound; when
    // false it is kept as stored (earlier versions wrote such values and
    // their pictures rely on them).
    bool clampStored = true;
    bool perProvider = false;
    bool legacy = false;

    bool clamped() const { return clampStored && minimum > -std::numeric_limits<double>::infinity(); }
};

namespace PreferenceSchema {
std::span<const PreferenceEntry> entries();
const PreferenceEntry& entry(PreferenceKey key);
// The key in the file; `providerId` only for the per-provider entries.
QString name(PreferenceKey key, const QString& providerId = {});
} // namespace PreferenceSchema

// Typed reads of declared preferences from one store. A stored number
// outside its declared range reads as the nearest bound; a value stored with
// another type, or not finite, reads as absent.
class PreferenceReader {
public:
    explicit PreferenceReader(const Preferences& store) : m_reader(store) {}

    std::optional<QString> storedText(PreferenceKey key, const QString& providerId = {}) const;
    std::optional<qint64> storedInteger(PreferenceKey key) const;
    std::optional<double> storedReal(PreferenceKey key) const;
    std::optional<bool> storedFlag(PreferenceKey key) const;
    std::optional<quint32> storedColor(PreferenceKey key) const;

    // Stored value, else the declared default.
    QString text(PreferenceKey key) const;
    qint64 integer(PreferenceKey key) const;
    double real(PreferenceKey key) const;
    bool flag(PreferenceKey key) const;
    quint32 color(PreferenceKey key) const;

    bool contains(PreferenceKey key, const QString& providerId = {}) const;

private:
    const Preferences& m_reader;
};

// Typed reads and writes of declared preferences over one store.
class PreferenceValues : public PreferenceReader {
public:
    explicit PreferenceValues(Preferences& store) : PreferenceReader(store), m_store(store) {}

    void setText(PreferenceKey key, const QString& value, const QString& providerId = {});
    void setInteger(PreferenceKey key, qint64 value);
    void setReal(PreferenceKey key, double value);
    void setFlag(PreferenceKey key, bool value);
    void setColor(PreferenceKey key, quint32 argb);
    // Writes `value` when present, else removes the key.
    void setOptionalText(PreferenceKey key, const std::optional<QString>& value);
    void remove(PreferenceKey key, const QString& providerId = {});
    PreferencesWrite sync() { return m_store.sync(); }
    void syncInBackground() { m_store.syncInBackground(); }

private:
    Preferences& m_store;
};

// The values of the app's own store (Services::preferences()).
PreferenceValues storedPreferences();
