#pragma once
// FfmpegRunner over QProcess: runs the ffmpeg and ffprobe programs found on
// PATH as child processes, without a shell.

#include "platform/core/Services.h"

class FfmpegProcessRunner : public FfmpegRunner {
public:
    QCoro::Task<FfmpegSessionResult> executeAsync(QStringList arguments,
                                                  std::function<void(const QString&)> onLog,
                                                  std::function<void(const FfmpegStatistics&)> onStatistics,
                                                  std::function<void(const FfmpegSessionResult&)> onComplete) override;
    QCoro::Task<QJsonObject> probeMedia(QString path) override;

    // The options the runner puts before every argument list.
    static QStringList leadingArguments();
    // Reads one "-progress" block (key=value lines up to "progress=...");
    // absent while ffmpeg reports no output time yet ("N/A").
    static std::optional<FfmpegStatistics> statisticsFromProgressBlock(const QList<QPair<QByteArray, QByteArray>>& block);
};

// Registers FfmpegProcessRunner as Services::ffmpeg().
void registerFfmpegRunner();
