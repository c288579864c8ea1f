#pragma once
// The persistent settings of the home screen: reading every stored key into
// its field at start-up (with defaults and corrections), the grouped write of
// the overlay settings (at once or debounced), the single-key writes and the
// API key, which lives only in the operating system's credential store.
//
// Writes go to the disk in the background; their outcome reaches the user
// through the context's write listener. Only the last write, when the window
// closes, waits for the disk.
//
// The class holds no data of its own: construct it on the spot
// (SettingsStore(context).saveSelectedAi()). The debounce timer lives in the
// context.

#include "shell/core/AppContext.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QPair>
#include <QString>

class SettingsStore {
public:
    explicit SettingsStore(AppContext& state) : _state(state) {}

    // The default output folder: Downloads (or Documents when the platform
    // reports no Downloads folder) + "/Tessaly", created with its parents.
    static QString defaultDesktopSavePath();

    // Start-up settings step: the output folder first, then every stored
    // setting into its field, in one update (one refresh). The API key is read
    // separately (loadApiKey), because the credential store answers
    // asynchronously.
    void loadStoredSettings();

    // Reads the API key from the credential store into the AI settings,
    // moving a key left in the plain store by an earlier version.
    QCoro::Task<void> loadApiKey();

    // Writes every overlay setting from the current field values.
    void writeOverlaySettings();
    // The window is closing: a change still waiting for its delay and every
    // change not yet on the disk are written now, waiting for the disk.
    [[nodiscard]] PreferencesWrite writeBeforeClosing();
    // Same, now.
    void persistOverlaySettings();
    // Same, 350 ms after the last call (while the screen is still shown).
    void persistOverlaySettingsSoon();
    static constexpr int persistOverlayDelayMs = 350;
    // From now on every change of the style, watermark or logo is written
    // 350 ms after the last one (and at once when the window closes); the
    // Burmese typing setting at once.
    void watchOverlaySettings();
    // Writes a change still waiting for its delay, now.
    void writePendingOverlaySettings();

    // Single-key writes, each from the current field value. A failure is
    // told to the user once until a write succeeds.
    void saveSelectedAi();
    void saveTargetLanguage();
    void saveAppFontFamily();
    // The spoken language for transcription, as an ISO 639-1 code; "auto"
    // (detect) when none is stored.
    static QString speechLanguageCode();
    // Waits for the disk and returns the outcome.
    static PreferencesWrite saveSpeechLanguageCode(const QString& code);
    // After a font file was imported: path, name and family "Custom Font".
    void saveCustomFont();
    void saveSavePath();
    void saveNativeWhisperModelPath();

    // Stores the API key in the credential store (every change of the entry).
    // Never written to the plain store; when no credential store answers the
    // key is kept in memory for this session and the user is told once.
    QCoro::Task<void> saveApiKey(QString key);

    // Text shown once when the credential store cannot be reached.
    static QString keyNotRememberedMessage();

private:
    // Sets every overlay setting in the store, without writing it.
    void storeOverlaySettings();

    AppContext& _state;
};
