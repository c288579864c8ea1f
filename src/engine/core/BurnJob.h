#pragma once
// One video export ("burn"): the cues, their images, the style, the
// watermark and logo, the encoder settings and the paths, run as one ffmpeg
// pass. Everything temporary lives in the job's own owner-only work folder,
// removed on every way out. The output is written under a temporary name in
// the output folder and moved into place only when ffmpeg exited 0 and
// ffprobe reads a duration within a second of the source's (as ffmpeg read it).
//
// Usage: construct, fill the cue images into workFolder() (the preview
// renderer draws them there), then co_await run(). cancel() ends it at once.

#include "document/core/SubtitleItem.h"
#include "engine/core/AppFFmpeg.h"
#include "engine/core/BurnArguments.h"

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

class FfmpegJobProcess;

enum class SubtitleBurnMode {
    cueImages,  // the preview renderer's images (the default)
    assScript,  // an ASS script drawn by libass
};

struct BurnPlan {
    QString videoPath;
    QString outputPath;
    SubtitleList cues;
    // Drawn by the preview renderer into the job's work folder, at the
    // video's own size; used in cueImages mode.
    QList<AppSubtitleOverlay> cueImages;
    AppSubtitleStyle style;  // assScript mode only
    QString fontFamily = QStringLiteral("Pyidaungsu");
    AppOverlayDecorations decorations;
    EncoderSettings encoder;
    SubtitleBurnMode mode = SubtitleBurnMode::cueImages;
    // An ffmpeg or ffprobe run whose encoded time does not advance for this
    // long is stopped.
    std::chrono::milliseconds noProgressTimeout{60000};
};

struct BurnResult {
    enum class Outcome { saved, failed, cancelled };
    Outcome outcome = Outcome::failed;
    QString outputPath;  // when saved
    QString reason;      // when failed: what went wrong, in words

    bool saved() const { return outcome == Outcome::saved; }
    // "Saved to <path>", "Merge failed: <reason>" or "Merge cancelled."
    QString message() const;
};

class BurnJob : public QObject {
    Q_OBJECT
public:
    explicit BurnJob(BurnPlan plan, QObject* parent = nullptr);
    ~BurnJob() override;

    BurnPlan& plan() { return _plan; }
    // The job's private folder for its temporary files; empty when it could not be made.
    QString workFolder() const;

    // Never throws; runs once.
    QCoro::Task<BurnResult> run();
    // Ends the running step at once; run() then reports `cancelled`.
    void cancel();
    bool isCancelled() const { return _cancelled.load(); }

signals:
    // fraction 0..1 and a status without a percentage.
    void progressChanged(double fraction, const QString& status);

private:
    QCoro::Task<BurnResult> runSteps();
    QCoro::Task<std::optional<QJsonObject>> probe(QString path, QString* failure);
    QCoro::Task<BurnInputs> prepareInputs(BurnFonts& fonts);
    QCoro::Task<BurnResult> encode(QStringList arguments, std::optional<CueImageTrack> track,
                                   std::optional<double>* source);
    QCoro::Task<BurnResult> checkOutput(QString staged, std::optional<double> source, double firstShown);
    BurnResult failed(const QString& reason) const;
    QString stallText() const;

    BurnPlan _plan;
    std::unique_ptr<QTemporaryDir> _work;
    std::atomic<bool> _cancelled{false};
    QPointer<FfmpegJobProcess> _current;
    bool _started = false;
};
