#include "export/core/MergeExport.h"

#include "document/core/SubtitleDocumentOps.h"
#include "engine/core/AppFFmpeg.h"
#include "export/core/RenderedOverlays.h"
#include "platform/core/Services.h"
#include "shell/core/AppFonts.h"

#include <QDebug>
#include <QFile>
#include <QStringDecoder>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>

namespace {

MergeExportOps::QualityChooser& qualityChooser()
{
    static MergeExportOps::QualityChooser chooser;
    return chooser;
}

const QString calculating = QStringLiteral("Calculating...");

QString readUtf8File(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error((path + QStringLiteral(": ") + file.errorString()).toStdString());
    const QByteArray bytes = file.readAll();
    // Stateless: a sequence cut off at the end is an error too.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        throw std::runtime_error((path + QStringLiteral(": not UTF-8 text")).toStdString());
    return text;
}

void writeUtf8File(const QString& path, const QString& text)
{
    QFile file(path);
    const QByteArray bytes = text.toUtf8();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() || !file.flush())
        throw std::runtime_error((path + QStringLiteral(": ") + file.errorString()).toStdString());
}

// Keeps the machine awake while an export runs; the lock is released when
// this goes away, on every path.
class ExportWakeLock {
public:
    ExportWakeLock()
    {
        try {
            Services::wakeLock().acquire(QStringLiteral("Exporting a video"));
            _held = true;
        } catch (const std::exception& e) {
            qDebug().noquote() << "Wake lock failed: " + QString::fromUtf8(e.what());
        }
    }
    ~ExportWakeLock()
    {
        if (!_held)
            return;
        try {
            Services::wakeLock().release();
        } catch (...) {
        }
    }
    ExportWakeLock(const ExportWakeLock&) = delete;
    ExportWakeLock& operator=(const ExportWakeLock&) = delete;

private:
    bool _held = false;
};

bool shown(const QPointer<HomeScreenState>& state)
{
    return state && state->mounted();
}

} // namespace

// ------------------------------------------------------------------ presets

const QList<MergeQualityConfig>& MergeExportOps::mergeQualityPresets()
{
    static const QList<MergeQualityConfig> presets = {
        {MergeExportQuality::high, QStringLiteral("High"), QStringLiteral("Best quality, bigger file"), 18,
         QStringLiteral("ultrafast"), QStringLiteral("192k")},
        {MergeExportQuality::medium, QStringLiteral("Medium"), QStringLiteral("Balanced quality and size"), 28,
         QStringLiteral("ultrafast"), QStringLiteral("128k")},
        {MergeExportQuality::low, QStringLiteral("Low"), QStringLiteral("Smaller file, faster export"), 34,
         QStringLiteral("ultrafast"), QStringLiteral("96k")},
    };
    return presets;
}

MergeQualityConfig MergeExportOps::_mergeQualityConfig(MergeExportQuality quality)
{
    for (const MergeQualityConfig& preset : mergeQualityPresets()) {
        if (preset.quality == quality)
            return preset;
    }
    return mergeQualityPresets().at(1);
}

void MergeExportOps::setQualityChooser(QualityChooser chooser)
{
    qualityChooser() = std::move(chooser);
}

QCoro::Task<std::optional<MergeQualityConfig>> MergeExportOps::_showMergeQualityDialog()
{
    if (!qualityChooser() || !_state)
        co_return std::nullopt;
    co_return co_await qualityChooser()(*_state);
}

QCoro::Task<bool> MergeExportOps::_checkAndRequestPermissions()
{
    co_return true;
}

QString MergeExportOps::_timestampedOutputName(const QDateTime& now)
{
    return QStringLiteral("Tessaly") + now.toString(QStringLiteral("yyyyMMddHHmmss"));
}

// ------------------------------------------------------------------- export

