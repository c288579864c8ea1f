#include "shell/core/SettingsStore.h"

#include "shell/core/AppFonts.h"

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

std::optional<double> readReal(const QString& key)
{
    auto v = prefs().getDouble(key);
    if (v && !std::isfinite(*v))
        return std::nullopt;  // an unreadable number counts as absent
    return v;
}

double readReal(const QString& key, double fallback) { return readReal(key).value_or(fallback); }

double readClamped(const QString& key, double fallback, double lo, double hi)
{
    return std::clamp(readReal(key, fallback), lo, hi);
}

// Colours are stored as the non-negative 32-bit ARGB value.
std::optional<quint32> readColor(const QString& key)
{
    if (auto v = prefs().getInt(key))
        return quint32(quint64(*v) & 0xFFFFFFFFu);
    return std::nullopt;
}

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

    static ApiKeyKeeper& of(HomeScreenState& state)
    {
        for (QObject* child : state.children())
            if (auto* k = dynamic_cast<ApiKeyKeeper*>(child))
                return *k;
        return *new ApiKeyKeeper(&state);
    }
};

void reportStoreUnavailable(HomeScreenState& state, const QString& error)
{
    auto& keeper = ApiKeyKeeper::of(state);
    if (keeper.toldUnavailable)
        return;
    keeper.toldUnavailable = true;
    // The error text comes from the store and never holds the secret.
    qWarning().noquote() << QStringLiteral("Credential store unavailable: ") + error;
    state._showMsg(SettingsStore::keyNotRememberedMessage());
}

} // namespace

const QList<QPair<QString, quint32>>& SettingsStore::backgroundColorPresets()
{
    static const QList<QPair<QString, quint32>> presets = {
        {QStringLiteral("Black"), 0xFF000000u}, {QStringLiteral("White"), 0xFFFFFFFFu},
        {QStringLiteral("Blue"), 0xFF1E3A8Au},  {QStringLiteral("Green"), 0xFF14532Du},
        {QStringLiteral("Red"), 0xFF7F1D1Du},   {QStringLiteral("Purple"), 0xFF4C1D95u},
        {QStringLiteral("Brown"), 0xFF5D4037u},
    };
    return presets;
}

bool SettingsStore::isBackgroundColorPreset(quint32 argb)
{
    const auto& presets = backgroundColorPresets();
    return std::any_of(presets.begin(), presets.end(), [argb](const auto& p) { return p.second == argb; });
}

