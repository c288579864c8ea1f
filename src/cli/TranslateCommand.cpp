// velmar_ai_app translate --subtitles S -o OUT [--settings FILE] [--only-untranslated]
// Batch translation of a subtitle file with the provider, model, target
// language and batch size of the preferences (or FILE), without a window.

#include "ai/core/BatchTranslation.h"
#include "platform/core/PreferenceSchema.h"
#include "cli/AiCommandSetup.h"
#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "document/core/SubtitleDocumentOps.h"
#include "document/core/TextExport.h"
#include "platform/core/Services.h"
#include "platform/core/TaskWait.h"
#include "platform/core/TerminationSignals.h"
#include "shell/core/AppContext.h"

#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>

namespace {

const QString kCommand = QStringLiteral("translate");

QString failedCueList(const BatchRunSummary& summary)
{
    QStringList ranges;
    for (const auto& [first, last] : summary.failedCues)
        ranges << (first == last ? QString::number(first + 1)
                                 : QString::number(first + 1) + QStringLiteral("\u2013") + QString::number(last + 1));
    return ranges.join(QStringLiteral(", "));
}

int batchSizeSetting()
{
    return int(storedPreferences().integer(PreferenceKey::BatchSize));
}

} // namespace

int runTranslateCommand(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("subtitles"), QStringLiteral("Subtitle file to translate."), QStringLiteral("S")});
    parser.addOption({QStringList{QStringLiteral("o"), QStringLiteral("output")}, QStringLiteral("Output SRT."),
                      QStringLiteral("OUT")});
    parser.addOption({QStringLiteral("settings"), QStringLiteral("Preferences file."), QStringLiteral("FILE")});
    parser.addOption({QStringLiteral("only-untranslated"), QStringLiteral("Skip cues already translated.")});
    if (!parser.parse(QStringList(kCommand) + arguments))
        return commandLineUsageError(kCommand, parser.errorText());
    const QString input = parser.value(QStringLiteral("subtitles"));
    const QString output = parser.value(QStringLiteral("o"));
    if (input.isEmpty() || output.isEmpty())
        return commandLineUsageError(kCommand, QStringLiteral("--subtitles and -o are required"));

    QString error;
    if (!AiCommandSetup::prepareServices(parser.value(QStringLiteral("settings")), &error))
        return commandLineError(error);
    QFile file(input);
    if (!file.open(QIODevice::ReadOnly))
        return commandLineError(QStringLiteral("cannot read %1: %2").arg(input, file.errorString()));

    AppContext state;
    AiCommandSetup::loadAiSettings(state);
    state.documentOps().loadContent(QString::fromUtf8(file.readAll()), QFileInfo(input).fileName());
    if (state.document.cues().isEmpty())
        return commandLineError(QStringLiteral("no cues found in %1").arg(input));
    state.document.setCurrentIndex(0);
    AiCommandSetup::echoProgress(state, kCommand);

    // SIGTERM or SIGINT: no further batch is sent; nothing is written.
    QObject::connect(&TerminationSignals::instance(), &TerminationSignals::terminationRequested, &state,
                     [&state] { state.batch.requestCancel(); });
    const BatchRunSummary summary = waitForTask(BatchTranslation(state.aiParts()).translateAllInBatches(
        batchSizeSetting(), parser.isSet(QStringLiteral("only-untranslated"))));
    if (TerminationSignals::received())
        return commandLineError(QString());
    if (!summary.started)
        return 1;  // the reason (no key) is already on stderr
    // Nothing translated: no copy of the input is left to pass for a result.
    if (summary.linesTranslated == 0 && !summary.failedCues.isEmpty())
        return commandLineError(QStringLiteral("failed cues: %1 (%2)").arg(failedCueList(summary), summary.failureMessage));
    if (!writeTextExport(output, state.documentOps().srtAsNumbered(), &error))
        return commandLineError(QStringLiteral("cannot write %1: %2").arg(output, error));
    if (!summary.failedCues.isEmpty())
        return commandLineError(QStringLiteral("failed cues: %1 (%2)").arg(failedCueList(summary), summary.failureMessage));
    return 0;
}