QCoro::Task<void> MergeExportOps::_mergeVideoAndSubtitles()
{
    QPointer<HomeScreenState> state = _state;  // this object may not outlive the first await
    if (!state)
        co_return;
    if (state->isMerging) {
        state->_showMsg(QStringLiteral("Merge is already running."));
        co_return;
    }
    if (!state->videoPath) {
        state->_showMsg(QStringLiteral("Pick video first."));
        co_return;
    }

    const std::optional<MergeQualityConfig> preset = co_await MergeExportOps(*state)._showMergeQualityDialog();
    if (!preset || !shown(state))
        co_return;
    if (state->isMerging) {  // another export started while the dialog was open
        state->_showMsg(QStringLiteral("Merge is already running."));
        co_return;
    }

    std::optional<QString> temporarySrt;
    std::optional<ExportWakeLock> wakeLock;
    try {
        co_await MergeExportOps(*state)._checkAndRequestPermissions();
        if (!state)
            throw std::runtime_error("the home screen was closed");

        const QString temporaryFolder = Services::folders().temporary();
        temporarySrt = temporaryFolder + QStringLiteral("/") + _timestampedOutputName() + temporarySrtSuffix();
        const QString output = state->savePath + QStringLiteral("/") + _timestampedOutputName()
            + QStringLiteral(".mp4");

        const qint64 playerMs = state->videoController ? state->videoController->durationUs() / 1000 : 0;
        MergeExportOps(*state)._beginMerge(*preset);
        wakeLock.emplace();
        const QString videoPath = *state->videoPath;
        std::optional<double> durationSeconds;
        if (playerMs > 0)
            durationSeconds = double(playerMs) / 1000.0;
        else
            durationSeconds = co_await AppFFmpeg::getDurationSeconds(videoPath);
        if (!state)
            throw std::runtime_error("the home screen was closed");

        QString content;
        if (!state->subtitles.isEmpty())
            content = SubtitleDocumentOps(*state)._generateCurrentSubtitleContent(QStringLiteral("SRT"));
        else if (state->subtitlePath)
            content = readUtf8File(*state->subtitlePath);
        writeUtf8File(*temporarySrt, content);

        if (state->appFontFamily == QLatin1String("Custom Font")) {
            co_await _loadCustomFontFromPath(state->customFontPath);
            if (!state)
                throw std::runtime_error("the home screen was closed");
        }

        const RenderedOverlayBundle bundle = co_await RenderedOverlays(*state)._buildRenderedSubtitleOverlays(
            temporaryFolder);
        if (!state)
            throw std::runtime_error("the home screen was closed");

        const HomeScreenState& s = *state;
        AppMergeRequest request;
        request.videoPath = videoPath;
        request.srtPath = *temporarySrt;
        request.outputPath = output;
        request.durationSeconds = durationSeconds;
        request.onProgress = [state](double fraction, const QString& status) {
            if (!shown(state))
                return;
            MergeExportOps(*state)._updateMergeProgress(status, fraction);
            state->redraw();
        };
        request.crf = preset->crf;
        request.preset = preset->preset;
        request.audioBitrate = preset->audioBitrate;
        request.fontFamily = s.appFontFamily;
        request.style.fontSize = s.overlayFontSize;
        request.style.textColor = s.overlayTextColor;
        request.style.backgroundColor = s.overlayBackgroundColor;
        request.style.backgroundOpacity = s.overlayBackgroundOpacity;
        request.style.subtitleX = s.subtitlePosition.x();
        request.style.subtitleY = s.subtitlePosition.y();
        AppOverlayDecorations& d = request.decorations;
        if (s.watermarkEnabled) {
            d.watermarkText = s.watermarkText;
            d.watermarkImagePath = bundle.watermarkImagePath;
        }
        d.watermarkX = s.watermarkPosition.x();
        d.watermarkY = s.watermarkPosition.y();
        d.watermarkScale = s.watermarkScale;
        if (s.logoEnabled)
            d.logoPath = s.logoPath;
        d.logoWidth = bundle.logoWidth;
        d.logoX = s.logoPosition.x();
        d.logoY = s.logoPosition.y();
        d.logoScale = s.logoScale;
        d.logoOpacity = s.logoOpacity;
        request.imageOverlays = bundle.overlays;

        const AppFFmpegResult result = co_await AppFFmpeg::mergeVideo(std::move(request));
        if (!result.success) {
            qWarning().noquote() << "Merge failed: " + result.detail;
            if (shown(state))
                state->_showMsg(QStringLiteral("Merge failed. ") + result.detail);
        } else if (shown(state)) {
            state->_showMsg(QStringLiteral("Saved to ") + result.detail);
        }
    } catch (const std::exception& e) {
        const QString error = QString::fromUtf8(e.what());
        qWarning().noquote() << "Merge failed: " + error;
        if (shown(state))
            state->_showMsg(QStringLiteral("Merge failed. ") + error);
    } catch (...) {
        qWarning().noquote() << "Merge failed: unknown error";
        if (shown(state))
            state->_showMsg(QStringLiteral("Merge failed. unknown error"));
    }

    if (temporarySrt && QFile::exists(*temporarySrt))
        QFile::remove(*temporarySrt);
    wakeLock.reset();
    if (state) {
        // The flag is cleared even when the screen is gone, so the state never
        // stays "merging".
        state->isMerging = false;
        if (state->mounted()) {
            MergeExportOps(*state)._updateMergeProgress(state->mergeStatus, std::min(state->mergeProgress, 1.0));
            state->redraw();
        }
        MergeExportOps(*state)._endMergeEtaTimer();
    }
}

