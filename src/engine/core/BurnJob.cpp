#include "engine/core/BurnJob.h"

#include "platform/core/MessageWords.h"
#include "engine/core/AssScript.h"
#include "engine/core/CueImageTrack.h"
#include "engine/core/CueTrackFeed.h"
#include "engine/core/FfmpegJobProcess.h"
#include "engine/core/FfmpegProcessRunner.h"
#include "engine/core/MovieHeader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSaveFile>
#include <QDeadlineTimer>
#include <QThread>

#include <QCoro/QCoroTimer>

#include <cerrno>
#include <QStandardPaths>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// The cause of a failed ffmpeg run, in words, from its log.
QString reasonFromLog(const QString& log)
{
    if (log.contains(QLatin1String("does not contain any stream"), Qt::CaseInsensitive))
        return QStringLiteral("the video has no picture");
    const QString lastLog = log.trimmed().section(QLatin1Char('\n'), -1).trimmed();
    if (const QString known = MessageWords::reasonForText(log); known != lastLog)
        return known;
    const QString summary = AppFFmpeg::summarizeLog(log);
    const QString lastLine = summary.section(QLatin1Char('\n'), -1).trimmed();
    return QStringLiteral("FFmpeg stopped with an error (%1)").arg(lastLine);
}

// "Duration: 00:01:02.50, start: ..." -> 62.5; nullopt for "N/A".
std::optional<double> durationFromLog(const QString& line)
{
    static const QRegularExpression time(QStringLiteral("^Duration:\\s*(\\d+):(\\d{2}):(\\d{2}(?:\\.\\d+)?)"));
    const QRegularExpressionMatch m = time.match(line);
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1).toDouble() * 3600 + m.captured(2).toDouble() * 60 + m.captured(3).toDouble();
}

// A program that did not start: most often it is not installed.
QString notStartedReason(const QString& program, const QString& log)
{
    if (QStandardPaths::findExecutable(program).isEmpty())
        return MessageWords::ffmpegMissing();
    return QStringLiteral("%1 could not be started (%2)").arg(program, log);
}

QString noTimings()
{
    return QStringLiteral("no subtitle has a usable start and end time");
}

// A filter graph too long for one command-line argument (many cues make a
// long enable expression) goes to FFmpeg as a file in the work folder.
QStringList withLongGraphInFile(QStringList arguments, const QString& folder)
{
    const qsizetype at = arguments.indexOf(QStringLiteral("-filter_complex"));
    if (at < 0 || at + 1 >= arguments.size() || arguments[at + 1].size() < 32 * 1024)
        return arguments;
    const QString path = folder + QStringLiteral("/filters.txt");
    QSaveFile file(path);
    const QByteArray bytes = arguments[at + 1].toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error(("Cannot write " + path + ": " + file.errorString()).toStdString());
    arguments[at] = QStringLiteral("-filter_complex_script");
    arguments[at + 1] = path;
    return arguments;
}

QString secondsText(double s)
{
    return QString::number(s, 'f', 1) + QStringLiteral(" s");
}

} // namespace

QString BurnResult::message() const
{
    switch (outcome) {
    case Outcome::saved:
        return MessageWords::saved(outputPath);
    case Outcome::cancelled:
        return QStringLiteral("Merge cancelled.");
    case Outcome::failed:
        break;
    }
    return QStringLiteral("Merge failed: ") + reason;
}

