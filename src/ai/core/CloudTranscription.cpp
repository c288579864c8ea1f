// The cloud route of transcription: the audio track, taken out of the video
// by ffmpeg as small mono MP3 (a format both services accept, whatever the
// container of the video), uploaded to OpenAI's or Groq's transcription API.

#include "ai/core/AiClient.h"
#include "ai/core/AiProviders.h"
#include "ai/core/AiReply.h"
#include "ai/core/SpeechLanguage.h"
#include "ai/core/Transcription.h"
#include "platform/core/Services.h"

#include <QDebug>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryFile>

#include <cmath>

namespace {

const QString kGroq = QStringLiteral("groq");
const QString kOpenAi = QStringLiteral("openai");

std::runtime_error failure(const QString& text)
{
    return std::runtime_error(text.toStdString());
}

// A key that would break the header line (or hide another header in it).
bool keyIsSendable(const QString& key)
{
    for (const QChar c : key) {
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return false;
    }
    return true;
}

QString lastLogLine(const QString& log)
{
    const QStringList lines = log.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return lines.isEmpty() ? QString() : lines.last().trimmed();
}

// The HTTP outcome in the same words as the chat client's.
QString uploadFailure(const QString& label, const QString& apiKey, const HttpResponse& response)
{
    AiReply reply;
    reply.provider = label;
    reply.status = response.status;
    if (response.timedOut) {
        reply.failure = AiFailure::timedOut;
    } else if (response.status <= 0) {
        reply.failure = AiFailure::noConnection;
        reply.detail = maskApiKey(response.error, apiKey);
    } else if (response.status >= 300 && response.status < 400) {
        reply.failure = AiFailure::redirected;
    } else if (response.status == 401 || response.status == 403) {
        reply.failure = AiFailure::keyRefused;
    } else if (response.status == 429) {
        reply.failure = AiFailure::rateLimited;
        reply.retryAfterSeconds = retryAfterSeconds(response);
    } else if (response.status >= 500) {
        reply.failure = AiFailure::serviceFailed;
    } else {
        const QJsonDocument doc = QJsonDocument::fromJson(response.body);
        if (!doc.isObject() || response.status == 200) {
            reply.failure = AiFailure::notApiAnswer;
        } else {
            reply.failure = AiFailure::requestRejected;
            reply.detail = maskApiKey(doc.object().value(QLatin1String("error")).toObject().value(
                                          QLatin1String("message")).toString().simplified().left(200),
                                      apiKey);
        }
    }
    return reply.message();
}

} // namespace

// ------------------------------------------------------------ provider table

bool selectedAiSupportsCloudWhisper(const QString& selectedAi)
{
    return selectedAi == kGroq || selectedAi == kOpenAi;
}

QString cloudWhisperProviderLabel(const QString& selectedAi)
{
    return selectedAi == kGroq ? QStringLiteral("Groq Whisper") : QStringLiteral("OpenAI Whisper");
}

QString cloudWhisperUri(const QString& selectedAi)
{
    return selectedAi == kGroq ? QStringLiteral("/openai/v1/audio/transcriptions")
                               : QStringLiteral("/v1/audio/transcriptions");
}

QString cloudWhisperModel(const QString& selectedAi)
{
    const AiProviderInfo* provider = aiProviderById(selectedAi == kGroq ? kGroq : kOpenAi);
    return provider ? aiTranscriptionModel(*provider) : QString();
}

QString cloudWhisperResponseFormat(const QString& selectedAi)
{
    // Timed segments for both: they become the cues.
    Q_UNUSED(selectedAi);
    return QStringLiteral("verbose_json");
}

qint64 cloudWhisperUploadLimitBytes(const QString& selectedAi)
{
    return selectedAi == kGroq ? 100LL * 1048576 : 25LL * 1048576;
}

// ------------------------------------------------------------- audio track

QCoro::Task<std::optional<bool>> videoHasAudio(QString videoPath)
{
    try {
        const QJsonObject probe = co_await Services::ffmpeg().probeMedia(videoPath);
        const QJsonArray streams = probe.value(QLatin1String("streams")).toArray();
        if (streams.isEmpty())
            co_return std::nullopt;  // not read at all: ffmpeg's own error tells more
        for (const QJsonValue& stream : streams) {
            if (stream.toObject().value(QLatin1String("codec_type")).toString() == QLatin1String("audio"))
                co_return true;
        }
        co_return false;
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("Audio probe failed: ") + QString::fromUtf8(e.what());
    }
    co_return std::nullopt;
}

