#pragma once
// The run functions of the command-line subcommands, one file each.

#include <QStringList>

// velmar_ai_app snapshot --video V --subtitles S --at SECONDS -o OUT.png [--settings FILE]
int runSnapshotCommand(const QStringList& arguments);
