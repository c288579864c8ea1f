#pragma once
// Command-line subcommands of velmar_ai_app (batch work without a window).
// `velmar_ai_app <command> …` runs one command and exits; every other argument
// list starts the desktop app. Each command lives in its own file and is listed
// once in the table in CommandLine.cpp.

#include <QString>
#include <QStringList>

#include <optional>
#include <span>

struct CommandLineCommand {
    const char* name;
    const char* usage;    // one line: "burn --video V --subtitles S -o OUT.mp4 …"
    const char* summary;  // one line of what it does
    // Runs with the arguments after the command name; returns the exit code.
    int (*run)(const QStringList& arguments);
};

// Every command, in the order `--help` lists them.
std::span<const CommandLineCommand> commandLineCommands();

// True when argv names a command (or --help/-h) rather than files to open.
bool isCommandLineInvocation(int argc, char** argv);

// Creates a window-less application (offscreen unless a platform is set),
// runs the command and returns its exit code.
int runCommandLine(int argc, char** argv);

// Shared by the commands: one line of error on stderr, returns the exit code 1
// (2 for a usage error).
int commandLineError(const QString& message);
int commandLineUsageError(const QString& command, const QString& message);

// Checks a --settings file before a command reads it: the one line of error
// when it is not a readable file. Otherwise each line of it the app would
// ignore is named on stderr as a warning, and the command goes on.
std::optional<QString> checkSettingsFile(const QString& path);

// "SRT", "VTT" or "TXT" for a subtitle output's extension; empty for any other.
QString subtitleFormatFor(const QString& path);
