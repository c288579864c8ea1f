#pragma once
// The run functions of the command-line subcommands, one file each.

#include <QStringList>
