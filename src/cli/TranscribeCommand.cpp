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
#include "shell/core/AppContext.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {
const QString kCommand = QStringLiteral("transcribe");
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

    AppContext state;
    AiCommandSetup::loadAiSettings(state);
    state.player.setVideo(QFileInfo(video).absoluteFilePath(), QFileInfo(video).fileName());
    state.outputFolder.setPath(scratch.path());
    AiCommandSetup::echoProgress(state, kCommand);
    if (state.ai.apiKey().isEmpty() && !Transcription::nativeWhisperModelExists(state.aiParts()))
        return commandLineError(TranscriptionText::noModelOrKey);

    QString text;
    try {
        AiCommandSetup::printLine(kCommand, TranscriptionText::transcribing);
        text = QCoro::waitFor(Transcription::transcribeNativeWithOpenAIWhisper(state.aiParts()));
    } catch (const std::exception& e) {
        return commandLineError(TranscriptionText::failed.chopped(1) + QStringLiteral(": ") +
                                maskApiKey(QString::fromUtf8(e.what()), state.ai.apiKey()));
    }
    if (text.trimmed().isEmpty())
        return commandLineError(TranscriptionText::noTranscription);
    if (!writeTextExport(output, text, &error))
        return commandLineError(QStringLiteral("cannot write %1: %2").arg(output, error));
    AiCommandSetup::printLine(kCommand, TranscriptionText::created);
    return 0;
}
