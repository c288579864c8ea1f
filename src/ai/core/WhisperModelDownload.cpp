#include "ai/core/WhisperModelDownload.h"

#include "platform/core/MessageWords.h"
#include "ai/core/AiProviders.h"
#include "ai/core/Transcription.h"
#include "platform/core/ErrorGuard.h"
#include "platform/core/PreferenceSchema.h"
#include "platform/core/Services.h"
#include "ai/core/AiParts.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QHostAddress>
#include <QPointer>
#include <QSaveFile>

#include <algorithm>
#include <stdexcept>

namespace {

std::runtime_error failure(const QString& text)
{
    return std::runtime_error(text.toStdString());
}

QString storedOr(PreferenceKey key, const QString& fallback)
{
    try {
        const std::optional<QString> v = storedPreferences().storedText(key);
        if (v && !v->trimmed().isEmpty())
            return v->trimmed();
    } catch (const std::logic_error&) {
        // No preference store registered.
    }
    return fallback;
}


} // namespace

QString WhisperModelDownload::defaultModelUrl()
{
    // A fixed revision of the model repository: the file there is the one
    // WhisperModelFile::tiny() describes.
    return QStringLiteral("https://huggingface.co/ggerganov/whisper.cpp/resolve/"
                          "5359861c739e955e79d9a303bcbc70fb988958b1/ggml-tiny.bin");
}

QString WhisperModelDownload::defaultModelPageUrl()
{
    return QStringLiteral("https://huggingface.co/ggerganov/whisper.cpp/blob/main/ggml-tiny.bin");
}

QString WhisperModelDownload::modelUrlText()
{
    return storedOr(PreferenceKey::WhisperModelUrl, defaultModelUrl());
}

QString WhisperModelDownload::modelPageUrlText()
{
    return storedOr(PreferenceKey::WhisperModelPageUrl, defaultModelPageUrl());
}

