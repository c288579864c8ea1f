/*
 * Dispatches velmar_ai_app subcommands from the single table kCommands. isCommandLineInvocation
 * looks only at the first argument to choose between a command and the desktop start.
 * runCommandLine then creates a GUI application, usually offscreen, sets the app's identity, and
 * answers help requests. It arms termination handling and runs the command, turning exceptions
 * into one error line. commandLineError reports a received SIGTERM or SIGINT in place of any
 * message, and checkSettingsFile vets a --settings path before a command reads it.
 */
#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "platform/core/SettingsFileCheck.h"
#include "platform/core/TerminationSignals.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTextStream>
#include <QTimer>

#include <array>
#include <cstdio>
#include <cstring>

namespace {

// After a termination request, the event loop is ended with code 1 once this many milliseconds
// pass, even if the command has not returned yet.
constexpr int kTerminationGraceMs = 5000;

// One line per command; the commands themselves are in their own files.
constexpr std::array<CommandLineCommand, 5> kCommands{{
    {"burn", "burn --video V --subtitles S -o OUT.mp4 [--settings FILE] [--quality high|medium|low]",
     "burn the subtitles, watermark and logo into a copy of the video, as the app's export does", runBurnCommand},
    {"translate", "translate --subtitles S -o OUT [--settings FILE] [--only-untranslated]",
     "translate the cues with the AI provider of the preferences (key: keyring, else TESSALY_API_KEY)",
     runTranslateCommand},
    {"transcribe", "transcribe --video V -o OUT.srt [--settings FILE]",
     "speech to subtitles: local whisper-cli first, then the provider's cloud service", runTranscribeCommand},
    {"convert", "convert INPUT -o OUTPUT.srt|.vtt|.txt",
     "read a subtitle or text file (any encoding, Zawgyi converted to Unicode) and write it normalised",
     runConvertCommand},
    {"snapshot", "snapshot --video V --subtitles S --at SECONDS -o OUT.png [--settings FILE]",
     "save the video's frame at SECONDS with the subtitles, watermark and logo drawn as the preview draws them",
     runSnapshotCommand},
}};

// This runs right after the application object exists and before any command, so settings and
// keyring lookups made later resolve under these names.
void setApplicationIdentity()
{
    // The same names as the desktop app, so preferences, data and keyring
    // entries are the user's own.
    QCoreApplication::setApplicationName(QStringLiteral("Tessaly"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0"));
    QCoreApplication::setOrganizationName(QStringLiteral("Orvane"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("orvane.com"));
}

// SIGTERM and SIGINT end the command's work: each command stops its own at
// once (its children, its temporary files); what does not stop within the
// grace time is left, and the command returns through its way out.
void endWorkOnTermination()
{
    TerminationSignals& termination = TerminationSignals::instance();
    termination.install();
    // Each request arms its own single-shot timer with qApp as context. If a second signal
    // arrives, it arms another timer, and whichever fires first ends the loop.
    QObject::connect(&termination, &TerminationSignals::terminationRequested, qApp, [] {
        QTimer::singleShot(kTerminationGraceMs, qApp, [] { QCoreApplication::exit(1); });
    });
}

// Always returns 0; for an unknown command the caller prints to stderr and returns 2 instead.
int printHelp(FILE* stream)
{
    QTextStream out(stream);
    out << "Usage: velmar_ai_app [FILE…]            start the app (and open the files)\n"
        << "       velmar_ai_app COMMAND [OPTION…]  run one command without a window\n\n"
        << "Commands:\n";
    for (const CommandLineCommand& c : commandLineCommands())
        out << "  " << c.usage << "\n      " << c.summary << "\n";
    out << "\nEach command exits 0 on success; otherwise it prints one line of error and exits non-zero.\n";
    return 0;
}

// The search is linear, exact and case-sensitive: "Burn" finds nothing and yields nullptr.
const CommandLineCommand* findCommand(const char* name)
{
    for (const CommandLineCommand& c : commandLineCommands())
        if (std::strcmp(c.name, name) == 0)
            return &c;
    return nullptr;
}

bool isHelpFlag(const char* arg)
{
    // A bare "help" also counts, so `velmar_ai_app help` prints the help instead of opening a file
    // named help.
    return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "help") == 0;
}

} // namespace

std::span<const CommandLineCommand> commandLineCommands()
{
    return kCommands;
}

bool isCommandLineInvocation(int argc, char** argv)
{
    // Only argv[1] decides: `velmar_ai_app movie.srt` gives false, and the desktop app opens the
    // file.
    return argc >= 2 && (isHelpFlag(argv[1]) || findCommand(argv[1]) != nullptr);
}

int runCommandLine(int argc, char** argv)
{
    // Rendering needs a GUI application for fonts and painting, never a window.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    setApplicationIdentity();
    const QStringList args = QCoreApplication::arguments();
    // With no command, or with a help flag, the general help goes to stdout with exit 0.
    if (args.size() < 2 || isHelpFlag(argv[1]))
        return printHelp(stdout);
    const CommandLineCommand* command = findCommand(argv[1]);
    if (!command)
        return printHelp(stderr), 2;
    // Per-command help applies only when --help or -h comes right after the name. `burn --video x
    // --help` goes to the command's own parser instead.
    if (args.size() > 2 && (args.at(2) == QLatin1String("--help") || args.at(2) == QLatin1String("-h"))) {
        QTextStream(stdout) << "Usage: velmar_ai_app " << command->usage << "\n" << command->summary << "\n";
        return 0;
    }
    // Signal handling is armed only for real commands; the help paths above return without it.
    endWorkOnTermination();
    try {
        // mid(2) drops the program path and the command name, so commands see only their own
        // options.
        return command->run(args.mid(2));
    } catch (const std::exception& e) {
        return commandLineError(QString::fromUtf8(e.what()));
    } catch (...) {
        return commandLineError(QStringLiteral("unknown error"));
    }
}

// A received signal overrides the message, so even an empty message prints "stopped by …" and
// returns the signal's exit code.
int commandLineError(const QString& message)
{
    // After SIGTERM or SIGINT the failure is the stop itself, whatever the
    // work said on its way out.
    if (const int signal = TerminationSignals::received()) {
        QTextStream(stderr) << "velmar_ai_app: stopped by " << TerminationSignals::name(signal) << "\n";
        return TerminationSignals::exitCode(signal);
    }
    QTextStream(stderr) << "velmar_ai_app: " << message << "\n";
    return 1;
}

int commandLineUsageError(const QString& command, const QString& message)
{
    QTextStream(stderr) << "velmar_ai_app " << command << ": " << message
                        << " (see velmar_ai_app " << command << " --help)\n";
    return 2;
}

std::optional<QString> checkSettingsFile(const QString& path)
{
    // Existence is checked before readability, so a directory reports "does not exist". Ignored
    // lines are warnings only, and the file still passes with nullopt.
    const QFileInfo file(path);
    if (!file.isFile())
        return QStringLiteral("the settings file %1 does not exist").arg(path);
    if (!file.isReadable())
        return QStringLiteral("the settings file %1 cannot be read").arg(path);
    QTextStream err(stderr);
    for (const QString& line : SettingsFileCheck::ignoredLines(path))
        err << "velmar_ai_app: warning: " << path << ": " << line << "\n";
    return std::nullopt;
}
