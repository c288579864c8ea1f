// velmar_ai_app burn: the desktop export without a window. The cues are read
// by the document reader, drawn by the preview renderer with the user's saved
// style (or a settings file in the same format) and burned by the same job.

#include "cli/CommandLine.h"
#include "platform/core/PreferenceSchema.h"
#include "cli/Commands.h"
#include "engine/core/BurnJob.h"
#include "engine/core/FfmpegProcessRunner.h"
#include "export/core/MergeExport.h"
#include "platform/core/Services.h"
#include "platform/core/SettingsPreferences.h"
#include "platform/core/AppFonts.h"
#include "platform/core/CoreServices.h"
#include "platform/core/TaskWait.h"
#include "platform/core/TerminationSignals.h"
#include "preview/core/OverlaySettings.h"
#include "preview/core/PlayerSession.h"
#include "preview/core/StyleSettings.h"
#include "preview/core/WatermarkLogoSettings.h"
#include "document/core/SubtitleDocument.h"
#include "export/core/RenderedOverlays.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>

#include <QCoro/QCoroTask>

#include <cmath>
#include <memory>

namespace {

const QString kCommand = QStringLiteral("burn");

// The stored settings, read only: a batch run never rewrites the user's
// preferences, and the output folder setting is never created.
class ReadOnlyPreferences final : public Preferences {
public:
    ReadOnlyPreferences(std::unique_ptr<Preferences> inner, QString outputFolder)
        : _inner(std::move(inner)), _outputFolder(std::move(outputFolder))
    {
    }
    bool contains(const QString& key) const override { return _inner->contains(key); }
    std::optional<QString> getString(const QString& key) const override
    {
        if (key == PreferenceSchema::name(PreferenceKey::OutputFolder))
            return _outputFolder;
        return _inner->getString(key);
    }
    std::optional<qint64> getInt(const QString& key) const override { return _inner->getInt(key); }
    std::optional<double> getDouble(const QString& key) const override { return _inner->getDouble(key); }
    std::optional<bool> getBool(const QString& key) const override { return _inner->getBool(key); }
    void setString(const QString&, const QString&) override {}
    void setInt(const QString&, qint64) override {}
    void setDouble(const QString&, double) override {}
    void setBool(const QString&, bool) override {}
    void remove(const QString&) override {}
    PreferencesWrite sync() override { return {}; }
    QString location() const override { return _inner->location(); }

private:
    std::unique_ptr<Preferences> _inner;
    QString _outputFolder;
};

// Standard error carries only the progress lines and the one error line.
void quietMessages(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        QTextStream(stderr) << message << "\n";
}

std::optional<MergeExportQuality> qualityNamed(const QString& name)
{
    if (name == QLatin1String("high"))
        return MergeExportQuality::high;
    if (name == QLatin1String("medium"))
        return MergeExportQuality::medium;
    if (name == QLatin1String("low"))
        return MergeExportQuality::low;
    return std::nullopt;
}

struct BurnOptions {
    QString video;
    QString subtitles;
    QString output;
    std::optional<QString> settings;
    MergeExportQuality quality = MergeExportQuality::medium;
};

// nullopt after printing a usage error into `error`.
std::optional<BurnOptions> parseOptions(const QStringList& arguments, QString& error)
{
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("video"), QString(), QStringLiteral("file")});
    parser.addOption({QStringLiteral("subtitles"), QString(), QStringLiteral("file")});
    parser.addOption({{QStringLiteral("o"), QStringLiteral("output")}, QString(), QStringLiteral("file")});
    parser.addOption({QStringLiteral("settings"), QString(), QStringLiteral("file")});
    parser.addOption({QStringLiteral("quality"), QString(), QStringLiteral("level")});
    if (!parser.parse(QStringList{QStringLiteral("velmar_ai_app")} + arguments)) {
        error = parser.errorText();
        return std::nullopt;
    }
    if (!parser.positionalArguments().isEmpty()) {
        error = QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().first());
        return std::nullopt;
    }
    BurnOptions o;
    o.video = parser.value(QStringLiteral("video"));
    o.subtitles = parser.value(QStringLiteral("subtitles"));
    o.output = parser.value(QStringLiteral("o"));
    if (o.video.isEmpty() || o.subtitles.isEmpty() || o.output.isEmpty()) {
        error = QStringLiteral("--video, --subtitles and -o are required");
        return std::nullopt;
    }
    if (parser.isSet(QStringLiteral("settings")))
        o.settings = parser.value(QStringLiteral("settings"));
    if (parser.isSet(QStringLiteral("quality"))) {
        const auto quality = qualityNamed(parser.value(QStringLiteral("quality")));
        if (!quality) {
            error = QStringLiteral("--quality must be high, medium or low");
            return std::nullopt;
        }
        o.quality = *quality;
    }
    return o;
}