QCoro::Task<void> extractUploadAudio(QString videoPath, QString audioPath)
{
    // 16 kHz mono MP3 at 32 kbit/s: about 14 MB an hour, under OpenAI's 25 MB,
    // and all speech recognition needs.
    const QStringList arguments = {
        QStringLiteral("-y"),   QStringLiteral("-i"),    QFileInfo(videoPath).absoluteFilePath(),
        QStringLiteral("-map"), QStringLiteral("0:a:0"), QStringLiteral("-vn"),
        QStringLiteral("-sn"),  QStringLiteral("-dn"),   QStringLiteral("-ac"),
        QStringLiteral("1"),    QStringLiteral("-ar"),   QStringLiteral("16000"),
        QStringLiteral("-c:a"), QStringLiteral("libmp3lame"), QStringLiteral("-b:a"),
        QStringLiteral("32k"),  QStringLiteral("-f"),    QStringLiteral("mp3"),
        audioPath};
    const FfmpegSessionResult result = co_await Services::ffmpeg().executeAsync(arguments, {}, {}, {});
    if (result.returnCode == 0 && QFileInfo(audioPath).size() > 0)
        co_return;
    const QString last = lastLogLine(result.allLogs);
    if (result.allLogs.contains(QLatin1String("matches no streams")))
        throw failure(TranscriptionText::noAudio);
    throw failure(QStringLiteral("The audio track could not be read from the video: ") + last);
}

// ------------------------------------------------------------------ upload

QCoro::Task<QString> Transcription::transcribeWithCloudWhisper(QString selectedAi, QString apiKey, QString videoPath,
                                                               QString languageCode)
{
    if (!selectedAiSupportsCloudWhisper(selectedAi))
        throw failure(TranscriptionText::selectCloudProvider);
    const QString label = cloudWhisperProviderLabel(selectedAi);
    const QFileInfo video(videoPath);
    if (!video.isFile())
        throw failure(QStringLiteral("The video file cannot be read: ") + videoPath);
    const AiProviderInfo* provider = aiProviderById(selectedAi == kGroq ? kGroq : kOpenAi);
    const std::optional<QString> base = provider ? aiProviderBaseAddress(aiProviderHost(*provider)) : std::nullopt;
    if (!base)
        throw failure(label + QStringLiteral(": the provider's host setting is not a usable address."));
    if (!keyIsSendable(apiKey))
        throw failure(label + QStringLiteral(": the API key holds characters that cannot be sent."));

    if (const std::optional<bool> audio = co_await videoHasAudio(videoPath); audio && !*audio)
        throw failure(TranscriptionText::noAudio);
    // Removed with this object on every way out.
    QTemporaryFile audioFile(Services::folders().temporary() + QStringLiteral("/tessaly_upload_XXXXXX.mp3"));
    if (!audioFile.open())
        throw failure(QStringLiteral("Cannot create a temporary audio file: ") + audioFile.errorString());
    audioFile.close();
    co_await extractUploadAudio(videoPath, audioFile.fileName());

    // The limit applies to what is uploaded: the audio, not the video.
    const qint64 limit = cloudWhisperUploadLimitBytes(selectedAi);
    if (QFileInfo(audioFile.fileName()).size() > limit)
        throw failure(label + QStringLiteral(" audio upload is limited to ") +
                      QString::number(std::llround(double(limit) / 1048576.0)) +
                      QStringLiteral(" MB; the audio of this video is longer than that allows."));

    const QUrl url(*base + cloudWhisperUri(selectedAi), QUrl::StrictMode);
    const HttpHeaders headers = {{QByteArrayLiteral("Authorization"), "Bearer " + apiKey.toUtf8()}};
    QList<MultipartField> fields = {{QByteArrayLiteral("model"), cloudWhisperModel(selectedAi).toUtf8()},
                                    {QByteArrayLiteral("response_format"), QByteArrayLiteral("verbose_json")},
                                    {QByteArrayLiteral("timestamp_granularities[]"), QByteArrayLiteral("segment")}};
    const QString language = normalizedSpeechLanguageCode(languageCode);
    if (language != QLatin1String("auto"))
        fields.append({QByteArrayLiteral("language"), language.toUtf8()});
    MultipartFile file;
    file.fieldName = QByteArrayLiteral("file");
    file.path = audioFile.fileName();
    file.fileName = transcriptionBaseName(video.fileName()) + QStringLiteral(".mp3");
    file.contentType = QByteArrayLiteral("audio/mpeg");

    const HttpResponse response = co_await Services::http().postMultipart(url, headers, fields, file,
                                                                          cloudUploadTimeoutMs);
    if (response.status != 200 || !QJsonDocument::fromJson(response.body).isObject())
        throw failure(uploadFailure(label, apiKey, response));
    co_return verboseTranscriptionJsonToSrt(QString::fromUtf8(response.body));
}