std::optional<QUrl> WhisperModelDownload::modelUrl()
{
    const QUrl url(modelUrlText(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    // The model is code-like input to the recogniser: never fetched in clear
    // from another machine.
    if (scheme == QLatin1String("https") || (scheme == QLatin1String("http") && isLoopbackHost(url.host())))
        return url;
    return std::nullopt;
}

QString WhisperModelDownload::progressText(qint64 received, qint64 total, double progress)
{
    if (total < 1)
        return QStringLiteral("Downloading... ") + QString::number(double(received) / 1048576.0, 'f', 1) +
               QStringLiteral(" MB");
    return QStringLiteral("Downloading... ") + QString::number(progress * 100.0, 'f', 0) + QLatin1Char('%');
}

void WhisperModelDownload::startDownload(AiParts state, std::function<void()> refreshDialog)
{
    if (state.whisperModel->download().isRunning())
        return;
    state.transcription->setStatus(WhisperModelText::downloading);
    state.whisperModel->download().start();
    if (refreshDialog)
        refreshDialog();
    startGuarded(downloadWhisperModel(state, std::move(refreshDialog)));
}

QCoro::Task<void> WhisperModelDownload::downloadWhisperModel(AiParts state,
                                                              std::function<void()> refreshDialog)
{
    AiParts s = state;
    auto refresh = [&refreshDialog] {
        if (refreshDialog)
            refreshDialog();
    };
    try {
        const QString modelPath = Transcription::nativeWhisperModelFile();
        const WhisperModelFile expected = s.whisperModel->expectedFile();
        const std::optional<QUrl> url = modelUrl();
        if (!url)
            throw failure(QStringLiteral("the model address is not usable: ") + modelUrlText());

        // A temporary file in the model's folder; it becomes the model only
        // at commit(), and is removed when the object goes without one.
        QSaveFile file(modelPath);
        QCryptographicHash sha256(QCryptographicHash::Sha256);
        qint64 total = 0;
        qint64 received = 0;

        auto onHeaders = [&](int status, qint64 length) {
            if (status < 200 || status > 299)
                throw failure(QStringLiteral("the server answered %1 instead of the model").arg(status));
            if (!file.open(QIODevice::WriteOnly))
                throw failure(QStringLiteral("Cannot write %1: %2").arg(modelPath, file.errorString()));
            total = length >= 1 ? length : 0;
            received = 0;
            sha256.reset();
        };
        auto onChunk = [&](const QByteArray& chunk) {
            received += chunk.size();
            if (received > expected.size)
                throw failure(QStringLiteral("the server sent more than the %1 bytes of %2")
                                  .arg(expected.size)
                                  .arg(expected.name));
            sha256.addData(chunk);
            if (file.write(chunk) != chunk.size())
                throw failure(QStringLiteral("Cannot write %1: %2").arg(modelPath, file.errorString()));
            const double fraction = total >= 1 ? double(received) / double(total) : 0.0;
            if (s.alive()) {
                // Stops at 99 % until the file is complete.
                const double shown = std::clamp(fraction, 0.0, 0.99);
                s.transcription->setStatus(progressText(received, total, shown));
                s.whisperModel->download().setProgress(shown);
                refresh();
            }
        };

        const HttpResponse response = co_await Services::http().getStream(*url, onHeaders, onChunk, 0);
        if (!response.error.isEmpty())
            throw failure(response.error);
        if (response.status < 200 || response.status > 299)
            throw failure(QStringLiteral("the server answered %1 instead of the model").arg(response.status));
        if (!file.isOpen())
            throw failure(QStringLiteral("the server sent no model"));
        // A connection closed early ends the stream like a complete answer.
        if (total >= 1 && received != total)
            throw failure(QStringLiteral("the download stopped after %1 of %2 bytes").arg(received).arg(total));
        // Not the model (an error page, a cut or another file): the previous
        // model stays.
        if (received != expected.size)
            throw failure(QStringLiteral("the server sent only %1 bytes, not the %2 bytes of %3")
                              .arg(received)
                              .arg(expected.size)
                              .arg(expected.name));
        if (const QByteArray digest = sha256.result().toHex(); digest != expected.sha256)
            throw failure(QStringLiteral("the file sent is not %1: its SHA-256 is %2, not %3")
                              .arg(expected.name, QString::fromLatin1(digest), QString::fromLatin1(expected.sha256)));
        if (!file.commit())
            throw failure(QStringLiteral("Cannot save %1: %2").arg(modelPath, file.errorString()));

        storedPreferences().setText(PreferenceKey::WhisperModelPath, modelPath);
        if (s.alive())
            s.whisperModel->setPath(modelPath);
        if (s.alive()) {
            s.whisperModel->setReady(true);
            s.whisperModel->download().setProgress(1);
            s.whisperModel->download().finish();
            s.transcription->setStatus(WhisperModelText::readyStatus);
            refresh();
            s.messages->info(WhisperModelText::ready(MessageWords::shownPath(modelPath)));
        }
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("Whisper model load failed: ") + QString::fromUtf8(e.what());
        if (s.alive()) {
            s.whisperModel->download().finish();
            s.transcription->setStatus(WhisperModelText::setupFailedStatus);
            refresh();
            s.messages->error(WhisperModelText::setupFailed(MessageWords::reasonForText(QString::fromUtf8(e.what()))));
        }
    }
}

QCoro::Task<void> WhisperModelDownload::openWhisperModelLink(AiParts state)
{
    AiParts s = state;
    const QString address = modelPageUrlText();
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    bool opened = false;
    try {
        // Only web pages: the address must not start another kind of program.
        if (url.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("http")))
            opened = co_await Services::urlOpener().open(url);
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("Whisper model link failed: ") + QString::fromUtf8(e.what());
    }
    if (!opened && s.alive())
        s.messages->info(QStringLiteral("Whisper model link: ") + address);
}
