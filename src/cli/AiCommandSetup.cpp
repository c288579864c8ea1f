/*
 * Sets up the window-less AI commands. prepareServices registers the core services and the ffmpeg
 * runner, and when a settings file is given it swaps in preferences read from that file.
 * loadAiSettings then fills the AI state from those preferences, with a key from the keyring or
 * the environment. echoProgress sends status changes and messages to printLine.
 */
#include "cli/AiCommandSetup.h"
#include "cli/CommandLine.h"
#include "platform/core/PreferenceSchema.h"

#include "engine/core/FfmpegProcessRunner.h"
#include "platform/KeychainCredentialStore.h"
#include "platform/core/Services.h"
#include "platform/core/TaskWait.h"
#include "platform/core/SettingsPreferences.h"
#include "shell/core/AppContext.h"

#include <QCoro/QCoroTask>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTextStream>

namespace {

const QString kApiKeyEntry = QStringLiteral("api_key");

// The keyring's key, or empty when there is none or no keyring answers.
QString keyringKey()
{
    // Without a session bus there is no Secret Service to ask.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return {};
    // The keychain store is installed as the credential service only once a session bus is known
    // to exist, so the read below goes to it.
    Services::setCredentials(std::make_shared<KeychainCredentialStore>());
    // A keyring that fails is no key: the environment's is tried next.
    const TaskOutcome<CredentialResult> stored = waitForOutcome(Services::credentials().read(kApiKeyEntry));
    // The key is empty when the task failed, when the store reported failure, or when it answered
    // with no value; each case lets the caller fall back.
    if (!stored.ok() || !stored.value->ok || !stored.value->value)
        return {};
    return *stored.value->value;
}

} // namespace

namespace AiCommandSetup {

bool prepareServices(const QString& settingsFile, QString* error)
{
    // stderr carries the progress lines and messages, not the debug log.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    registerCoreServices();
    registerFfmpegRunner();
    // With no settings file, the preferences set up by registerCoreServices stay in place. The
    // services are registered before the file check, so a bad file still leaves them registered.
    if (settingsFile.isEmpty())
        return true;
    if (const std::optional<QString> problem = checkSettingsFile(settingsFile)) {
        if (error)
            *error = *problem;
        return false;
    }
    Services::setPreferences(std::make_shared<SettingsPreferences>(QFileInfo(settingsFile).absoluteFilePath()));
    return true;
}

void loadAiSettings(AppContext& state)
{
    const PreferenceValues prefs = storedPreferences();
    state.ai.setProvider(prefs.storedText(PreferenceKey::SelectedAi).value_or(state.ai.provider()));
    state.ai.setTargetLanguage(prefs.storedText(PreferenceKey::TargetLanguage).value_or(state.ai.targetLanguage()));
    QString key = keyringKey();
    if (key.isEmpty())
        key = qEnvironmentVariable("TESSALY_API_KEY");
    state.ai.setApiKey(key.trimmed());
}

void echoProgress(AppContext& state, const QString& command)
{
    // The string is shared so that every copy of the lambda, one per connection, compares against
    // the same last line. A status reported twice, or by both jobs, is printed once.
    auto last = std::make_shared<QString>();
    const auto echo = [&state, command, last] {
        // The batch status wins whenever it is non-empty; the transcription status shows only
        // while the batch has none.
        const QString status = !state.batch.status().isEmpty() ? state.batch.status() : state.transcription.status();
        if (status.isEmpty() || status == *last)
            return;
        *last = status;
        printLine(command, status);
    };
    QObject::connect(&state.batch, &JobProgress::progressChanged, &state, echo);
    QObject::connect(&state.transcription, &JobProgress::progressChanged, &state, echo);
    QObject::connect(&state.messages, &UserMessages::message, &state,
                     [command](const QString& text) { printLine(command, text); });
}

void printLine(const QString& command, const QString& text)
{
    QTextStream(stderr) << "velmar_ai_app " << command << ": " << text << "\n";
}

} // namespace AiCommandSetup
