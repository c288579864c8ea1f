// velmar_ai_app sync: fits a subtitle's times onto the speech of its video
// (or onto a reference subtitle of the same film) and writes the synced
// copy. Prints what it found: the offset, the scale, the split points and
// how well it fits. When there is no speech, no overlap with the reference
// or the fit is too poor to trust, it says so with the figure and writes
// nothing.

#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "document/core/SubtitleFileOpener.h"
#include "document/core/SubtitleFormat.h"
#include "engine/core/FfmpegProcessRunner.h"
#include "timeline/core/SyncJob.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>

#include <cmath>

namespace {

// The subcommand name that commandLineUsageError is given, so usage messages name this command.
const QString kCommand = QStringLiteral("sync");

// Paths read from the command line. After parseOptions, `subtitles` and `output` are always set,
// and so is at least one of `video` or `reference`.
struct SyncOptions {
    QString video;
    QString subtitles;
    QString output;
    QString reference;  // empty: fit onto the video's speech
};

// nullopt after writing a usage error into `error`.
std::optional<SyncOptions> parseOptions(const QStringList& arguments, QString& error)
{
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("video"), QString(), QStringLiteral("file")});
    parser.addOption({QStringLiteral("subtitles"), QString(), QStringLiteral("file")});
    parser.addOption({{QStringLiteral("o"), QStringLiteral("output")}, QString(), QStringLiteral("file")});
    parser.addOption({QStringLiteral("reference"), QString(), QStringLiteral("file")});
    // QCommandLineParser::parse treats the first list entry as the program name and skips it, so a
    // name is prepended; without it the first real option would be dropped.
    if (!parser.parse(QStringList{QStringLiteral("velmar_ai_app")} + arguments)) {
        error = parser.errorText();
        return std::nullopt;
    }
    if (!parser.positionalArguments().isEmpty()) {
        // The command takes options only. A leftover word is rejected, and only the first one is
        // named in the message.
        error = QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().first());
        return std::nullopt;
    }
    SyncOptions o;
    o.video = parser.value(QStringLiteral("video"));
    o.subtitles = parser.value(QStringLiteral("subtitles"));
    // "o" and "output" are two names of the same option, so either spelling fills this value.
    o.output = parser.value(QStringLiteral("o"));
    o.reference = parser.value(QStringLiteral("reference"));
    // Either --video or --reference is enough. When both are given, runSyncCommand uses the
    // reference and ignores the video.
    if (o.subtitles.isEmpty() || o.output.isEmpty() || (o.video.isEmpty() && o.reference.isEmpty())) {
        error = QStringLiteral("--video (or --reference), --subtitles and -o are required");
        return std::nullopt;
    }
    // An empty format means the output ending is not recognised. It is refused before any input is
    // read or any video is decoded.
    if (subtitleFormatFor(o.output).isEmpty()) {
        error = QStringLiteral("the output must end in .srt, .vtt or .txt");
        return std::nullopt;
    }
    return o;
}

std::optional<SubtitleList> readCues(const QString& path, QString& error)
{
    // On failure `error` carries the reason from readText, and the caller prefixes it with "cannot
    // read".
    const std::optional<SubtitleFileOpener::Text> text = SubtitleFileOpener::readText(path, &error);
    if (!text)
        return std::nullopt;
    return parseSubtitleDocument(text->text, QFileInfo(path).fileName());
}

QList<CueTiming> timesOf(const SubtitleList& cues)
{
    // Each cue's start and end become whole milliseconds, in cue order, so entry i matches cue i.
    // duration_cast truncates toward zero.
    QList<CueTiming> times;
    for (const SubtitleItem& c : cues)
        times.append({std::chrono::duration_cast<std::chrono::milliseconds>(c.start).count(),
                      std::chrono::duration_cast<std::chrono::milliseconds>(c.end).count()});
    return times;
}