// The parts the renderer draws from, filled from the stored settings the way
// the window reads them; without the window's folders, history or autosave.
struct BurnParts {
    SubtitleDocument document;
    PlayerSession player;
    StyleSettings style;
    WatermarkLogoSettings overlays;

    explicit BurnParts(const BurnOptions& o)
    {
        const OverlaySettings stored = OverlaySettings::fromPreferences(Services::preferences());
        style.setCustomFont(stored.customFontPath, storedPreferences().storedText(PreferenceKey::CustomFontName));
        style.setStyle(stored.subtitle);
        overlays.setWatermark(stored.watermark);
        overlays.setLogo(stored.logo);
        const QString video = QFileInfo(o.video).absoluteFilePath();
        player.setVideo(video, QFileInfo(video).fileName());
        document.setPath(o.subtitles);
    }
    OverlayParts overlayParts() { return {&document, &player, &style, &overlays}; }
};

// Progress as "NN%" lines on stderr, each whole percent once.
void printProgress(BurnJob& job)
{
    auto shown = std::make_shared<int>(-1);
    QObject::connect(&job, &BurnJob::progressChanged, &job, [shown](double fraction, const QString&) {
        const int percent = int(std::floor(std::clamp(fraction, 0.0, 1.0) * 100));
        if (percent == *shown)
            return;
        *shown = percent;
        QTextStream(stderr) << percent << "%\n";
    });
}

} // namespace

int runBurnCommand(const QStringList& arguments)
{
    QString error;
    const std::optional<BurnOptions> options = parseOptions(arguments, error);
    if (!options)
        return commandLineUsageError(kCommand, error);
    if (options->settings)
        if (const std::optional<QString> problem = checkSettingsFile(*options->settings))
            return commandLineError(*problem);

    qInstallMessageHandler(quietMessages);
    // The file is only read: not made private, its folder not created.
    const QString outputFolder = QFileInfo(options->output).absolutePath();
    registerCoreServices(std::make_shared<ReadOnlyPreferences>(
        std::make_unique<SettingsPreferences>(options->settings.value_or(SettingsPreferences::defaultLocation())),
        outputFolder));
    registerFfmpegRunner();

    // The job and its work folder live here, not in a coroutine, so they go
    // on every way out, also when SIGTERM or SIGINT leaves a step unfinished.
    waitForTask(loadBundledAppFonts());
    BurnParts parts(*options);
    BurnJob job(MergeExportOps::burnPlan(RenderedOverlays(parts.overlayParts()).settings(),
                                         MergeExportOps::mergeQualityConfig(options->quality),
                                         *parts.player.videoPath(), QFileInfo(options->output).absoluteFilePath()));
    job.plan().cues = MergeExportOps::readSubtitleFile(options->subtitles);
    printProgress(job);
    // Ends ffmpeg; the half-written video and the work files are removed.
    QObject::connect(&TerminationSignals::instance(), &TerminationSignals::terminationRequested, &job,
                     [&job] { job.cancel(); });
    if (TerminationSignals::received())
        job.cancel();
    const BurnResult result = waitForTask(MergeExportOps::drawAndBurn(parts.overlayParts(), job));
    if (!result.saved())
        return commandLineError(result.message());
    return 0;
}
