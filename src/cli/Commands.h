#pragma once
// The run functions of the command-line subcommands, one file each.

#include <QStringList>

// velmar_ai_app burn --video V --subtitles S -o OUT.mp4 [--settings FILE] [--quality high|medium|low]
int runBurnCommand(const QStringList& arguments);
// velmar_ai_app translate --subtitles S -o OUT [--settings FILE] [--only-untranslated]
int runTranslateCommand(const QStringList& arguments);
// velmar_ai_app transcribe --video V -o OUT.srt [--settings FILE]
int runTranscribeCommand(const QStringList& arguments);
// velmar_ai_app convert INPUT -o OUTPUT (ConvertCommand.cpp).
int runConvertCommand(const QStringList& arguments);
// velmar_ai_app snapshot --video V --subtitles S --at SECONDS -o OUT.png [--settings FILE]
int runSnapshotCommand(const QStringList& arguments);
// velmar_ai_app sync --video V --subtitles S -o OUT.srt [--reference REF.srt]
int runSyncCommand(const QStringList& arguments);
