#include "shell/core/SettingsStore.h"

#include "preview/core/OverlaySettings.h"

#include "platform/core/AppFonts.h"
#include "platform/core/PreferenceSchema.h"

#include <QDebug>
#include <QDir>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

const QString kApiKey = PreferenceSchema::name(PreferenceKey::LegacyApiKey);
const QString kFolderOfEarlierVersion = QStringLiteral("Marrowby");

using K = PreferenceKey;

Preferences& prefs() { return Services::preferences(); }

// Per-screen bookkeeping of the API key writes: they are made one after the
// other so that the last value typed is the one stored, and the user is told
// only once that the key cannot be remembered.
class ApiKeyKeeper : public QObject {
public:
    explicit ApiKeyKeeper(QObject* parent) : QObject(parent) { setObjectName(QStringLiteral("apiKeyKeeper")); }
    bool writing = false;
    std::optional<QString> pending;
    bool toldUnavailable = false;

    static ApiKeyKeeper& of(AppContext& state)
    {
        for (QObject* child : state.children())
            if (auto* k = dynamic_cast<ApiKeyKeeper*>(child))
                return *k;
        return *new ApiKeyKeeper(&state);
    }
};

void reportStoreUnavailable(AppContext& state, const QString& error)
{
    auto& keeper = ApiKeyKeeper::of(state);
    if (keeper.toldUnavailable)
        return;
    keeper.toldUnavailable = true;
    // The error text comes from the store and never holds the secret.
    qWarning().noquote() << QStringLiteral("Credential store unavailable: ") + error;
    state.messages.info(SettingsStore::keyNotRememberedMessage());
}

} // namespace

QString SettingsStore::defaultDesktopSavePath()
{
    Folders& folders = Services::folders();
    const QString base = folders.downloads().value_or(folders.documents());
    const QString path = base + QStringLiteral("/Tessaly");
    QDir().mkpath(path);
    return path;
}

QString SettingsStore::keyNotRememberedMessage()
{
    return QStringLiteral("No keyring available: the API key is kept only until the app closes.");
}

void SettingsStore::loadStoredSettings()
{
    AppContext& s = _state;

    // Output folder first.
    const PreferenceValues values = storedPreferences();
    const auto storedSavePath = values.storedText(K::OutputFolder);
    if (!storedSavePath) {
        s.outputFolder.setPath(defaultDesktopSavePath());
    } else if (storedSavePath->contains(kFolderOfEarlierVersion)) {
        s.outputFolder.setPath(defaultDesktopSavePath());
        saveSavePath();
    } else {
        s.outputFolder.setPath(*storedSavePath);
    }

    s.ai.setProvider(values.storedText(K::SelectedAi).value_or(s.ai.provider()));
    s.ai.setTargetLanguage(values.storedText(K::TargetLanguage).value_or(s.ai.targetLanguage()));

    // The same reading the command line does, so both draw the same picture.
    const OverlaySettings stored = OverlaySettings::fromPreferences(prefs());
    appFontFamilyNotifier().setValue(stored.subtitle.fontFamily);
    s.style.setCustomFont(stored.customFontPath, values.storedText(K::CustomFontName));
    s.style.setStyle(stored.subtitle);
    s.overlays.setWatermark(stored.watermark);
    s.overlays.setLogo(stored.logo);

    s.player.setMinimized(values.flag(K::VideoMinimized));
    s.whisperModel.setPath(values.storedText(K::WhisperModelPath));
    s.cueLimits.load(values);
    s.myanmarTyping.load(values);
    s.subtitleDrawerExpanded = values.flag(K::SubtitleDrawerExpanded);
    s.watermarkLogoDrawerExpanded = values.flag(K::WatermarkLogoDrawerExpanded);
}