// ----------------------------------------------------------------- progress

void MergeExportOps::_beginMerge(const MergeQualityConfig& preset)
{
    HomeScreenState& s = *_state;
    s.mergeQuality = preset;
    s.mergeStartedAt = QDateTime::currentDateTime();
    s.mergeProgressSamples.clear();
    s.mergeEtaText = calculating;

    _endMergeEtaTimer();
    auto* timer = new QTimer(&s);
    timer->setInterval(etaTimerIntervalMs);
    QPointer<HomeScreenState> state = _state;
    QObject::connect(timer, &QTimer::timeout, &s, [state] {
        if (!shown(state) || !state->isMerging)
            return;
        state->mergeEtaText = MergeExportOps(*state)._formatMergeEta({state->mergeProgress, state->mergeStartedAt});
        state->redraw();
    });
    s.mergeEtaTimer = timer;
    timer->start();

    s.isMerging = true;
    _updateMergeProgress(QStringLiteral("Preparing merge..."), 0.02);
    s.redraw();
}

void MergeExportOps::_updateMergeProgress(const QString& status, double fraction)
{
    HomeScreenState& s = *_state;
    const double p = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    s.mergeProgress = p;
    s.mergeStatus = status;
    _recordMergeProgressSample(p);
    s.mergeEtaText = _formatMergeEta({p, s.mergeStartedAt});
}

void MergeExportOps::_recordMergeProgressSample(double progress)
{
    recordSample(_state->mergeProgressSamples, progress, QDateTime::currentDateTime());
}

void MergeExportOps::recordSample(QList<MergeProgressSample>& samples, double progress, const QDateTime& now)
{
    const bool tooSoon = !samples.isEmpty() && progress <= samples.last().progress + 0.0005
        && samples.last().time.msecsTo(now) < sampleMinSpacingMs;
    if (!tooSoon)
        samples.append({progress, now});
    const QDateTime oldest = now.addMSecs(-sampleKeepMs);
    samples.removeIf([&oldest](const MergeProgressSample& s) { return s.time < oldest; });
}

QString MergeExportOps::_formatMergeEta(const MergeProgressSnapshot& snapshot) const
{
    return formatEta(snapshot, _state->mergeProgressSamples, QDateTime::currentDateTime());
}

QString MergeExportOps::formatEta(const MergeProgressSnapshot& snapshot, const QList<MergeProgressSample>& samples,
                                  const QDateTime& now)
{
    const double p = snapshot.progress;
    if (!snapshot.startedAt || !(p > 0.03))
        return calculating;
    if (p >= 0.995)
        return QStringLiteral("Done");
    const double elapsed = double(snapshot.startedAt->msecsTo(now)) / 1000.0;
    if (elapsed < 2)
        return calculating;

    const MergeProgressSample reference = samples.isEmpty() ? MergeProgressSample{p, now} : samples.last();
    double recentRate = 0;
    for (auto it = samples.crbegin(); it != samples.crend(); ++it) {
        const qint64 dtMs = it->time.msecsTo(reference.time);
        if (dtMs >= 3000 && reference.progress - it->progress >= 0.005) {
            recentRate = (reference.progress - it->progress) / (double(dtMs) / 1000.0);
            break;
        }
    }
    double rate = p / elapsed;
    if (recentRate > 0)
        rate = recentRate * 0.7 + rate * 0.3;
    if (!(rate > 0))
        return calculating;

    const qint64 remainingMs = std::llround((1 - p) / rate * 1000.0);
    const qint64 minutes = remainingMs / 60000;
    const qint64 seconds = remainingMs / 1000 - minutes * 60;
    if (minutes < 1)
        return QStringLiteral("%1s").arg(seconds);
    return QStringLiteral("%1m %2s").arg(minutes).arg(seconds, 2, 10, QLatin1Char('0'));
}

void MergeExportOps::_endMergeEtaTimer()
{
    if (!_state)
        return;
    if (QTimer* timer = _state->mergeEtaTimer) {
        timer->stop();
        timer->deleteLater();
    }
    _state->mergeEtaTimer = nullptr;
}
