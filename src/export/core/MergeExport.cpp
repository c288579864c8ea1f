/*
 * Holds the pieces of the merged-video export: the three quality presets, output naming and
 * language tagging, and turning the overlay settings into a BurnPlan. The mergeVideoAndSubtitles
 * coroutine runs the whole export. It checks that no export runs and a video is picked, asks for a
 * quality and, when the file exists, whether to replace it. It then builds a BurnJob, renders the
 * cue and decoration images, runs the burn under a wake lock and reports the outcome. Each await
 * is followed by checks on the parts and on ExportJob, because the window or another export may
 * change things meanwhile.
 */
#include "export/core/MergeExport.h"

#include "document/core/SubtitleFileOpener.h"

#include "document/core/SubtitleFormat.h"
#include "document/core/SubtitleTextMetrics.h"
#include "engine/core/BurnJob.h"
#include "export/core/RenderedOverlays.h"
#include "platform/core/Services.h"
#include "platform/core/AppFonts.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>

namespace {

// Keeps the machine awake while an export runs; the lock is released when
// this goes away, on every path.
class ExportWakeLock {
public:
    // A failed acquire is only logged. The export still runs, and the destructor then skips the
    // release.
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
        // Errors from release are swallowed because this runs in a destructor, and exceptions must
        // not escape it.
        try {
            Services::wakeLock().release();
        } catch (...) {
        }
    }
    // Copying is removed so a single acquire is matched by exactly one release.
    ExportWakeLock(const ExportWakeLock&) = delete;
    ExportWakeLock& operator=(const ExportWakeLock&) = delete;

private:
    bool _held = false;
};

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

MergeQualityConfig MergeExportOps::mergeQualityConfig(MergeExportQuality quality)
{
    for (const MergeQualityConfig& preset : mergeQualityPresets()) {
        if (preset.quality == quality)
            return preset;
    }
    // A quality matching no preset falls back to index 1, the Medium preset.
    return mergeQualityPresets().at(1);
}

QString MergeExportOps::timestampedOutputName(const QDateTime& now)
{
    // The name is "Tessaly" followed by the date and time as 14 digits, from year down to second.
    return QStringLiteral("Tessaly") + now.toString(QStringLiteral("yyyyMMddHHmmss"));
}

QString MergeExportOps::mergedOutputName(const QString& videoPath, const QString& language)
{
    // completeBaseName keeps everything before the last dot. "/v/talk.final.mp4" with language
    // "my" gives "talk.final_my.mp4", and with no language "talk.final_subtitled.mp4".
    QString base = QFileInfo(videoPath).completeBaseName();
    if (base.isEmpty())
        base = QStringLiteral("video");
    return base + QLatin1Char('_') + (language.isEmpty() ? QStringLiteral("subtitled") : language)
           + QStringLiteral(".mp4");
}

QString MergeExportOps::subtitleLanguage(const std::optional<QString>& documentName, const SubtitleList& cues)
{
    // "talk.en.srt", "talk.pt-BR.vtt": the tag before the extension.
    static const QRegularExpression tag(QStringLiteral("^[a-z]{2,3}(-[A-Za-z]{2,4})?$"));
    if (documentName) {
        // The suffix of the name without its extension is the tag. "lecture.fr.vtt" gives "fr",
        // while a name with a single dot gives an empty suffix and falls through to the cue count.
        const QString tagged = QFileInfo(QFileInfo(*documentName).completeBaseName()).suffix();
        if (tag.match(tagged).hasMatch())
            return tagged;
    }
    qsizetype burmese = 0;
    qsizetype withText = 0;
    for (const SubtitleItem& cue : cues) {
        if (cue.translated.trimmed().isEmpty())
            continue;
        ++withText;
        if (containsMyanmarText(cue.translated))
            ++burmese;
    }
    // Only cues with non-blank translated text count. "my" needs a strict majority: 3 of 5
    // qualifies, 2 of 4 does not, and no such cues gives an empty string.
    return withText > 0 && 2 * burmese > withText ? QStringLiteral("my") : QString();
}

