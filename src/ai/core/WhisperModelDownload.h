#pragma once
// Fetching the tiny Whisper model (ggml-tiny.bin) into the application's
// folder for the local transcription route. The body is streamed into a
// temporary file beside the model, which replaces the model only once the
// whole file has arrived and is the expected one (its size and SHA-256, see
// WhisperModelFile): a failed, cut or wrong download leaves the previous
// model as it was and never installs what it got.
//
// The model file's address and the model page's address are preferences
// ("whisper_model_url", "whisper_model_page_url") defaulting to a fixed
// revision of the public whisper.cpp model repository; tests point them at a
// local server. Another address may serve the file, never another file.

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

#include "ai/core/AiParts.h"

namespace WhisperModelText {
// Names where the model was put.
inline QString ready(const QString& shownModelPath)
{
    return QStringLiteral("Whisper ready: the model is saved as %1").arg(shownModelPath);
}
inline const QString readyStatus = QStringLiteral("Whisper ready.");
// The reason in a user's words ("no network connection", "the disk is full").
inline QString setupFailed(const QString& reason)
{
    return QStringLiteral("Whisper setup failed: %1. Open MODEL LINK and try again.").arg(reason);
}
inline const QString setupFailedStatus = QStringLiteral("Whisper setup failed.");
inline const QString downloading = QStringLiteral("Downloading Whisper model...");
} // namespace WhisperModelText

class WhisperModelDownload {
public:
    static QString defaultModelUrl();
    static QString defaultModelPageUrl();

    // The stored address (trimmed) or the default.
    static QString modelUrlText();
    static QString modelPageUrlText();
    // The model address when it is usable for a download: https, or http to
    // this machine only.
    static std::optional<QUrl> modelUrl();

    // The dialog's "DOWNLOAD MODEL": marks the download as running and starts
    // it (refused while one runs). refreshDialog brings the dialog up to date; it may be empty.
    static void startDownload(AiParts state, std::function<void()> refreshDialog);
    // Downloads the model; refreshDialog is called after every state change.
    static QCoro::Task<void> downloadWhisperModel(AiParts state, std::function<void()> refreshDialog);
    // Opens the model page in the browser, or shows its address when refused.
    static QCoro::Task<void> openWhisperModelLink(AiParts state);

    // "Downloading... 42%" or, without a length, "Downloading... 3.4 MB".
    static QString progressText(qint64 received, qint64 total, double progress);
};
