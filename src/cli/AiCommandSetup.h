#pragma once
// What the translate and transcribe commands share: the preferences (the
// user's own, or a settings file), the API key (keyring first, then the
// TESSALY_API_KEY environment variable) and progress lines on stderr.

#include <QString>
#include <QStringList>

class AppContext;

namespace AiCommandSetup {

// Registers the window-less services; with a settings file, reads the
// preferences from it instead of the user's. False (and *error) when the
// file cannot be read.
bool prepareServices(const QString& settingsFile, QString* error);
// Provider, target language and key from the preferences and the keyring.
void loadAiSettings(AppContext& state);
// Prints the state's progress texts and messages on stderr as they change.
void echoProgress(AppContext& state, const QString& command);
// One line on stderr: "velmar_ai_app <command>: <text>".
void printLine(const QString& command, const QString& text);

} // namespace AiCommandSetup
