#pragma once
// The way a part asks for a file from the user: the window's opener shows the
// picker for the kind and opens the chosen file exactly as it opens a file
// dropped or given on the command line.

#include "platform/core/FileKind.h"

#include <QCoro/QCoroTask>

class FileIntake {
public:
    virtual ~FileIntake() = default;
    virtual QCoro::Task<void> pickAndOpen(FileKind kind) = 0;
};