QString SettingsStore::_defaultDesktopSavePath()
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
    HomeScreenState& s = _state;

    // Output folder first.
    const auto storedSavePath = prefs().getString(QStringLiteral("custom_save_path"));
    if (!storedSavePath) {
        s.savePath = _defaultDesktopSavePath();
    } else if (storedSavePath->contains(kFolderOfEarlierVersion)) {
        s.savePath = _defaultDesktopSavePath();
        saveSavePath();
    } else {
        s.savePath = *storedSavePath;
    }

    s.selectedAi = prefs().getString(QStringLiteral("selected_ai")).value_or(s.selectedAi);
    s.targetLanguage = prefs().getString(QStringLiteral("target_lang")).value_or(s.targetLanguage);
    s.appFontFamily = _resolveSavedAppFontFamily(prefs().getString(QStringLiteral("app_font_family")));
    _appFontFamilyNotifier().setValue(s.appFontFamily);
    s.customFontPath = prefs().getString(QStringLiteral("custom_font_path"));
    s.customFontName = prefs().getString(QStringLiteral("custom_font_name"));

    s.overlayFontSize = readReal(QStringLiteral("overlay_font_size"), s.overlayFontSize);
    s.overlayBoxWidth = readClamped(QStringLiteral("overlay_box_width"), s.overlayBoxWidth, 0.0, 0.98);
    s.overlayTextColor = readColor(QStringLiteral("overlay_text_color")).value_or(s.overlayTextColor);

    // Box colour: a stored colour that is no preset gives its alpha to the
    // opacity and is made opaque; a stored opacity wins over that.
    quint32 background = readColor(QStringLiteral("overlay_background_color")).value_or(0xFF000000u);
    double backgroundOpacity = s.overlayBackgroundOpacity;
    if (!isBackgroundColorPreset(background)) {
        backgroundOpacity = double(background >> 24) / 255.0;
        background |= 0xFF000000u;
    }
    backgroundOpacity = readReal(QStringLiteral("overlay_background_opacity"), backgroundOpacity);

    s.subtitleStrokeEnabled = readFlag(QStringLiteral("subtitle_stroke_enabled"), s.subtitleStrokeEnabled);
    s.subtitleStrokeColor = readColor(QStringLiteral("subtitle_stroke_color")).value_or(s.subtitleStrokeColor);
    s.subtitleStrokeWidth = readClamped(QStringLiteral("subtitle_stroke_width"), s.subtitleStrokeWidth, 1.0, 20.0);
    s.subtitleShadowEnabled = readFlag(QStringLiteral("subtitle_shadow_enabled"), s.subtitleShadowEnabled);
    s.subtitleShadowColor = readColor(QStringLiteral("subtitle_shadow_color")).value_or(s.subtitleShadowColor);
    s.subtitleShadowX = readClamped(QStringLiteral("subtitle_shadow_x"), s.subtitleShadowX, 1.0, 30.0);
    s.subtitleShadowY = readClamped(QStringLiteral("subtitle_shadow_y"), s.subtitleShadowY, 1.0, 30.0);

    // Still no preset (an opaque colour of no preset): plain black.
    if (!isBackgroundColorPreset(background))
        background = 0xFF000000u;
    s.overlayBackgroundColor = background;
    s.overlayBackgroundOpacity = backgroundOpacity;

    s.subtitlePosition = QPointF(readClamped(QStringLiteral("subtitle_pos_x"), s.subtitlePosition.x(), 0.05, 0.95),
                                 readClamped(QStringLiteral("subtitle_pos_y"), s.subtitlePosition.y(), 0.08, 0.95));
    s.subtitleMoveAll = readFlag(QStringLiteral("subtitle_move_all"), s.subtitleMoveAll);
    s.videoMinimized = readFlag(QStringLiteral("video_minimized"), s.videoMinimized);
    s.nativeWhisperModelPath = prefs().getString(QStringLiteral("native_whisper_model_path"));

    s.watermarkEnabled = readFlag(QStringLiteral("watermark_enabled"), s.watermarkEnabled);
    s.watermarkText = prefs().getString(QStringLiteral("watermark_text")).value_or(s.watermarkText);
    s.watermarkPosition = QPointF(readClamped(QStringLiteral("watermark_pos_x"), s.watermarkPosition.x(), 0.0, 1.0),
                                  readClamped(QStringLiteral("watermark_pos_y"), s.watermarkPosition.y(), 0.0, 1.0));
    s.watermarkScale = readReal(QStringLiteral("watermark_scale"), s.watermarkScale);
    s.subtitleDrawerExpanded = readFlag(QStringLiteral("subtitle_drawer_expanded"), s.subtitleDrawerExpanded);
    s.watermarkLogoDrawerExpanded =
        readFlag(QStringLiteral("watermark_logo_drawer_expanded"), s.watermarkLogoDrawerExpanded);

    s.logoEnabled = readFlag(QStringLiteral("logo_enabled"), s.logoEnabled);
    s.logoPath = prefs().getString(QStringLiteral("logo_path"));
    s.logoPosition = QPointF(readClamped(QStringLiteral("logo_pos_x"), s.logoPosition.x(), 0.0, 1.0),
                             readClamped(QStringLiteral("logo_pos_y"), s.logoPosition.y(), 0.0, 1.0));
    s.logoScale = readReal(QStringLiteral("logo_scale"), s.logoScale);
    s.logoOpacity = readClamped(QStringLiteral("logo_opacity"), s.logoOpacity, 0.0, 1.0);

    s.redraw();
}

QCoro::Task<void> SettingsStore::loadApiKey()
{
    QPointer<HomeScreenState> state(&_state);
    const CredentialResult stored = co_await Services::credentials().read(kApiKey);
    if (!state || !state->mounted())
        co_return;

    if (stored.ok && stored.value) {
        state->apiKeyController = *stored.value;
        state->redraw();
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
            state->apiKeyController = *plain;
            state->redraw();
            reportStoreUnavailable(*state, stored.error);
        }
        co_return;
    }
    if (!plain)
        co_return;

    // Move the key of an earlier version into the credential store.
    state->apiKeyController = *plain;
    state->redraw();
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
    QPointer<HomeScreenState> state(&_state);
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

