#pragma once
// The run functions of the command-line subcommands, one file each.

#include <QStringList>

// velmar_ai_app convert INPUT -o OUTPUT (ConvertCommand.cpp).
int runConvertCommand(const QStringList& arguments);