BurnJob::BurnJob(BurnPlan plan, QObject* parent)
    : QObject(parent), _plan(std::move(plan)),
      _work(std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tessaly-burn-XXXXXX")))
{
}

BurnJob::~BurnJob() = default;

QString BurnJob::workFolder() const
{
    return _work && _work->isValid() ? _work->path() : QString();
}

void BurnJob::cancel()
{
    _cancelled = true;
    if (_current)
        _current->cancel();
}

BurnResult BurnJob::failed(const QString& reason) const
{
    BurnResult r;
    r.outcome = _cancelled ? BurnResult::Outcome::cancelled : BurnResult::Outcome::failed;
    r.reason = reason;
    return r;
}

QString BurnJob::stallText() const
{
    const double s = double(_plan.noProgressTimeout.count()) / 1000.0;
    return QStringLiteral("FFmpeg made no progress for %1 s and was stopped").arg(s, 0, 'g', 3);
}

QCoro::Task<BurnResult> BurnJob::run()
{
    if (_started)
        co_return failed(QStringLiteral("this export has already run"));
    _started = true;
    BurnResult result;
    try {
        result = co_await runSteps();
    } catch (const FfmpegUnavailable& e) {
        qWarning().noquote() << "FFmpeg is not available:" << e.what();
        result = failed(MessageWords::ffmpegMissing());
    } catch (const std::exception& e) {
        result = failed(QString::fromUtf8(e.what()));
    }
    if (_work)
        _work->remove();
    if (result.saved())
        emit progressChanged(1.0, QStringLiteral("Merge complete."));
    co_return result;
}

QCoro::Task<std::optional<QJsonObject>> BurnJob::probe(QString path, QString* failure)
{
    if (_cancelled)
        co_return std::nullopt;
    FfmpegJobProcess process(QStringLiteral("ffprobe"),
                             {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-print_format"),
                              QStringLiteral("json"), QStringLiteral("-show_format"), QStringLiteral("-show_streams"),
                              QStringLiteral("-i"), path},
                             _plan.noProgressTimeout);
    _current = &process;
    const JobProcessResult r = co_await process.run();
    _current = nullptr;
    if (r.end == JobProcessEnd::stalled) {
        *failure = stallText() + QStringLiteral(" while reading ") + QFileInfo(path).fileName();
        co_return std::nullopt;
    }
    if (r.end == JobProcessEnd::notStarted) {
        *failure = notStartedReason(QStringLiteral("ffprobe"), r.log);
        co_return std::nullopt;
    }
    if (r.end != JobProcessEnd::finished || r.exitCode != 0) {
        *failure = QString();
        co_return std::nullopt;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(r.standardOutput);
    co_return doc.isObject() ? std::optional<QJsonObject>(doc.object()) : std::nullopt;
}

QCoro::Task<BurnResult> BurnJob::runSteps()
{
    emit progressChanged(0.02, QStringLiteral("Preparing merge..."));
    if (workFolder().isEmpty())
        co_return failed(QStringLiteral("no private work folder could be made in ") + QDir::tempPath());
    const QString output = QFileInfo(_plan.outputPath).absoluteFilePath();
    if (!QFileInfo::exists(_plan.videoPath))
        co_return failed(QStringLiteral("the video %1 does not exist").arg(_plan.videoPath));

    BurnFonts fonts(_plan.fontFamily);
    const BurnInputs inputs = co_await prepareInputs(fonts);
    if (_cancelled)
        co_return failed(QString());
    const std::optional<double> firstShown = _plan.mode == SubtitleBurnMode::assScript
        ? AssScript::firstShown(_plan.cues)
        : (inputs.cueTrack ? std::optional(inputs.cueTrack->firstShown) : std::nullopt);
    if (!firstShown)
        co_return failed(noTimings());

    // The output is staged in a private folder inside the output folder, so
    // the final rename stays on one file system and nothing else can be
    // written through the temporary name.
    const QFileInfo target(output);
    if (!target.absoluteDir().exists())
        co_return failed(QStringLiteral("the output folder %1 does not exist").arg(target.absolutePath()));
    QTemporaryDir staging(target.absolutePath() + QStringLiteral("/.tessaly-burn-XXXXXX"));
    if (!staging.isValid())
        co_return failed(QStringLiteral("cannot write into the output folder %1").arg(target.absolutePath()));
    const QString staged =
        staging.filePath(QStringLiteral("output") + AppFFmpeg::extensionOr(output, QStringLiteral(".mp4")));
    const QStringList arguments =
        withLongGraphInFile(BurnArguments::build(inputs, _plan.encoder, fonts, staged), workFolder());

    std::optional<double> source;
    BurnResult result = co_await encode(arguments, inputs.cueTrack, &source);
    if (result.saved())
        result = co_await checkOutput(staged, source, *firstShown);
    if (result.saved() && std::rename(QFile::encodeName(staged).constData(), QFile::encodeName(output).constData()))
        result = failed(QStringLiteral("the video could not be moved to %1 (%2)")
                            .arg(MessageWords::shownPath(output), MessageWords::reasonForErrno(errno)));
    if (result.saved())
        result.outputPath = output;
    staging.remove();
    co_return result;
}

QCoro::Task<BurnResult> BurnJob::checkOutput(QString staged, std::optional<double> source, double firstShown)
{
    emit progressChanged(0.99, QStringLiteral("Checking the output..."));
    if (!source)
        co_return failed(QStringLiteral("the length of the video could not be read"));
    if (!(firstShown < *source))
        co_return failed(noTimings());
    // An MP4 or QuickTime file states its length in its header; anything
    // else, or a header that cannot be read, is left to ffprobe.
    QString failure;
    std::optional<double> got = MovieHeader::durationSeconds(staged);
    if (!got) {
        const std::optional<QJsonObject> written = co_await probe(staged, &failure);
        got = written ? AppFFmpeg::durationFromProbe(*written) : std::nullopt;
    }
    if (_cancelled)
        co_return failed(QString());
    if (!failure.isEmpty())
        co_return failed(failure);
    if (!got)
        co_return failed(QStringLiteral("the written video cannot be read back"));
    if (std::abs(*got - *source) > 1.0)
        co_return failed(QStringLiteral("the written video is %1 long instead of %2")
                             .arg(secondsText(*got), secondsText(*source)));
    BurnResult ok;
    ok.outcome = BurnResult::Outcome::saved;
    co_return ok;
}

QCoro::Task<BurnInputs> BurnJob::prepareInputs(BurnFonts& fonts)
{
    BurnInputs in;
    in.videoPath = QFileInfo(_plan.videoPath).absoluteFilePath();
    in.decorations = _plan.decorations;
    const QString folder = workFolder();
    if (in.decorations.logoPath) {
        const QString logo = in.decorations.logoPath->trimmed();
        in.decorations.logoPath.reset();
        if (!logo.isEmpty() && QFileInfo(logo).isFile()) {
            const QString copy = folder + QStringLiteral("/logo") + AppFFmpeg::mediaExtensionOr(logo);
            if (!QFile::copy(logo, copy))
                throw std::runtime_error(("the logo " + logo + " could not be read").toStdString());
            in.decorations.logoPath = copy;
        }
    }
    const bool textWatermark = !in.decorations.watermarkImagePath && in.decorations.watermarkText;
    if (_plan.mode == SubtitleBurnMode::assScript || textWatermark)
        fonts.copyBundledFonts(folder);

    if (_plan.mode == SubtitleBurnMode::assScript) {
        if (AssScript::usableCueCount(_plan.cues) > 0) {
            const QString path = folder + QStringLiteral("/subtitles.ass");
            QSaveFile file(path);
            const QByteArray bytes = AssScript::build(_plan.cues, _plan.style, fonts).toUtf8();
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
                throw std::runtime_error(("Cannot write " + path + ": " + file.errorString()).toStdString());
            in.assScriptPath = path;
        }
        co_return in;
    }

    // The span images are painted off the UI thread.
    emit progressChanged(0.03, QStringLiteral("Preparing subtitle images..."));
    std::optional<CueImageTrack> track;
    QString error;
    const QList<AppSubtitleOverlay> images = _plan.cueImages;
    QThread* worker = QThread::create([&track, &error, images, this] {
        try {
            track = CueImageTrackBuilder::build(images, &_cancelled);
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
    });
    worker->start();
    // Polled: a finished() signal sent before the wait began would be missed.
    while (!worker->wait(QDeadlineTimer(0)))
        co_await QCoro::sleepFor(std::chrono::milliseconds(10));
    delete worker;
    if (!error.isEmpty() && !_cancelled)
        throw std::runtime_error(error.toStdString());
    in.cueTrack = track;
    co_return in;
}

QCoro::Task<BurnResult> BurnJob::encode(QStringList arguments, std::optional<CueImageTrack> track,
                                        std::optional<double>* source)
{
    emit progressChanged(0.05, QStringLiteral("Burning subtitles into video..."));
    // Made before the process, so the process (and its end of the pipe) goes
    // first and the feed's thread can end.
    std::optional<CueTrackFeed> feed;
    if (track)
        feed.emplace(std::move(*track), &_cancelled);
    FfmpegJobProcess process(QStringLiteral("ffmpeg"), FfmpegProcessRunner::leadingArguments() + arguments,
                             _plan.noProgressTimeout);
    if (feed) {
        process.setStandardInput(feed->takeReadEnd());
        // A track that cannot be made ends the encoding at once.
        feed->start([&process] { process.cancel(); });
    }
    // The source's length comes from ffmpeg's own description of its first
    // input, which spares a separate probe.
    process.setLogHandler([source](const QString& line) {
        if (!*source && line.startsWith(QLatin1String("Duration:")))
            *source = durationFromLog(line);
    });
    process.setProgressHandler([this, source](const FfmpegStatistics& s) {
        if (!*source || !(**source > 0))
            return;
        const double p = std::clamp(s.timeMs / (**source * 1000.0), 0.0, 1.0);
        emit progressChanged(0.05 + p * 0.93, QStringLiteral("Burning subtitles into video..."));
    });
    _current = &process;
    if (_cancelled)
        process.cancel();
    const JobProcessResult r = co_await process.run();
    _current = nullptr;
    // Not a conditional expression: GCC 12 destroys a co_await's result in
    // one twice.
    QString feedError;
    if (feed)
        feedError = co_await feed->finish();
    if (!feedError.isEmpty() && !_cancelled)
        co_return failed(feedError);
    switch (r.end) {
    case JobProcessEnd::cancelled:
        co_return failed(QString());
    case JobProcessEnd::stalled:
        co_return failed(stallText());
    case JobProcessEnd::crashed:
        co_return failed(QStringLiteral("FFmpeg was stopped before it finished"));
    case JobProcessEnd::notStarted:
        co_return failed(notStartedReason(QStringLiteral("ffmpeg"), r.log));
    case JobProcessEnd::finished:
        break;
    }
    if (r.exitCode != 0)
        co_return failed(reasonFromLog(r.log));
    BurnResult ok;
    ok.outcome = BurnResult::Outcome::saved;
    co_return ok;
}
