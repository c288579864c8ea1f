#include "shell/core/SettingsStore.h"

#include "preview/core/OverlaySettings.h"

#include "platform/core/AppFonts.h"

#include <QDebug>
#include <QDir>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

const QString kApiKey = QStringLiteral("api_key");
const QString kFolderOfEarlierVersion = QStringLiteral("Marrowby");

Preferences& prefs() { return Services::preferences(); }

void writeColor(const QString& key, quint32 argb) { prefs().setInt(key, qint64(argb)); }

bool readFlag(const QString& key, bool fallback) { return prefs().getBool(key).value_or(fallback); }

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

const QList<QPair<QString, quint32>>& SettingsStore::backgroundColorPresets()
{
    return OverlaySettings::backgroundColorPresets();
}

bool SettingsStore::isBackgroundColorPreset(quint32 argb)
{
    return OverlaySettings::isBackgroundColorPreset(argb);
}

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
    const auto storedSavePath = prefs().getString(QStringLiteral("custom_save_path"));
    if (!storedSavePath) {
        s.outputFolder.setPath(defaultDesktopSavePath());
    } else if (storedSavePath->contains(kFolderOfEarlierVersion)) {
        s.outputFolder.setPath(defaultDesktopSavePath());
        saveSavePath();
    } else {
        s.outputFolder.setPath(*storedSavePath);
    }

    s.ai.setProvider(prefs().getString(QStringLiteral("selected_ai")).value_or(s.ai.provider()));
    s.ai.setTargetLanguage(prefs().getString(QStringLiteral("target_lang")).value_or(s.ai.targetLanguage()));

    // The same reading the command line does, so both draw the same picture.
    const OverlaySettings stored = OverlaySettings::fromPreferences(prefs());
    appFontFamilyNotifier().setValue(stored.subtitle.fontFamily);
    s.style.setCustomFont(stored.customFontPath, prefs().getString(QStringLiteral("custom_font_name")));
    s.style.setStyle(stored.subtitle);
    s.overlays.setWatermark(stored.watermark);
    s.overlays.setLogo(stored.logo);

    s.player.setMinimized(readFlag(QStringLiteral("video_minimized"), s.player.isMinimized()));
    s.whisperModel.setPath(prefs().getString(QStringLiteral("native_whisper_model_path")));
    s.subtitleDrawerExpanded = readFlag(QStringLiteral("subtitle_drawer_expanded"), s.subtitleDrawerExpanded);
    s.watermarkLogoDrawerExpanded =
        readFlag(QStringLiteral("watermark_logo_drawer_expanded"), s.watermarkLogoDrawerExpanded);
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
            prefs().sync();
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
        prefs().sync();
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
        prefs().sync();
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
    const AppContext& s = _state;
    Preferences& p = prefs();
    p.setDouble(QStringLiteral("overlay_font_size"), s.style.style().fontSize);
    p.setDouble(QStringLiteral("overlay_box_width"), s.style.style().boxWidth);
    writeColor(QStringLiteral("overlay_text_color"), s.style.style().textColor);
    writeColor(QStringLiteral("overlay_background_color"), s.style.style().backgroundColor);
    p.setDouble(QStringLiteral("overlay_background_opacity"), s.style.style().backgroundOpacity);
    p.setBool(QStringLiteral("subtitle_stroke_enabled"), s.style.style().strokeEnabled);
    writeColor(QStringLiteral("subtitle_stroke_color"), s.style.style().strokeColor);
    p.setDouble(QStringLiteral("subtitle_stroke_width"), s.style.style().strokeWidth);
    p.setBool(QStringLiteral("subtitle_shadow_enabled"), s.style.style().shadowEnabled);
    writeColor(QStringLiteral("subtitle_shadow_color"), s.style.style().shadowColor);
    p.setDouble(QStringLiteral("subtitle_shadow_x"), s.style.style().shadowX);
    p.setDouble(QStringLiteral("subtitle_shadow_y"), s.style.style().shadowY);
    p.setDouble(QStringLiteral("subtitle_pos_x"), s.style.style().position.x());
    p.setDouble(QStringLiteral("subtitle_pos_y"), s.style.style().position.y());
    p.setBool(QStringLiteral("subtitle_move_all"), s.style.style().moveAll);
    p.setBool(QStringLiteral("watermark_enabled"), s.overlays.watermark().enabled);
    p.setString(QStringLiteral("watermark_text"), s.overlays.watermark().text);
    p.setDouble(QStringLiteral("watermark_pos_x"), s.overlays.watermark().position.x());
    p.setDouble(QStringLiteral("watermark_pos_y"), s.overlays.watermark().position.y());
    p.setDouble(QStringLiteral("watermark_scale"), s.overlays.watermark().scale);
    p.setBool(QStringLiteral("subtitle_drawer_expanded"), s.subtitleDrawerExpanded);
    p.setBool(QStringLiteral("watermark_logo_drawer_expanded"), s.watermarkLogoDrawerExpanded);
    p.setBool(QStringLiteral("logo_enabled"), s.overlays.logo().enabled);
    if (s.overlays.logo().path)
        p.setString(QStringLiteral("logo_path"), *s.overlays.logo().path);
    else
        p.remove(QStringLiteral("logo_path"));
    // Stored by an earlier version; never read.
    p.remove(QStringLiteral("logo_bytes_b64"));
    p.remove(QStringLiteral("logo_detected_ext"));
    p.setDouble(QStringLiteral("logo_pos_x"), s.overlays.logo().position.x());
    p.setDouble(QStringLiteral("logo_pos_y"), s.overlays.logo().position.y());
    p.setDouble(QStringLiteral("logo_scale"), s.overlays.logo().scale);
    p.setDouble(QStringLiteral("logo_opacity"), s.overlays.logo().opacity);
    p.sync();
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
    prefs().setString(QStringLiteral("selected_ai"), _state.ai.provider());
    prefs().sync();
}

void SettingsStore::saveTargetLanguage()
{
    prefs().setString(QStringLiteral("target_lang"), _state.ai.targetLanguage());
    prefs().sync();
}

QString SettingsStore::speechLanguageCode()
{
    return prefs().getString(QStringLiteral("speech_language")).value_or(QStringLiteral("auto"));
}

void SettingsStore::saveSpeechLanguageCode(const QString& code)
{
    prefs().setString(QStringLiteral("speech_language"), code);
    prefs().sync();
}

void SettingsStore::saveAppFontFamily()
{
    prefs().setString(QStringLiteral("app_font_family"), _state.style.style().fontFamily);
    prefs().sync();
}

void SettingsStore::saveCustomFont()
{
    if (_state.style.customFontPath())
        prefs().setString(QStringLiteral("custom_font_path"), *_state.style.customFontPath());
    if (_state.style.customFontName())
        prefs().setString(QStringLiteral("custom_font_name"), *_state.style.customFontName());
    prefs().setString(QStringLiteral("app_font_family"), QStringLiteral("Custom Font"));
    prefs().sync();
}

void SettingsStore::saveSavePath()
{
    prefs().setString(QStringLiteral("custom_save_path"), _state.outputFolder.path());
    prefs().sync();
}

void SettingsStore::saveNativeWhisperModelPath()
{
    if (_state.whisperModel.path())
        prefs().setString(QStringLiteral("native_whisper_model_path"), *_state.whisperModel.path());
    else
        prefs().remove(QStringLiteral("native_whisper_model_path"));
    prefs().sync();
}

void SettingsStore::saveHistoryText(const QString& json)
{
    prefs().setString(QStringLiteral("master_db_final"), json);
    prefs().sync();
}
