#pragma once
// Runs programs through QProcess: the program is looked up on PATH and started
// directly with its argument list (never through a shell), so no argument can
// change what is run. Output is collected and handed out line by line.

#include "platform/core/Services.h"

class QtProcessRunner final : public ProcessRunner {
public:
    QString findExecutable(const QString& name) const override;
    QCoro::Task<ProcessResult> run(QString program, QStringList arguments, int timeoutMs,
                                   std::function<void(const QString&)> onOutputLine = {},
                                   std::function<bool()> cancelled = {}) override;
};
