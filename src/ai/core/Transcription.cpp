#include "ai/core/Transcription.h"

#include "ai/core/AiClient.h"
#include "ai/core/AiProviders.h"
#include "ai/core/SpeechLanguage.h"
#include "document/core/SubtitleDocumentOps.h"
#include "document/core/TextExport.h"
#include "document/core/ZawgyiDetector.h"
#include "platform/core/PreferenceSchema.h"
#include "platform/core/Services.h"
#include "ai/core/AiParts.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QPointer>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <algorithm>
#include <cmath>

namespace {

// The recogniser's names, tried in this order.
const QStringList kRecognisers = {QStringLiteral("whisper-cli"), QStringLiteral("main"), QStringLiteral("whisper")};
constexpr int helpProbeTimeoutMs = 15000;

bool hasVideo(const AiParts& s)
{
    return s.player && s.player->videoPath() && !s.player->videoPath()->isEmpty();
}

std::runtime_error failure(const QString& text)
{
    return std::runtime_error(text.toStdString());
}

void setStatus(const AiParts& s, const QString& status)
{
    if (!s.alive())
        return;
    s.transcription->setStatus(status);
}


// The text form of a JSON value as the transcription services' clients print
// it: strings as they are, whole numbers without a fraction, null as nothing.
QString textForm(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        const QVariant v = value.toVariant();
        if (v.typeId() == QMetaType::LongLong)
            return QString::number(v.toLongLong());
        QString text = QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
        if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) && !text.contains(QLatin1Char('n')))
            text += QStringLiteral(".0");
        return text;
    }
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return {};
}

// A segment's time: the number, the fallback when absent, an error otherwise.
double segmentTime(const QJsonObject& segment, const char* key, double fallback)
{
    const QJsonValue v = segment.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return fallback;
    if (!v.isDouble())
        throw failure(QStringLiteral("Segment \"%1\" is not a number: %2").arg(QLatin1String(key), textForm(v)));
    return v.toDouble();
}

// The 16 kHz mono 16-bit WAV whisper.cpp reads, taken from the video's first
// audio stream. Empty on success, else why not (also logged).
QCoro::Task<QString> extractWav(QString videoPath, QString wavPath)
{
    const QStringList arguments = {QStringLiteral("-y"),       QStringLiteral("-i"),   QFileInfo(videoPath).absoluteFilePath(),
                                   QStringLiteral("-vn"),      QStringLiteral("-sn"),  QStringLiteral("-dn"),
                                   QStringLiteral("-ac"),      QStringLiteral("1"),    QStringLiteral("-ar"),
                                   QStringLiteral("16000"),    QStringLiteral("-c:a"), QStringLiteral("pcm_s16le"),
                                   QStringLiteral("-f"),       QStringLiteral("wav"),  wavPath};
    try {
        const FfmpegSessionResult result = co_await Services::ffmpeg().executeAsync(arguments, {}, {}, {});
        if (result.returnCode == 0 && QFileInfo(wavPath).size() > 44)
            co_return QString();
        const QString reason = QStringLiteral("ffmpeg could not take the sound (exit code %1): %2")
                                   .arg(result.returnCode)
                                   .arg(recogniserFailureLine(result.allLogs.toUtf8()));
        qDebug().noquote() << QStringLiteral("Whisper audio extraction failed: ") + reason;
        co_return reason;
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("Whisper audio extraction failed: ") + QString::fromUtf8(e.what());
        co_return QString::fromUtf8(e.what());
    }
}

// Whether the recogniser lists --print-progress in its help text.
QCoro::Task<bool> acceptsProgressFlag(QString program, std::function<bool()> cancelled)
{
    const QStringList arguments(QStringLiteral("--help"));
    const std::function<void(const QString&)> noLines;
    const ProcessResult help =
        co_await Services::processes().run(program, arguments, helpProbeTimeoutMs, noLines, cancelled);
    const QByteArray flag = QByteArrayLiteral("--print-progress");
    co_return help.started && (help.standardOutput.contains(flag) || help.standardError.contains(flag));
}

} // namespace

// --------------------------------------------------------------- conversions