QString MergeExportOps::freeOutputPath(const QString& path)
{
    if (!QFileInfo::exists(path))
        return path;
    const QFileInfo info(path);
    // Tries " (2)", " (3)" and so on in the same folder until a name is free. "/out/a.mp4" becomes
    // "/out/a (2).mp4" when only the original exists.
    for (int n = 2;; ++n) {
        const QString candidate = info.absolutePath() + QLatin1Char('/') + info.completeBaseName()
                                  + QStringLiteral(" (%1).").arg(n) + info.suffix();
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}

// ------------------------------------------------------------------- export

SubtitleList MergeExportOps::exportCues(const SubtitleDocument& document)
{
    // The open cues are used unless the document is empty and has a file path, in which case the
    // cues are read from that file.
    if (!document.isEmpty() || !document.path())
        return document.cues();
    return readSubtitleFile(*document.path());
}

SubtitleList MergeExportOps::readSubtitleFile(const QString& path)
{
    // The same reading as opening the file: any encoding, Zawgyi converted.
    QString error;
    const std::optional<SubtitleFileOpener::Text> content = SubtitleFileOpener::readText(path, &error);
    // A failed read throws with the opener's message. mergeVideoAndSubtitles catches it and
    // reports "Merge failed: …".
    if (!content)
        throw std::runtime_error(error.toStdString());
    return parseSubtitleDocument(content->text, path);
}

BurnPlan MergeExportOps::burnPlan(const OverlaySettings& settings, const MergeQualityConfig& preset,
                                        const QString& video, const QString& output)
{
    const SubtitleStyle& s = settings.subtitle;
    BurnPlan plan;
    plan.videoPath = video;
    plan.outputPath = output;
    plan.encoder = {preset.crf, preset.preset, preset.audioBitrate};
    plan.fontFamily = s.fontFamily;
    plan.style.fontSize = s.fontSize;
    plan.style.textColor = s.textColor;
    plan.style.backgroundColor = s.backgroundColor;
    plan.style.backgroundOpacity = s.backgroundOpacity;
    plan.style.subtitleX = s.position.x();
    plan.style.subtitleY = s.position.y();
    AppOverlayDecorations& d = plan.decorations;
    const WatermarkSettings& w = settings.watermark;
    // The watermark text and logo path are set only when enabled, so disabled decorations keep
    // BurnPlan's defaults. Their positions and scales are copied either way.
    if (w.enabled)
        d.watermarkText = w.text;
    d.watermarkX = w.position.x();
    d.watermarkY = w.position.y();
    d.watermarkScale = w.scale;
    const LogoSettings& l = settings.logo;
    if (l.enabled)
        d.logoPath = l.path;
    d.logoX = l.position.x();
    d.logoY = l.position.y();
    d.logoScale = l.scale;
    d.logoOpacity = l.opacity;
    return plan;
}

QCoro::Task<BurnResult> MergeExportOps::drawAndBurn(OverlayParts parts, BurnJob& job)
{
    // The cues come from the plan, which mergeVideoAndSubtitles fills before calling this.
    const SubtitleList cues = job.plan().cues;
    if (parts.style && parts.style->style().fontFamily == fontCustom) {
        // The custom font is loaded before rendering so that the overlay images are drawn with it.
        co_await loadCustomFontFromPath(parts.style->customFontPath());
        if (!parts.alive())
            throw std::runtime_error("the home screen was closed");
    }
    const RenderedOverlayBundle bundle =
        co_await RenderedOverlays(parts).buildRenderedSubtitleOverlays(job.workFolder(), cues);
    // Both awaits can outlast the home screen. Its parts are checked after each one, and a missing
    // screen ends the export as a failure.
    if (!parts.alive())
        throw std::runtime_error("the home screen was closed");
    job.plan().cueImages = bundle.overlays;
    job.plan().decorations.logoWidth = bundle.logoWidth;
    // The watermark image path is set only when the watermark is enabled, matching burnPlan's
    // handling of the watermark text.
    if (parts.overlays->watermark().enabled)
        job.plan().decorations.watermarkImagePath = bundle.watermarkImagePath;
    co_return co_await job.run();
}

QCoro::Task<void> MergeExportOps::mergeVideoAndSubtitles()
{
    const ExportParts parts = m;  // this object may not outlive the first await
    QualityChooser* chooser = m_chooser;
    if (!parts.alive())
        co_return;
    ExportJob& running = *parts.job;
    if (running.isRunning()) {
        parts.messages->info(QStringLiteral("Merge is already running."));
        co_return;
    }
    if (!parts.overlays.player->videoPath()) {
        parts.messages->info(QStringLiteral("Pick video first."));
        co_return;
    }

    // Not a conditional expression: GCC 12 destroys a co_await's result in
    // one twice.
    std::optional<MergeQualityConfig> preset;
    // Without a chooser, preset stays empty and the export ends here without a message.
    if (chooser)
        preset = co_await chooser->chooseQuality(running.quality());
    if (!preset || !parts.alive())
        co_return;
    // The running check is repeated after every await because the dialog leaves the event loop
    // free to start another export.
    if (parts.job->isRunning()) {  // another export started while the dialog was open
        parts.messages->info(QStringLiteral("Merge is already running."));
        co_return;
    }

    // Named after the video and the subtitle's language; an existing file is
    // replaced only when the user says so.
    const SubtitleDocument& document = *parts.overlays.document;
    QString output = parts.outputFolder->path() + QLatin1Char('/')
                     + mergedOutputName(*parts.overlays.player->videoPath(),
                                        subtitleLanguage(document.name(), document.cues()));
    if (QFileInfo::exists(output)) {
        ExistingOutput choice = ExistingOutput::KeepBoth;
        // Without a chooser an existing file is kept and the new video gets a free name.
        if (chooser)
            choice = co_await chooser->askReplace(output);
        if (choice == ExistingOutput::Cancel || !parts.alive())
            co_return;
        if (choice == ExistingOutput::KeepBoth)
            output = freeOutputPath(output);
        if (parts.job->isRunning()) {
            parts.messages->info(QStringLiteral("Merge is already running."));
            co_return;
        }
    }
    // The BurnJob lives in this coroutine's frame. ExportJob keeps a pointer to it only until
    // finish, so Cancel can reach it while the burn runs.
    BurnJob job(burnPlan(RenderedOverlays(parts.overlays).settings(), *preset,
                            *parts.overlays.player->videoPath(), output));
    QPointer<ExportJob> exportJob = parts.job;
    exportJob->setBurn(&job);
    // The connection's context is the ExportJob, so progress stops being forwarded if it is
    // destroyed.
    QObject::connect(&job, &BurnJob::progressChanged, exportJob, [exportJob](double fraction, const QString& status) {
        exportJob->updateProgress(status, fraction);
    });

    std::optional<ExportWakeLock> wakeLock;
    QString message;
    // Stays true when begin, the cue read or the rendering throws, so the message goes out as an
    // error.
    bool failed = true;
    try {
        exportJob->begin(*preset);
        wakeLock.emplace();
        job.plan().cues = exportCues(*parts.overlays.document);
        const BurnResult result = co_await drawAndBurn(parts.overlays, job);
        message = result.message();
        failed = result.outcome == BurnResult::Outcome::failed;
        if (!result.saved())
            qWarning().noquote() << message;
    } catch (const std::exception& e) {
        message = QStringLiteral("Merge failed: ") + QString::fromUtf8(e.what());
        qWarning().noquote() << message;
    }
    if (parts.messages)
        failed ? parts.messages->error(message) : parts.messages->info(message);
    // The wake lock is released before finish, so the machine may sleep again once the run is
    // reported.
    wakeLock.reset();
    // The job is ended even when the window is gone, so it never stays "merging".
    if (exportJob)
        exportJob->finish();
}
