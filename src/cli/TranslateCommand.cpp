// velmar_ai_app translate --subtitles S -o OUT [--settings FILE] [--only-untranslated] [--glossary G]
// Batch translation of a subtitle file with the provider, model, target
// language and batch size of the preferences (or FILE), without a window.
// OUT and its translation record are rewritten after every answer, so a run
// that is killed keeps what was translated; run again on OUT with
// --only-untranslated, it sends only the rest.

#include "ai/core/BatchTranslation.h"
#include "platform/core/PreferenceSchema.h"
#include "cli/AiCommandSetup.h"
#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "document/core/SubtitleDocumentOps.h"
#include "document/core/TextExport.h"
#include "document/core/TranslationRecord.h"
#include "platform/core/Services.h"
#include "shell/core/AppContext.h"

#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>

namespace {

// The subcommand name, used in usage errors, as the parser's program-name slot and as the prefix
// of printed lines.
const QString kCommand = QStringLiteral("translate");

// Joins the failed ranges using one-based cue numbers. The index pair (4,4) becomes "5", (9,12)
// becomes "10–13" with an en dash, and several ranges are separated by ", ".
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
    // Read from the stored preferences at each call and narrowed to int.
    return int(storedPreferences().integer(PreferenceKey::BatchSize));
}

} // namespace

// Parses options, loads the subtitle file along with its translation record and reads an optional
// glossary. It prints a cost estimate when a key is set, then translates in batches, rewriting OUT
// on every cue change. It ends with a final write and a report of any failed cues.
int runTranslateCommand(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("subtitles"), QStringLiteral("Subtitle file to translate."), QStringLiteral("S")});
    parser.addOption({QStringList{QStringLiteral("o"), QStringLiteral("output")}, QStringLiteral("Output SRT."),
                      QStringLiteral("OUT")});
    parser.addOption({QStringLiteral("settings"), QStringLiteral("Preferences file."), QStringLiteral("FILE")});
    parser.addOption({QStringLiteral("only-untranslated"), QStringLiteral("Skip cues already translated.")});
    parser.addOption({QStringLiteral("glossary"),
                      QStringLiteral("Names and terms, one \"source<TAB>target\" a line (.csv: comma-separated); "
                                     "by default the .glossary.tsv beside the subtitle file."),
                      QStringLiteral("G")});
    // kCommand fills the program-name slot that the parser skips.
    if (!parser.parse(QStringList(kCommand) + arguments))
        return commandLineUsageError(kCommand, parser.errorText());
    const QString input = parser.value(QStringLiteral("subtitles"));
    const QString output = parser.value(QStringLiteral("o"));
    if (input.isEmpty() || output.isEmpty())
        return commandLineUsageError(kCommand, QStringLiteral("--subtitles and -o are required"));

    QString error;
    // Services are prepared from the --settings file when one is given, before the input file is
    // opened.
    if (!AiCommandSetup::prepareServices(parser.value(QStringLiteral("settings")), &error))
        return commandLineError(error);
    QFile file(input);
    if (!file.open(QIODevice::ReadOnly))
        return commandLineError(QStringLiteral("cannot read %1: %2").arg(input, file.errorString()));

    AppContext state;
    AiCommandSetup::loadAiSettings(state);
    // With its path, so the translation record beside the file is read too.
    state.documentOps().loadContent(QString::fromUtf8(file.readAll()), QFileInfo(input).fileName(),
                                    QFileInfo(input).absoluteFilePath());
    // An empty document stops the command before any request is made.
    if (state.document.cues().isEmpty())
        return commandLineError(QStringLiteral("no cues found in %1").arg(input));
    std::optional<Glossary> glossary;
    // Only an explicit --glossary is read here; otherwise `glossary` stays nullopt when it is
    // passed to BatchTranslation.
    if (parser.isSet(QStringLiteral("glossary"))) {
        glossary = Glossary::read(parser.value(QStringLiteral("glossary")), &error);
        if (!glossary)
            return commandLineError(
                QStringLiteral("cannot read %1: %2").arg(parser.value(QStringLiteral("glossary")), error));
    }
    state.document.setCurrentIndex(0);
    AiCommandSetup::echoProgress(state, kCommand);

    const bool onlyUntranslated = parser.isSet(QStringLiteral("only-untranslated"));
    // No estimate is printed without an API key.
    if (!state.ai.apiKey().isEmpty()) {
        const BatchEstimate estimate =
            BatchTranslation(state.aiParts(), glossary).estimate(batchSizeSetting(), onlyUntranslated);
        AiCommandSetup::printLine(kCommand, QStringLiteral("Estimate: ") + estimate.text());
    }
    // Stays false once any write during the run has failed. writeOutput() is called before `&&
    // written`, so later answers are still written after a failure.
    bool written = true;
    const auto writeOutput = [&state, &output, &error] {
        // The record is written only if the SRT write succeeded. `error` is filled only by
        // writeTextExport.
        return writeTextExport(output, state.documentOps().srtAsNumbered(), &error) &&
               writeTranslationRecord(output, state.document.cues());
    };
    // Every change to the cues rewrites OUT and its record, so a killed run keeps each answer
    // already applied.
    QObject::connect(&state.document, &SubtitleDocument::cuesChanged, &state,
                     [&written, &writeOutput] { written = writeOutput() && written; });
    // QCoro::waitFor runs an event loop until the task finishes, so the cuesChanged writes happen
    // inside this call.
    const BatchRunSummary summary =
        QCoro::waitFor(BatchTranslation(state.aiParts(), glossary)
                           .translateAllInBatches(batchSizeSetting(), onlyUntranslated));
    if (!summary.started)
        return 1;  // the reason (no key) is already on stderr
    // The final write runs even if nothing changed, so OUT exists either way. It is skipped after
    // an earlier failure, and the message then uses the error text those writes left behind.
    if (!written || !writeOutput())
        return commandLineError(QStringLiteral("cannot write %1: %2").arg(output, error));
    // Failed cues make the exit code non-zero even though OUT holds everything that was
    // translated.
    if (!summary.failedCues.isEmpty())
        return commandLineError(QStringLiteral("failed cues: %1 (%2)").arg(failedCueList(summary), summary.failureMessage));
    return 0;
}