QString srtTimeFromSeconds(double seconds)
{
    if (!(seconds > 0))  // negative, zero or not a number
        seconds = 0;
    // Far beyond any video; keeps the conversion to an integer defined.
    seconds = std::min(seconds, 1e12);
    const qint64 ms = std::llround(seconds * 1000.0);  // halves away from zero
    const qint64 hours = ms / 3600000;
    const qint64 minutes = (ms / 60000) % 60;
    const qint64 secs = (ms / 1000) % 60;
    const qint64 millis = ms % 1000;
    return QStringLiteral("%1:%2:%3,%4")
        .arg(hours, 2, 10, QLatin1Char('0'))
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(secs, 2, 10, QLatin1Char('0'))
        .arg(millis, 3, 10, QLatin1Char('0'));
}

QString verboseTranscriptionJsonToSrt(const QString& jsonText)
{
    // Wrapped in an array so that a bare JSON value decodes as well.
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson("[" + jsonText.toUtf8() + "]", &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
        throw failure(QStringLiteral("Transcription answer is not JSON: ") + error.errorString());
    const QJsonValue top = doc.array().at(0);
    if (!top.isObject())
        return jsonText;
    const QJsonObject root = top.toObject();

    const QJsonValue segments = root.value(QLatin1String("segments"));
    if (segments.isArray() && !segments.toArray().isEmpty()) {
        QStringList blocks;
        const QJsonArray list = segments.toArray();
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (!list.at(i).isObject())
                continue;
            const QJsonObject segment = list.at(i).toObject();
            const double start = segmentTime(segment, "start", double(i) * 5.0);
            const double end = segmentTime(segment, "end", start + 5.0);
            const QString text = textForm(segment.value(QLatin1String("text"))).trimmed();
            if (text.isEmpty())
                continue;
            blocks << QString::number(blocks.size() + 1) + QLatin1Char('\n') + srtTimeFromSeconds(start) +
                          QStringLiteral(" --> ") + srtTimeFromSeconds(end) + QLatin1Char('\n') + text +
                          QLatin1Char('\n');
        }
        if (!blocks.isEmpty())
            return blocks.join(QLatin1Char('\n')).trimmed();
    }

    const QString text = textForm(root.value(QLatin1String("text"))).trimmed();
    if (text.isEmpty())
        return {};
    return QStringLiteral("1\n00:00:00,000 --> 00:00:05,000\n") + text + QLatin1Char('\n');
}

QString transcriptionBaseName(const QString& videoName)
{
    QString base = safeBaseName(videoName);
    const qsizetype dot = base.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        base.truncate(dot);
    // The name becomes part of a path: it must not leave the output folder.
    for (QChar& c : base) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QChar(0))
            c = QLatin1Char('_');
    }
    return base;
}

QString recogniserFailureLine(const QByteArray& standardError)
{
    const QStringList lines = QString::fromUtf8(standardError).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QString last;
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        const QString line = it->trimmed();
        if (line.isEmpty())
            continue;
        if (last.isEmpty())
            last = line;
        if (line.contains(QLatin1String("error"), Qt::CaseInsensitive)
            || line.contains(QLatin1String("failed"), Qt::CaseInsensitive))
            return line;
    }
    return last;
}

std::optional<int> whisperProgressPercent(const QString& line)
{
    static const QRegularExpression pattern(QStringLiteral("progress\\s*=\\s*(\\d{1,3})\\s*%"));
    const QRegularExpressionMatch m = pattern.match(line);
    if (!m.hasMatch())
        return std::nullopt;
    return std::min(m.captured(1).toInt(), 100);
}

// ---------------------------------------------------------------- model file

QString Transcription::nativeWhisperModelFile()
{
    const QString folder = Services::folders().applicationSupport() + QStringLiteral("/whisper_models");
    QDir().mkpath(folder);
    return folder + QStringLiteral("/ggml-tiny.bin");
}

bool Transcription::nativeWhisperModelExists(AiParts state)
{
    const QString path = nativeWhisperModelFile();
    const QFileInfo info(path);
    if (!info.isFile() || info.size() <= minimumModelBytes)
        return false;
    state.whisperModel->setPath(path);
    try {
        storedPreferences().setText(PreferenceKey::WhisperModelPath, path);
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("Whisper model path store failed: ") + QString::fromUtf8(e.what());
    }
    return true;
}