// The speech of the video, with NN% progress lines on stderr.
std::optional<SpeechActivity> readVideoSpeech(const QString& video, QString& error)
{
    // The ffmpeg runner is registered before readSpeech decodes the video.
    registerFfmpegRunner();
    // The flag is never set, so this reading is never cancelled.
    const std::atomic<bool> never{false};
    // `shown` starts at -1 so the first report, even 0%, is printed. After that a line is printed
    // only when the whole percent changes: fractions 0.123 then 0.128 print "12%" once.
    int shown = -1;
    SpeechReading reading = readSpeech(video, never, [&shown](double fraction) {
        // Out-of-range fractions are clamped to 0..1. With floor, 100% appears only at 1.0; 0.999
        // shows 99.
        const int percent = int(std::floor(std::clamp(fraction, 0.0, 1.0) * 100));
        if (percent != shown)
            QTextStream(stderr) << (shown = percent) << "%\n";
    });
    // Any outcome other than Finished ends the command, with the reading's message as the error.
    if (reading.outcome != SoundDecode::Outcome::Finished) {
        error = reading.message;
        return std::nullopt;
    }
    return std::move(reading.activity);
}

} // namespace

// Reads the options and cues and builds the target activity, either from the reference's cue times
// or from the video's speech. It then fits the cue times onto that target, writes the synced copy
// and prints the summary. It returns 0 on success, otherwise the value from commandLineUsageError
// or commandLineError.
int runSyncCommand(const QStringList& arguments)
{
    QString error;
    const std::optional<SyncOptions> options = parseOptions(arguments, error);
    if (!options)
        return commandLineUsageError(kCommand, error);
    std::optional<SubtitleList> cues = readCues(options->subtitles, error);
    if (!cues)
        return commandLineError(QStringLiteral("cannot read %1").arg(error));

    SpeechActivity target;
    // A given reference takes precedence over the video, and align is told which kind of target it
    // receives.
    if (!options->reference.isEmpty()) {
        const std::optional<SubtitleList> reference = readCues(options->reference, error);
        if (!reference)
            return commandLineError(QStringLiteral("cannot read %1").arg(error));
        target = SpeechActivity::fromCues(timesOf(*reference));
    } else if (std::optional<SpeechActivity> speech = readVideoSpeech(options->video, error)) {
        target = std::move(*speech);
    } else {
        return commandLineError(error);
    }

    const QList<CueTiming> times = timesOf(*cues);
    const SyncProposal proposal = SyncAlignment::align(
        times, target, options->reference.isEmpty() ? SyncTarget::Speech : SyncTarget::Reference);
    // An unfitted proposal's summary becomes the error message, and no output file is created.
    if (!proposal.isFitted())
        return commandLineError(proposal.summary());
    // The loop indexes `synced` by cue position, so it needs at least one timing per cue, in the
    // same order as `times`.
    const QList<CueTiming> synced = SyncAlignment::apply(times, proposal);
    // Only start and end are replaced; every other field of each cue stays as it was read.
    for (qsizetype i = 0; i < cues->size(); ++i) {
        SubtitleItem& cue = (*cues)[i];
        cue.start = std::chrono::milliseconds(synced[i].startMs);
        cue.end = std::chrono::milliseconds(synced[i].endMs);
    }
    QString content = generateSubtitleContent(*cues, subtitleFormatFor(options->output));
    // A missing final newline is added so the file ends with a line break; empty content stays
    // empty.
    if (!content.isEmpty() && !content.endsWith(u'\n'))
        content += u'\n';
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failure
    // leaves any existing file at the output path untouched.
    QSaveFile file(options->output);
    // The checks run in order: write only after open succeeds, commit only after the write.
    // errorString then describes whichever step failed.
    if (!file.open(QIODevice::WriteOnly) || file.write(content.toUtf8()) < 0 || !file.commit())
        return commandLineError(QStringLiteral("cannot write %1: %2").arg(options->output, file.errorString()));
    // The success line names the input subtitle file, not the output.
    QTextStream(stdout) << QFileInfo(options->subtitles).fileName() << ": " << proposal.summary() << "\n";
    return 0;
}