void SettingsStore::_writeOverlaySettings()
{
    const HomeScreenState& s = _state;
    Preferences& p = prefs();
    p.setDouble(QStringLiteral("overlay_font_size"), s.overlayFontSize);
    p.setDouble(QStringLiteral("overlay_box_width"), s.overlayBoxWidth);
    writeColor(QStringLiteral("overlay_text_color"), s.overlayTextColor);
    writeColor(QStringLiteral("overlay_background_color"), s.overlayBackgroundColor);
    p.setDouble(QStringLiteral("overlay_background_opacity"), s.overlayBackgroundOpacity);
    p.setBool(QStringLiteral("subtitle_stroke_enabled"), s.subtitleStrokeEnabled);
    writeColor(QStringLiteral("subtitle_stroke_color"), s.subtitleStrokeColor);
    p.setDouble(QStringLiteral("subtitle_stroke_width"), s.subtitleStrokeWidth);
    p.setBool(QStringLiteral("subtitle_shadow_enabled"), s.subtitleShadowEnabled);
    writeColor(QStringLiteral("subtitle_shadow_color"), s.subtitleShadowColor);
    p.setDouble(QStringLiteral("subtitle_shadow_x"), s.subtitleShadowX);
    p.setDouble(QStringLiteral("subtitle_shadow_y"), s.subtitleShadowY);
    p.setDouble(QStringLiteral("subtitle_pos_x"), s.subtitlePosition.x());
    p.setDouble(QStringLiteral("subtitle_pos_y"), s.subtitlePosition.y());
    p.setBool(QStringLiteral("subtitle_move_all"), s.subtitleMoveAll);
    p.setBool(QStringLiteral("watermark_enabled"), s.watermarkEnabled);
    p.setString(QStringLiteral("watermark_text"), s.watermarkText);
    p.setDouble(QStringLiteral("watermark_pos_x"), s.watermarkPosition.x());
    p.setDouble(QStringLiteral("watermark_pos_y"), s.watermarkPosition.y());
    p.setDouble(QStringLiteral("watermark_scale"), s.watermarkScale);
    p.setBool(QStringLiteral("subtitle_drawer_expanded"), s.subtitleDrawerExpanded);
    p.setBool(QStringLiteral("watermark_logo_drawer_expanded"), s.watermarkLogoDrawerExpanded);
    p.setBool(QStringLiteral("logo_enabled"), s.logoEnabled);
    if (s.logoPath)
        p.setString(QStringLiteral("logo_path"), *s.logoPath);
    else
        p.remove(QStringLiteral("logo_path"));
    // Stored by an earlier version; never read.
    p.remove(QStringLiteral("logo_bytes_b64"));
    p.remove(QStringLiteral("logo_detected_ext"));
    p.setDouble(QStringLiteral("logo_pos_x"), s.logoPosition.x());
    p.setDouble(QStringLiteral("logo_pos_y"), s.logoPosition.y());
    p.setDouble(QStringLiteral("logo_scale"), s.logoScale);
    p.setDouble(QStringLiteral("logo_opacity"), s.logoOpacity);
    p.sync();
}

void SettingsStore::_persistOverlaySettings()
{
    _writeOverlaySettings();
}

void SettingsStore::_persistOverlaySettingsSoon()
{
    if (_state.persistOverlayTimer) {
        _state.persistOverlayTimer->stop();
        _state.persistOverlayTimer->deleteLater();
    }
    auto* timer = new QTimer(&_state);
    timer->setSingleShot(true);
    timer->setInterval(persistOverlayDelayMs);
    timer->setTimerType(Qt::PreciseTimer);
    HomeScreenState* state = &_state;
    QObject::connect(timer, &QTimer::timeout, state, [state, timer] {
        timer->deleteLater();
        if (state->mounted())
            SettingsStore(*state)._writeOverlaySettings();
    });
    _state.persistOverlayTimer = timer;
    timer->start();
}

void SettingsStore::saveSelectedAi()
{
    prefs().setString(QStringLiteral("selected_ai"), _state.selectedAi);
    prefs().sync();
}

void SettingsStore::saveTargetLanguage()
{
    prefs().setString(QStringLiteral("target_lang"), _state.targetLanguage);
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
    prefs().setString(QStringLiteral("app_font_family"), _state.appFontFamily);
    prefs().sync();
}

void SettingsStore::saveCustomFont()
{
    if (_state.customFontPath)
        prefs().setString(QStringLiteral("custom_font_path"), *_state.customFontPath);
    if (_state.customFontName)
        prefs().setString(QStringLiteral("custom_font_name"), *_state.customFontName);
    prefs().setString(QStringLiteral("app_font_family"), QStringLiteral("Custom Font"));
    prefs().sync();
}

void SettingsStore::saveSavePath()
{
    prefs().setString(QStringLiteral("custom_save_path"), _state.savePath);
    prefs().sync();
}

void SettingsStore::saveNativeWhisperModelPath()
{
    if (_state.nativeWhisperModelPath)
        prefs().setString(QStringLiteral("native_whisper_model_path"), *_state.nativeWhisperModelPath);
    else
        prefs().remove(QStringLiteral("native_whisper_model_path"));
    prefs().sync();
}

void SettingsStore::saveHistoryText(const QString& json)
{
    prefs().setString(QStringLiteral("master_db_final"), json);
    prefs().sync();
}
