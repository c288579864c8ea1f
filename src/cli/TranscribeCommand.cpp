// velmar_ai_app transcribe --video V -o OUT.srt [--settings FILE]
// Speech to SRT by the app's route: local whisper-cli first, then the cloud
// service of the chosen provider; no window.

#include "ai/core/AiClient.h"
#include "ai/core/Transcription.h"
#include "cli/AiCommandSetup.h"
#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "document/core/TextExport.h"
#include "platform/core/Services.h"
#include "platform/core/StandardFolders.h"
#include "platform/core/TaskWait.h"
#include "platform/core/TerminationSignals.h"
#include "shell/core/AppContext.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

const QString kCommand = QStringLiteral("transcribe");

// The user's folders, with every temporary file of the run (the WAV for
// whisper-cli, the audio for the upload) inside the command's own scratch
// folder: it goes when the command returns, also when a step was left
// unfinished by SIGTERM or SIGINT.
class ScratchFolders final : public Folders {
public:
    explicit ScratchFolders(QString scratch) : m_scratch(std::move(scratch)) {}
    QString temporary() const override { return m_scratch; }
    std::optional<QString> downloads() const override { return m_folders.downloads(); }
    QString documents() const override { return m_folders.documents(); }
    QString applicationSupport() const override { return m_folders.applicationSupport(); }
    QString applicationDocuments() const override { return m_folders.applicationDocuments(); }

private:
    QString m_scratch;
    StandardFolders m_folders;
};

} // namespace

int runTranscribeCommand(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("video"), QStringLiteral("Video to transcribe."), QStringLiteral("V")});
    parser.addOption({QStringList{QStringLiteral("o"), QStringLiteral("output")}, QStringLiteral("Output SRT."),
                      QStringLiteral("OUT")});
    parser.addOption({QStringLiteral("settings"), QStringLiteral("Preferences file."), QStringLiteral("FILE")});
    if (!parser.parse(QStringList(kCommand) + arguments))
        return commandLineUsageError(kCommand, parser.errorText());
    const QString video = parser.value(QStringLiteral("video"));
    const QString output = parser.value(QStringLiteral("o"));
    if (video.isEmpty() || output.isEmpty())
        return commandLineUsageError(kCommand, QStringLiteral("--video and -o are required"));
    if (!QFileInfo(video).isFile())
        return commandLineError(QStringLiteral("cannot read %1").arg(video));

    QString error;
    if (!AiCommandSetup::prepareServices(parser.value(QStringLiteral("settings")), &error))
        return commandLineError(error);
    // whisper-cli's own SRT goes to a scratch folder; only OUT is kept.
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return commandLineError(QStringLiteral("cannot create a temporary folder"));
    Services::setFolders(std::make_shared<ScratchFolders>(scratch.path()));

    AppContext state;
    AiCommandSetup::loadAiSettings(state);
    state.player.setVideo(QFileInfo(video).absoluteFilePath(), QFileInfo(video).fileName());
    state.outputFolder.setPath(scratch.path());
    AiCommandSetup::echoProgress(state, kCommand);
    if (state.ai.apiKey().isEmpty() && !Transcription::nativeWhisperModelExists(state.aiParts()))
        return commandLineError(TranscriptionText::noModelOrKey);

    // SIGTERM or SIGINT: whisper-cli is ended at the run's next look, and the
    // temporary WAV and folder go as the run unwinds.
    QObject::connect(&TerminationSignals::instance(), &TerminationSignals::terminationRequested, &state,
                     [&state] { state.transcription.requestCancel(); });
    AiCommandSetup::printLine(kCommand, TranscriptionText::transcribing);
    const TaskOutcome<QString> outcome = waitForOutcome(Transcription::transcribeNativeWithOpenAIWhisper(state.aiParts()));
    if (!outcome.ok())
        return commandLineError(TranscriptionText::failed.chopped(1) + QStringLiteral(": ") +
                                maskApiKey(outcome.errorText(), state.ai.apiKey()));
    const QString& text = *outcome.value;
    if (text.trimmed().isEmpty())
        return commandLineError(TranscriptionText::noTranscription);
    if (!writeTextExport(output, text, &error))
        return commandLineError(QStringLiteral("cannot write %1: %2").arg(output, error));
    AiCommandSetup::printLine(kCommand, TranscriptionText::created);
    return 0;
}
