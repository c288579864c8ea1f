#pragma once
// The one way the timeline reads a video's sound: ffprobe says whether there
// is a sound track and how long it is, then ffmpeg decodes the first audio
// track to 8-kHz mono 16-bit samples on its standard output, handed to the
// caller as they arrive. Runs on the caller's (worker) thread.

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <span>

namespace SoundDecode {

// The rate samples are delivered at, mono.
constexpr int kSampleRate = 8000;

// ffmpeg's arguments for the decode of videoPath.
QStringList arguments(const QString& videoPath);

// A sentence for the user naming the video when it is not a readable file,
// else empty.
QString fileProblem(const QString& videoPath);

struct Probe {
    QString problem;       // a sentence naming the video; empty when there is sound
    qint64 durationMs = 0; // 0 when ffprobe does not tell
};
// Whether the video has a sound track and how long it is.
Probe probe(const QString& videoPath);

enum class Outcome { Finished, Failed, Cancelled };
struct Result {
    Outcome outcome = Outcome::Failed;
    QString message;  // for Failed: a sentence naming the video
};

using SampleSink = std::function<void(std::span<const qint16> samples)>;

// Decodes the sound, handing every sample to `take` in order; polls `cancel`
// and kills ffmpeg when it is set.
Result decode(const QString& videoPath, const SampleSink& take, const std::atomic<bool>& cancel);

} // namespace SoundDecode