QString Transcription::speechLanguageCode()
{
    try {
        return normalizedSpeechLanguageCode(storedPreferences().text(PreferenceKey::SpeechLanguage));
    } catch (const std::logic_error&) {
        return QStringLiteral("auto");  // no preference store registered
    }
}

// -------------------------------------------------------------------- routes

QCoro::Task<LocalWhisperResult> Transcription::transcribeNativeWithLocalWhisper(AiParts state)
{
    AiParts s = state;
    if (!hasVideo(s) || !nativeWhisperModelExists(s))
        co_return LocalWhisperResult{};
    const QString videoPath = *s.player->videoPath();
    const QString modelPath = s.whisperModel->path().value_or(nativeWhisperModelFile());
    const QString outputBase = s.outputFolder->path() + QLatin1Char('/') + transcriptionBaseName(s.player->shownVideoName()) +
                               QStringLiteral("_whisper");
    const QString outputSrt = outputBase + QStringLiteral(".srt");
    const QString language = speechLanguageCode();

    ProcessRunner& runner = Services::processes();
    const bool anyRecogniser = std::any_of(kRecognisers.begin(), kRecognisers.end(),
                                           [&](const QString& name) { return !runner.findExecutable(name).isEmpty(); });
    if (!anyRecogniser) {
        qDebug().noquote() << QStringLiteral("Local Whisper: none of %1 is on the executable search path")
                                  .arg(kRecognisers.join(QStringLiteral(", ")));
        co_return LocalWhisperResult{};
    }
    // Ends a running program: a cancel from the progress dialog, or the
    // screen going away.
    const std::function<bool()> cancelled = [s] { return !s.alive() || s.transcription->isCancelRequested(); };

    setStatus(s, TranscriptionText::runningLocal);
    // whisper.cpp reads WAV, not video containers: the audio goes through a
    // temporary WAV, removed with this object on every way out.
    QTemporaryFile wav(Services::folders().temporary() + QStringLiteral("/tessaly_whisper_XXXXXX.wav"));
    if (!wav.open()) {
        const QString reason = QStringLiteral("cannot create a temporary WAV: ") + wav.errorString();
        qDebug().noquote() << QStringLiteral("Local Whisper: ") + reason;
        co_return LocalWhisperResult{std::nullopt, reason};
    }
    wav.close();
    const QString extractionFailure = co_await extractWav(videoPath, wav.fileName());
    if (cancelled())
        throw TranscriptionCancelled();
    if (!extractionFailure.isEmpty())
        co_return LocalWhisperResult{std::nullopt, extractionFailure};
    // The first recogniser's reason: a later name may be an unrelated program.
    QString failure;

    if (QFileInfo(s.outputFolder->path()).isAbsolute())
        QDir().mkpath(s.outputFolder->path());

    for (const QString& program : kRecognisers) {
        setStatus(s, TranscriptionText::runningLocal);
        // A file left by an earlier run must not pass for this run's result.
        QFile::remove(outputSrt);

        // whisper-cli assumes English without -l: the drawer's language, or detection.
        QStringList arguments = {QStringLiteral("-m"),    modelPath,  QStringLiteral("-f"), wav.fileName(),
                                 QStringLiteral("-l"),    language,   QStringLiteral("-osrt"),
                                 QStringLiteral("-of"),   outputBase};
        const bool progress = co_await acceptsProgressFlag(program, cancelled);
        if (cancelled())
            throw TranscriptionCancelled();
        if (progress)
            arguments << QStringLiteral("--print-progress");
        auto onLine = [s](const QString& line) {
            if (const std::optional<int> percent = whisperProgressPercent(line))
                setStatus(s, TranscriptionText::runningLocal + QLatin1Char(' ') + QString::number(*percent) +
                                 QLatin1Char('%'));
        };

        const ProcessResult result = co_await runner.run(program, arguments, localRunTimeoutMs, onLine, cancelled);
        if (result.cancelled || cancelled())
            throw TranscriptionCancelled();
        if (!result.started || result.timedOut || result.crashed || result.exitCode != 0) {
            QString reason = !result.error.isEmpty() ? result.error
                                                     : QStringLiteral("exit code %1").arg(result.exitCode);
            if (const QString said = recogniserFailureLine(result.standardError); !said.isEmpty())
                reason += QStringLiteral(": ") + said;
            qDebug().noquote() << QStringLiteral("Local Whisper: %1 failed: %2").arg(program, reason);
            if (result.started && failure.isEmpty())
                failure = QStringLiteral("%1 ended with %2").arg(program, reason);
            continue;
        }
        QFile srt(outputSrt);
        if (!srt.open(QIODevice::ReadOnly)) {
            qDebug().noquote() << QStringLiteral("Local Whisper: %1 wrote no %2").arg(program, outputSrt);
            if (failure.isEmpty())
                failure = QStringLiteral("%1 wrote no subtitles").arg(program);
            continue;
        }
        co_return LocalWhisperResult{QString::fromUtf8(srt.readAll()), QString()};
    }
    co_return LocalWhisperResult{std::nullopt, failure};
}

