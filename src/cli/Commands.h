#pragma once
// The run functions of the command-line subcommands, one file each.

#include <QStringList>

// velmar_ai_app burn --video V --subtitles S -o OUT.mp4 [--settings FILE] [--quality high|medium|low]
int runBurnCommand(const QStringList& arguments);