QCoro::Task<void> SettingsStore::loadApiKey()
{
    QPointer<AppContext> state(&_state);
    const CredentialResult stored = co_await Services::credentials().read(kApiKey);
    if (!state)
        co_return;

    if (stored.ok && stored.value) {
        state->ai.setApiKey(*stored.value);
        // A copy an earlier version left in clear is out of date: drop it.
        if (prefs().contains(kApiKey)) {
            prefs().remove(kApiKey);
            prefs().syncInBackground();
        }
        co_return;
    }

    const auto plain = prefs().getString(kApiKey);
    if (!stored.ok) {
        // No credential store: use a key left by an earlier version for this
        // session, but leave it where it is so it can be moved once the
        // store is reachable again. With no key there is nothing to tell yet
        // (the user hears it when entering one).
        if (plain) {
            state->ai.setApiKey(*plain);
            reportStoreUnavailable(*state, stored.error);
        }
        co_return;
    }
    if (!plain)
        co_return;

    // Move the key of an earlier version into the credential store.
    state->ai.setApiKey(*plain);
    const CredentialResult moved = co_await Services::credentials().write(kApiKey, *plain);
    if (!state)
        co_return;
    if (moved.ok) {
        prefs().remove(kApiKey);
        prefs().syncInBackground();
    } else {
        reportStoreUnavailable(*state, moved.error);
    }
}

QCoro::Task<void> SettingsStore::saveApiKey(QString key)
{
    QPointer<AppContext> state(&_state);
    ApiKeyKeeper* keeper = &ApiKeyKeeper::of(_state);
    keeper->pending = key;
    if (keeper->writing)
        co_return;  // the running write loop stores it next
    keeper->writing = true;

    // The user's value replaces any key an earlier version left in clear.
    if (prefs().contains(kApiKey)) {
        prefs().remove(kApiKey);
        prefs().syncInBackground();
    }
    while (keeper->pending) {
        const QString value = *std::exchange(keeper->pending, std::nullopt);
        const CredentialResult r = co_await Services::credentials().write(kApiKey, value);
        if (!state)
            co_return;  // keeper went with the state
        if (!r.ok)
            reportStoreUnavailable(*state, r.error);
    }
    keeper->writing = false;
}

void SettingsStore::writeOverlaySettings()
{
    storeOverlaySettings();
    prefs().syncInBackground();
}

PreferencesWrite SettingsStore::writeBeforeClosing()
{
    if (_state.persistOverlayTimer.isActive()) {
        _state.persistOverlayTimer.stop();
        storeOverlaySettings();
    }
    return prefs().sync();
}

void SettingsStore::storeOverlaySettings()
{
    const AppContext& s = _state;
    const SubtitleStyle& style = s.style.style();
    PreferenceValues p = storedPreferences();
    p.setReal(K::FontSize, style.fontSize);
    p.setReal(K::BoxWidth, style.boxWidth);
    p.setColor(K::TextColor, style.textColor);
    p.setColor(K::BackgroundColor, style.backgroundColor);
    p.setReal(K::BackgroundOpacity, style.backgroundOpacity);
    p.setFlag(K::StrokeEnabled, style.strokeEnabled);
    p.setColor(K::StrokeColor, style.strokeColor);
    p.setReal(K::StrokeWidth, style.strokeWidth);
    p.setFlag(K::ShadowEnabled, style.shadowEnabled);
    p.setColor(K::ShadowColor, style.shadowColor);
    p.setReal(K::ShadowX, style.shadowX);
    p.setReal(K::ShadowY, style.shadowY);
    p.setReal(K::SubtitleX, style.position.x());
    p.setReal(K::SubtitleY, style.position.y());
    p.setFlag(K::MoveAllSubtitles, style.moveAll);
    const WatermarkSettings& watermark = s.overlays.watermark();
    p.setFlag(K::WatermarkEnabled, watermark.enabled);
    p.setText(K::WatermarkText, watermark.text);
    p.setReal(K::WatermarkX, watermark.position.x());
    p.setReal(K::WatermarkY, watermark.position.y());
    p.setReal(K::WatermarkScale, watermark.scale);
    p.setFlag(K::SubtitleDrawerExpanded, s.subtitleDrawerExpanded);
    p.setFlag(K::WatermarkLogoDrawerExpanded, s.watermarkLogoDrawerExpanded);
    const LogoSettings& logo = s.overlays.logo();
    p.setFlag(K::LogoEnabled, logo.enabled);
    p.setOptionalText(K::LogoPath, logo.path);
    // Stored by an earlier version; never read.
    p.remove(K::LegacyLogoBytes);
    p.remove(K::LegacyLogoExtension);
    p.setReal(K::LogoX, logo.position.x());
    p.setReal(K::LogoY, logo.position.y());
    p.setReal(K::LogoScale, logo.scale);
    p.setReal(K::LogoOpacity, logo.opacity);
}

