#include "export/core/MergeExport.h"

#include "document/core/SubtitleFileOpener.h"

#include "document/core/SubtitleFormat.h"
#include "engine/core/BurnJob.h"
#include "export/core/RenderedOverlays.h"
#include "platform/core/Services.h"
#include "platform/core/AppFonts.h"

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

bool shown(const QPointer<AppContext>& state)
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

namespace {
// The child of the state through which Cancel on the progress bar finds the job.
const char* const cancelHandleName = "mergeCancelHandle";
} // namespace

SubtitleList MergeExportOps::exportCues(const AppContext& s)
{
    if (!s.document.cues().isEmpty() || !s.document.path())
        return s.document.cues();
    return readSubtitleFile(*s.document.path());
}

SubtitleList MergeExportOps::readSubtitleFile(const QString& path)
{
    // The same reading as opening the file: any encoding, Zawgyi converted.
    QString error;
    const std::optional<SubtitleFileOpener::Text> content = SubtitleFileOpener::readText(path, &error);
    if (!content)
        throw std::runtime_error(error.toStdString());
    return parseSubtitleDocument(content->text, path);
}

BurnJobSpec MergeExportOps::burnJobSpec(const AppContext& s, const MergeQualityConfig& preset,
                                        const QString& video, const QString& output)
{
    BurnJobSpec plan;
    plan.videoPath = video;
    plan.outputPath = output;
    plan.encoder = {preset.crf, preset.preset, preset.audioBitrate};
    plan.fontFamily = s.style.style().fontFamily;
    plan.style.fontSize = s.style.style().fontSize;
    plan.style.textColor = s.style.style().textColor;
    plan.style.backgroundColor = s.style.style().backgroundColor;
    plan.style.backgroundOpacity = s.style.style().backgroundOpacity;
    plan.style.subtitleX = s.style.style().position.x();
    plan.style.subtitleY = s.style.style().position.y();
    AppOverlayDecorations& d = plan.decorations;
    if (s.overlays.watermark().enabled)
        d.watermarkText = s.overlays.watermark().text;
    d.watermarkX = s.overlays.watermark().position.x();
    d.watermarkY = s.overlays.watermark().position.y();
    d.watermarkScale = s.overlays.watermark().scale;
    if (s.overlays.logo().enabled)
        d.logoPath = s.overlays.logo().path;
    d.logoX = s.overlays.logo().position.x();
    d.logoY = s.overlays.logo().position.y();
    d.logoScale = s.overlays.logo().scale;
    d.logoOpacity = s.overlays.logo().opacity;
    return plan;
}

QCoro::Task<BurnResult> MergeExportOps::drawAndBurn(QPointer<AppContext> state, BurnJob& job)
{
    const SubtitleList cues = job.plan().cues;
    if (state->style.style().fontFamily == QLatin1String("Custom Font")) {
        co_await _loadCustomFontFromPath(state->style.customFontPath());
        if (!state)
            throw std::runtime_error("the home screen was closed");
    }
    const RenderedOverlayBundle bundle =
        co_await RenderedOverlays(*state)._buildRenderedSubtitleOverlays(job.workFolder(), cues);
    if (!state)
        throw std::runtime_error("the home screen was closed");
    job.plan().cueImages = bundle.overlays;
    job.plan().decorations.logoWidth = bundle.logoWidth;
    if (state->overlays.watermark().enabled)
        job.plan().decorations.watermarkImagePath = bundle.watermarkImagePath;
    co_return co_await job.run();
}

void MergeExportOps::cancelRunningMerge(AppContext& state)
{
    QObject* handle = state.findChild<QObject*>(QLatin1String(cancelHandleName), Qt::FindDirectChildrenOnly);
    if (auto* job = handle ? qobject_cast<BurnJob*>(handle->property("job").value<QObject*>()) : nullptr)
        job->cancel();
}

