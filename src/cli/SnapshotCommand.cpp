// velmar_ai_app snapshot: one frame of the video with the subtitles, the
// watermark and the logo drawn over it as the preview draws them, at the
// video's own resolution.

#include "cli/CommandLine.h"
#include "cli/Commands.h"

#include "document/core/SubtitleFileOpener.h"
#include "document/core/SubtitleFormat.h"
#include "platform/core/SettingsPreferences.h"
#include "preview/core/OverlayFrame.h"
#include "preview/core/OverlayPictures.h"
#include "platform/core/AppFonts.h"
#include "platform/core/CoreServices.h"
#include "platform/core/TaskWait.h"
#include "platform/core/TerminationSignals.h"

#include <QCoro/QCoroTask>

#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

#include <chrono>
#include <cmath>

namespace {

const QString kName = QStringLiteral("snapshot");

// Options gathered by parseOptions; at starts at -1 to mark "not given", because every accepted
// time is zero or more.
struct SnapshotOptions {
    QString video;
    QString subtitles;
    double at = -1;
    QString output;
    QString settings;
};

// Empty on success, else what is wrong with the arguments.
QString parseOptions(const QStringList& args, SnapshotOptions& o)
{
    // Every argument is read as a flag followed by its value. An unknown flag is rejected only
    // after its value is taken, and a trailing flag like `--video a.mp4 --at` gives "--at needs a
    // value".
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& flag = args[i];
        if (i + 1 >= args.size())
            return QStringLiteral("%1 needs a value").arg(flag);
        const QString value = args[++i];
        if (flag == QLatin1String("--video"))
            o.video = value;
        else if (flag == QLatin1String("--subtitles"))
            o.subtitles = value;
        else if (flag == QLatin1String("-o") || flag == QLatin1String("--output"))
            o.output = value;
        else if (flag == QLatin1String("--settings"))
            o.settings = value;
        else if (flag == QLatin1String("--at")) {
            bool ok = false;
            o.at = value.toDouble(&ok);
            // This rejects text that is not a number, non-finite values such as "inf", and
            // negatives: "12.5" is accepted and "-3" is not.
            if (!ok || !std::isfinite(o.at) || o.at < 0)
                return QStringLiteral("--at takes a time in seconds, not \"%1\"").arg(value);
        } else
            return QStringLiteral("unknown option %1").arg(flag);
    }
    // o.at < 0 here means --at never appeared, since a negative value was already rejected above.
    if (o.video.isEmpty() || o.subtitles.isEmpty() || o.output.isEmpty() || o.at < 0)
        return QStringLiteral("--video, --subtitles, --at and -o are required");
    return {};
}

// The frame shown at `seconds`, decoded by ffmpeg at the video's resolution.
QImage extractFrame(const QString& video, double seconds, QString& error)
{
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty()) {
        error = QStringLiteral("ffmpeg was not found");
        return {};
    }
    // The file is checked before ffmpeg runs, so the error names the path rather than ffmpeg's own
    // wording.
    if (!QFileInfo(video).isFile()) {
        error = QStringLiteral("%1: not a video file").arg(video);
        return {};
    }
    QProcess process;
    process.setChildProcessModifier(dieWithParent);
    // Putting -ss before -i makes ffmpeg seek the input before decoding. The time is written with
    // six decimals (12.5 becomes 12.500000), and one PNG frame goes to stdout through "-".
    process.start(ffmpeg, {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
                           QStringLiteral("-ss"), QString::number(seconds, 'f', 6), QStringLiteral("-i"), video,
                           QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-f"),
                           QStringLiteral("image2pipe"), QStringLiteral("-c:v"), QStringLiteral("png"),
                           QStringLiteral("-")});
    constexpr int timeoutMs = 60000;
    // This blocks for up to 60 seconds. On timeout the process is killed and then waited on again,
    // so it is reaped before returning.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        error = QStringLiteral("ffmpeg gave no frame within %1 s").arg(timeoutMs / 1000);
        return {};
    }
    QImage frame = QImage::fromData(process.readAllStandardOutput(), "PNG");
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0 || frame.isNull()) {
        // Only the first line of ffmpeg's trimmed stderr is kept, giving e.g. "no frame at 12.5 s
        // in v.mp4: <reason>", with no colon part when stderr was empty.
        const QString reason = QString::fromUtf8(process.readAllStandardError()).trimmed().section(QLatin1Char('\n'), 0, 0);
        error = QStringLiteral("no frame at %1 s in %2%3")
                    .arg(seconds)
                    .arg(video, reason.isEmpty() ? QString() : QStringLiteral(": ") + reason);
        return {};
    }
    return frame;
}

// Qt's and the font loader's notes would add lines to the one line of error.
void quietMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Critical and fatal messages pass to Qt's default output; every other level is dropped.
    if (type == QtCriticalMsg || type == QtFatalMsg)
        qt_message_output(type, context, message);
}

} // namespace

int runSnapshotCommand(const QStringList& arguments)
{
    qInstallMessageHandler(quietMessages);
    SnapshotOptions o;
    if (const QString problem = parseOptions(arguments, o); !problem.isEmpty())
        return commandLineUsageError(kName, problem);

    // A settings file is checked only when given. The default location is read without the check,
    // through the same SettingsPreferences type.
    if (!o.settings.isEmpty())
        if (const std::optional<QString> problem = checkSettingsFile(o.settings))
            return commandLineError(*problem);
    // Only read: the user's settings folder is not created.
    auto preferences = std::make_shared<SettingsPreferences>(o.settings.isEmpty() ? SettingsPreferences::defaultLocation()
                                                                                  : o.settings);
    const OverlaySettings settings = OverlaySettings::fromPreferences(*preferences);

    QString error;
    const std::optional<SubtitleFileOpener::Text> content = SubtitleFileOpener::readText(o.subtitles, &error);
    if (!content)
        return commandLineError(QStringLiteral("%1: %2").arg(o.subtitles, error.isEmpty() ? QStringLiteral("cannot be read") : error));
    const SubtitleList cues = parseSubtitleDocument(content->text, QFileInfo(o.subtitles).fileName());

    // The frame is decoded before the fonts load, so a missing ffmpeg or a bad video fails without
    // that work.
    QImage frame = extractFrame(o.video, o.at, error);
    if (frame.isNull())
        return commandLineError(error);

    // The services get these same preferences, so the font assets come from the settings in use.
    registerCoreServices(preferences);  // the font assets
    waitForTask(loadBundledAppFonts());
    // A custom font is loaded only when the stored family asks for one; the bundled fonts always
    // load.
    if (settings.subtitle.fontFamily == fontCustom)
        waitForTask(loadCustomFontFromPath(settings.customFontPath));

    // duration_cast truncates the seconds toward zero to the tick of Duration.
    const auto t = std::chrono::duration_cast<Duration>(std::chrono::duration<double>(o.at));
    // The overlays are painted in place on the decoded frame, at the video's own resolution.
    OverlayFrame(settings, OverlayPictures::loadLogo(settings)).paint(frame, cues, t);

    // Stopped meanwhile (SIGTERM, SIGINT): no picture is written.
    if (TerminationSignals::received())
        return commandLineError(QString());
    // The output is reached only when no signal arrived. QSaveFile writes to a temporary file and
    // replaces the output only on commit, so a failed save leaves any existing file as it was.
    QSaveFile out(o.output);
    if (!out.open(QIODevice::WriteOnly) || !frame.save(&out, "PNG") || !out.commit())
        return commandLineError(QStringLiteral("%1: %2").arg(o.output, out.errorString()));
    return 0;
}