QCoro::Task<QString> Transcription::transcribeNativeWithOpenAIWhisper(AiParts state)
{
    AiParts s = state;
    if (!hasVideo(s)) {
        if (s.pickVideo)
            co_await s.pickVideo();
        if (!s.alive() || !hasVideo(s))
            co_return QString();
    }

    // A video without sound gets a clear answer instead of an empty transcript.
    if (const std::optional<bool> audio = co_await videoHasAudio(*s.player->videoPath()); audio && !*audio)
        throw std::runtime_error(TranscriptionText::noAudio.toStdString());
    if (!s.alive())
        throw TranscriptionCancelled();

    const LocalWhisperResult local = co_await transcribeNativeWithLocalWhisper(s);
    if (!s.alive() || s.transcription->isCancelRequested())
        throw TranscriptionCancelled();
    if (local.srt && !local.srt->trimmed().isEmpty())
        co_return *local.srt;

    const QString key = s.ai->apiKey().trimmed();
    if (key.isEmpty())
        throw failure(local.failure.isEmpty() ? TranscriptionText::localNotFound : local.failure);
    const QString text = co_await transcribeWithCloudWhisper(s.ai->provider(), key, *s.player->videoPath(), speechLanguageCode());
    // The upload cannot be stopped half-way; a cancel meanwhile drops its answer.
    if (!s.alive() || s.transcription->isCancelRequested())
        throw TranscriptionCancelled();
    co_return text;
}

QCoro::Task<void> Transcription::transcribeVideoToSrt(AiParts state)
{
    AiParts s = state;
    if (s.ai->apiKey().trimmed().isEmpty() && !nativeWhisperModelExists(s)) {
        s.messages->info(TranscriptionText::noModelOrKey);
        co_return;
    }
    if (s.transcription->isRunning())
        co_return;
    s.transcription->start(TranscriptionText::transcribing);

    try {
        const QString text = ZawgyiDetector::unicodeText(co_await transcribeNativeWithOpenAIWhisper(s));
        if (s.alive()) {
            if (text.trimmed().isEmpty()) {
                s.messages->info(TranscriptionText::noTranscription);
            } else {
                SubtitleDocumentOps document(*s.document, *s.history, *s.messages);
                document.loadContent(text, transcriptionBaseName(s.player->shownVideoName()) + QStringLiteral(".srt"), {},
                                     SubtitleDocumentOps::Origin::NewWork);
                s.history->recordText(text);
                s.messages->info(TranscriptionText::created);
            }
        }
    } catch (const TranscriptionCancelled&) {
        qDebug().noquote() << QStringLiteral("Whisper transcription cancelled");
        if (s.alive())
            s.messages->info(TranscriptionText::cancelled);
    } catch (const std::exception& e) {
        const QString key = s.ai ? s.ai->apiKey() : QString();
        qDebug().noquote() << QStringLiteral("Whisper transcription failed: ") +
                                  maskApiKey(QString::fromUtf8(e.what()), key.trimmed());
        // The reason in words (the key masked), after the usual first words.
        if (s.alive())
            s.messages->info(TranscriptionText::failed.chopped(1) + QStringLiteral(": ") +
                        maskApiKey(QString::fromUtf8(e.what()), key.trimmed()));
    }

    if (s.alive()) {
        s.transcription->finish();
        s.transcription->setStatus(QString());
    }
}
