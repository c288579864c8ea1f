#pragma once
// Speech to subtitles for the opened video. The local route runs whisper.cpp's
// command-line recogniser ("whisper-cli", "main" or "whisper" on PATH) on a
// 16 kHz mono WAV taken from the video with ffmpeg; when it gives nothing the
// video file is uploaded to the OpenAI or Groq transcription service with the
// user's API key (only the audio track is uploaded). Both routes are told the
// spoken language chosen in the drawer. The SRT text obtained replaces the
// cue list.

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

#include "ai/core/AiParts.h"

// ---- messages shown to the user
namespace TranscriptionText {
inline const QString noModelOrKey = QStringLiteral("Download Whisper model or enter OpenAI API key first.");
inline const QString alreadyRunning = QStringLiteral("Whisper is already running.");
inline const QString noTranscription = QStringLiteral("No transcription returned.");
inline const QString created = QStringLiteral("Whisper SRT created.");
inline const QString failed = QStringLiteral("Whisper transcription failed.");
inline const QString noAudio = QStringLiteral("This video has no audio track, so there is no speech to transcribe.");
inline const QString cancelled = QStringLiteral("Whisper transcription cancelled.");
inline const QString localNotFound = QStringLiteral(
    "Local whisper-cli was not found. Add whisper-cli to PATH or enter an OpenAI/Groq API key.");
inline const QString selectCloudProvider = QStringLiteral("Select OpenAI or Groq for Whisper transcription.");
inline const QString transcribing = QStringLiteral("Transcribing...");
inline const QString runningLocal = QStringLiteral("Running local Whisper...");
} // namespace TranscriptionText

// The run was cancelled from the progress dialog (or the screen went away).
struct TranscriptionCancelled : std::runtime_error {
    TranscriptionCancelled() : std::runtime_error("Whisper transcription cancelled") {}
};

// ---- cloud providers: only Groq ("groq") and OpenAI ("openai") transcribe
bool selectedAiSupportsCloudWhisper(const QString& selectedAi);
// The functions below take a provider id and look only at whether it is "groq".
QString cloudWhisperProviderLabel(const QString& selectedAi);   // "Groq Whisper" / "OpenAI Whisper"
QString cloudWhisperUri(const QString& selectedAi);             // path on the provider's API host
QString cloudWhisperModel(const QString& selectedAi);           // the setting; "whisper-large-v3" / "whisper-1"
QString cloudWhisperResponseFormat(const QString& selectedAi);  // "verbose_json" (timed segments)
qint64 cloudWhisperUploadLimitBytes(const QString& selectedAi); // 100 MiB / 25 MiB

// Whether the file has an audio stream; nullopt when ffprobe cannot tell.
QCoro::Task<std::optional<bool>> videoHasAudio(QString videoPath);

// ---- text conversions
// A verbose_json transcription answer as SRT. Throws std::runtime_error when
// the text is not JSON or a "start"/"end" is present but not a number; returns
// the input unchanged when the top level is not an object.
QString verboseTranscriptionJsonToSrt(const QString& jsonText);
// HH:MM:SS,mmm (hours not wrapped); negative values count as 0.
QString srtTimeFromSeconds(double seconds);
// Base name of the results: the video's file name ("subtitle" when blank or
// "NO SUBTITLE SELECTED") up to its first ".".
QString transcriptionBaseName(const QString& videoName);
// "progress = N%" from a line of whisper.cpp's --print-progress output.
std::optional<int> whisperProgressPercent(const QString& line);

// What the local route brought: the SRT text, or why it brought none ("" when
// it was not tried: no video, no model, no recogniser on PATH).
struct LocalWhisperResult {
    std::optional<QString> srt;
    QString failure;
};

// The line of a recogniser's error output that says why it failed: the last
// line naming an error, else its last line.
QString recogniserFailureLine(const QByteArray& standardError);

class Transcription {
public:
    // The driver: runs the route chooser, loads the result into the cue list,
    // saves it to history and reports by one message.
    static QCoro::Task<void> transcribeVideoToSrt(AiParts state);
    // The route chooser: the local result, else the cloud one. "" when no
    // video is open (after offering the picker). Throws std::runtime_error
    // with the reason; TranscriptionCancelled after a cancel.
    static QCoro::Task<QString> transcribeNativeWithOpenAIWhisper(AiParts state);
    // The local route: no SRT when there is no video, no model or no
    // recogniser that produced one; then the failure names the recogniser's
    // own reason when one ran. Throws TranscriptionCancelled.
    static QCoro::Task<LocalWhisperResult> transcribeNativeWithLocalWhisper(AiParts state);
    // The cloud route for the given provider, key (trimmed) and video file:
    // uploads the audio track only. languageCode: ISO 639-1, "auto" or empty
    // to let the service detect it. Throws std::runtime_error with the reason.
    static QCoro::Task<QString> transcribeWithCloudWhisper(QString selectedAi, QString apiKey, QString videoPath,
                                                           QString languageCode = {});
    // The spoken language chosen in the drawer ("auto" when none).
    static QString speechLanguageCode();

    // <application support>/whisper_models/ggml-tiny.bin (the folder is created).
    static QString nativeWhisperModelFile();
    // True when that file holds more than 1 MiB; then also records its path
    // in the state and under "native_whisper_model_path".
    static bool nativeWhisperModelExists(AiParts state);

    static constexpr int localRunTimeoutMs = 1800 * 1000;
    static constexpr int cloudUploadTimeoutMs = 180 * 1000;
    static constexpr qint64 minimumModelBytes = 1048576;
};
