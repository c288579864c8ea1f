// Times mergeVideo on the ASS path (30 cues) against a bare re-encode of the
// same 20-second 1080p clip with the same encoder settings. Prints both times
// and their ratio; exits with 1 when the ratio is above 1.10.
//
//   bench_merge [runs]   (default 3; the best time of each side counts)
//
// Wall-clock time decides; the CPU time of the child processes (ffmpeg and
// ffprobe, from getrusage) is printed beside it because it is steadier on a
// busy machine.

#include "engine/core/AppFFmpeg.h"
#include "engine/core/FfmpegProcessRunner.h"
#include "platform/core/Services.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <QCoro/QCoroTask>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <limits>

namespace {

bool makeClip(const QString& path)
{
    QProcess p;
    p.start("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                       "testsrc2=size=1920x1080:rate=30:duration=20", "-f", "lavfi", "-i",
                       "sine=frequency=440:duration=20", "-c:v", "libx264", "-preset", "ultrafast", "-crf", "23",
                       "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", path});
    return p.waitForFinished(600000) && p.exitCode() == 0;
}

QString srtWith30Cues()
{
    QString s;
    QTextStream out(&s);
    for (int i = 0; i < 30; ++i) {
        const int startMs = i * 650 + 100;
        const int endMs = startMs + 550;
        auto ts = [](int ms) {
            return QStringLiteral("00:00:%1,%2").arg(ms / 1000, 2, 10, QLatin1Char('0')).arg(ms % 1000, 3, 10, QLatin1Char('0'));
        };
        out << i + 1 << "\n" << ts(startMs) << " --> " << ts(endMs) << "\n"
            << (i % 2 ? QStringLiteral("မြန်မာစာ စာတန်းထိုး %1").arg(i) : QStringLiteral("Subtitle line number %1").arg(i))
            << "\n\n";
    }
    return s;
}

double childCpuMs()
{
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    registerCoreServices();
    registerFfmpegRunner();
    const int runs = std::max(1, argc > 1 ? QString(argv[1]).toInt() : 3);

    QTemporaryDir dir;
    const QString clip = dir.filePath("clip_1080p.mp4");
    if (!makeClip(clip)) {
        std::fprintf(stderr, "could not make the test clip\n");
        return 2;
    }
    const QString srt = dir.filePath("cues.srt");
    {
        QFile f(srt);
        if (!f.open(QIODevice::WriteOnly))
            return 2;
        f.write(srtWith30Cues().toUtf8());
    }

    double bestBare = std::numeric_limits<double>::max();
    double bestMerge = std::numeric_limits<double>::max();
    for (int run = 0; run < runs; ++run) {
        // Bare re-encode: the same encoding tail mergeVideo appends (Medium preset).
        AppFFmpeg::_activeExportCrf = 28;
        AppFFmpeg::_activeExportPreset = "ultrafast";
        AppFFmpeg::_activeAudioBitrate = "128k";
        const QString bareOut = dir.filePath("bare.mp4");
        const QStringList bareArgs =
            AppFFmpeg::_burnSubtitleArguments({}, bareOut, {}, dir.filePath("none.srt"), clip);
        QElapsedTimer t;
        double cpu0 = childCpuMs();
        t.start();
        const auto bare = QCoro::waitFor(Services::ffmpeg().executeAsync(bareArgs, {}, {}, {}));
        const double bareMs = t.elapsed();
        const double bareCpu = childCpuMs() - cpu0;
        if (bare.returnCode != 0) {
            std::fprintf(stderr, "bare re-encode failed:\n%s\n", qPrintable(bare.allLogs.right(2000)));
            return 2;
        }

        AppMergeRequest r;
        r.videoPath = clip;
        r.srtPath = srt;
        r.outputPath = dir.filePath("merged.mp4");
        r.durationSeconds = 20.0;
        r.crf = 28;
        r.preset = "ultrafast";
        r.audioBitrate = "128k";
        cpu0 = childCpuMs();
        t.restart();
        const AppFFmpegResult merged = QCoro::waitFor(AppFFmpeg::mergeVideo(r));
        const double mergeMs = t.elapsed();
        const double mergeCpu = childCpuMs() - cpu0;
        if (!merged.success) {
            std::fprintf(stderr, "mergeVideo failed: %s\n", qPrintable(merged.detail));
            return 2;
        }
        std::printf("run %d: bare %.0f ms (cpu %.0f), mergeVideo (ASS, 30 cues) %.0f ms (cpu %.0f), "
                    "ratio %.3f (cpu %.3f)\n",
                    run + 1, bareMs, bareCpu, mergeMs, mergeCpu, mergeMs / bareMs, mergeCpu / bareCpu);
        bestBare = std::min(bestBare, bareMs);
        bestMerge = std::min(bestMerge, mergeMs);
    }
    const double ratio = bestMerge / bestBare;
    std::printf("best: bare %.0f ms, mergeVideo %.0f ms, ratio %.3f (goal <= 1.10)\n", bestBare, bestMerge, ratio);
    return ratio <= 1.10 ? 0 : 1;
}