void SettingsStore::persistOverlaySettings()
{
    writeOverlaySettings();
}

void SettingsStore::persistOverlaySettingsSoon()
{
    QTimer& timer = _state.persistOverlayTimer;
    timer.setInterval(persistOverlayDelayMs);
    timer.setTimerType(Qt::PreciseTimer);
    if (!timer.property("connected").toBool()) {
        AppContext* state = &_state;
        QObject::connect(&timer, &QTimer::timeout, state, [state] { SettingsStore(*state).writeOverlaySettings(); });
        timer.setProperty("connected", true);
    }
    timer.start();
}

void SettingsStore::watchOverlaySettings()
{
    AppContext* state = &_state;
    const auto soon = [state] { SettingsStore(*state).persistOverlaySettingsSoon(); };
    QObject::connect(&state->style, &StyleSettings::styleChanged, state, soon);
    QObject::connect(&state->overlays, &WatermarkLogoSettings::watermarkChanged, state, soon);
    QObject::connect(&state->overlays, &WatermarkLogoSettings::logoChanged, state, soon);
    QObject::connect(&state->myanmarTyping, &MyanmarTypingSetting::changed, state, [state] {
        PreferenceValues p = storedPreferences();
        state->myanmarTyping.store(p);
        p.syncInBackground();
    });
}

void SettingsStore::writePendingOverlaySettings()
{
    if (!_state.persistOverlayTimer.isActive())
        return;
    _state.persistOverlayTimer.stop();
    writeOverlaySettings();
}

void SettingsStore::saveSelectedAi()
{
    PreferenceValues p = storedPreferences();
    p.setText(K::SelectedAi, _state.ai.provider());
    p.syncInBackground();
}

void SettingsStore::saveTargetLanguage()
{
    PreferenceValues p = storedPreferences();
    p.setText(K::TargetLanguage, _state.ai.targetLanguage());
    p.syncInBackground();
}

QString SettingsStore::speechLanguageCode()
{
    return storedPreferences().text(K::SpeechLanguage);
}

PreferencesWrite SettingsStore::saveSpeechLanguageCode(const QString& code)
{
    PreferenceValues p = storedPreferences();
    p.setText(K::SpeechLanguage, code);
    return p.sync();
}

void SettingsStore::saveAppFontFamily()
{
    PreferenceValues p = storedPreferences();
    p.setText(K::AppFontFamily, _state.style.style().fontFamily);
    p.syncInBackground();
}

void SettingsStore::saveCustomFont()
{
    PreferenceValues p = storedPreferences();
    if (_state.style.customFontPath())
        p.setText(K::CustomFontPath, *_state.style.customFontPath());
    if (_state.style.customFontName())
        p.setText(K::CustomFontName, *_state.style.customFontName());
    p.setText(K::AppFontFamily, fontCustom);
    p.syncInBackground();
}

void SettingsStore::saveSavePath()
{
    PreferenceValues p = storedPreferences();
    p.setText(K::OutputFolder, _state.outputFolder.path());
    p.syncInBackground();
}

void SettingsStore::saveNativeWhisperModelPath()
{
    PreferenceValues p = storedPreferences();
    p.setOptionalText(K::WhisperModelPath, _state.whisperModel.path());
    p.syncInBackground();
}