QCoro::Task<void> MergeExportOps::_mergeVideoAndSubtitles()
{
    QPointer<AppContext> state = _state;  // this object may not outlive the first await
    if (!state)
        co_return;
    if (state->exportJob.isRunning()) {
        state->messages.info(QStringLiteral("Merge is already running."));
        co_return;
    }
    if (!state->player.videoPath()) {
        state->messages.info(QStringLiteral("Pick video first."));
        co_return;
    }

    const std::optional<MergeQualityConfig> preset = co_await MergeExportOps(*state)._showMergeQualityDialog();
    if (!preset || !shown(state))
        co_return;
    if (state->exportJob.isRunning()) {  // another export started while the dialog was open
        state->messages.info(QStringLiteral("Merge is already running."));
        co_return;
    }

    const QString output = state->outputFolder.path() + QStringLiteral("/") + _timestampedOutputName() + QStringLiteral(".mp4");
    BurnJob job(burnJobSpec(*state, *preset, *state->player.videoPath(), output));
    // Cancel on the progress bar finds the job through this child of the state.
    QPointer<QObject> cancelHandle = new QObject(state);
    cancelHandle->setObjectName(QLatin1String(cancelHandleName));
    cancelHandle->setProperty("job", QVariant::fromValue<QObject*>(&job));
    QObject::connect(&job, &BurnJob::progressChanged, state, [state](double fraction, const QString& status) {
        if (!shown(state))
            return;
        MergeExportOps(*state)._updateMergeProgress(status, fraction);
    });

    std::optional<ExportWakeLock> wakeLock;
    QString message;
    try {
        co_await MergeExportOps(*state)._checkAndRequestPermissions();
        if (!state)
            throw std::runtime_error("the home screen was closed");
        MergeExportOps(*state)._beginMerge(*preset);
        wakeLock.emplace();
        job.plan().cues = exportCues(*state);
        const BurnResult result = co_await drawAndBurn(state, job);
        message = result.message();
        if (!result.saved())
            qWarning().noquote() << message;
    } catch (const std::exception& e) {
        message = QStringLiteral("Merge failed: ") + QString::fromUtf8(e.what());
        qWarning().noquote() << message;
    }
    delete cancelHandle;
    if (shown(state))
        state->messages.info(message);

    wakeLock.reset();
    if (state) {
        // The flag is cleared even when the screen is gone, so the state never
        // stays "merging".
        state->exportJob.isRunning() = false;
        if (state->mounted()) {
            MergeExportOps(*state)._updateMergeProgress(state->exportJob.status(), std::min(state->exportJob.progress(), 1.0));
        }
        MergeExportOps(*state)._endMergeEtaTimer();
    }
}

// ----------------------------------------------------------------- progress

void MergeExportOps::_beginMerge(const MergeQualityConfig& preset)
{
    AppContext& s = *_state;
    s.exportJob.quality() = preset;
    s.exportJob.startedAt() = QDateTime::currentDateTime();
    s.exportJob.samples().clear();
    s.exportJob.etaText() = calculating;

    _endMergeEtaTimer();
    auto* timer = new QTimer(&s);
    timer->setInterval(etaTimerIntervalMs);
    QPointer<AppContext> state = _state;
    QObject::connect(timer, &QTimer::timeout, &s, [state] {
        if (!shown(state) || !state->exportJob.isRunning())
            return;
        state->exportJob.etaText() = MergeExportOps(*state)._formatMergeEta({state->exportJob.progress(), state->exportJob.startedAt()});
    });
    s.mergeEtaTimer = timer;
    timer->start();

    s.exportJob.isRunning() = true;
    _updateMergeProgress(QStringLiteral("Preparing merge..."), 0.02);
}

void MergeExportOps::_updateMergeProgress(const QString& status, double fraction)
{
    AppContext& s = *_state;
    const double p = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    s.exportJob.progress() = p;
    s.exportJob.status() = status;
    _recordMergeProgressSample(p);
    s.exportJob.etaText() = _formatMergeEta({p, s.exportJob.startedAt()});
}

void MergeExportOps::_recordMergeProgressSample(double progress)
{
    recordSample(_state->exportJob.samples(), progress, QDateTime::currentDateTime());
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
    return formatEta(snapshot, _state->exportJob.samples(), QDateTime::currentDateTime());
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
