// The default burn (cue images drawn by the preview renderer, one ffmpeg
// pass) side by side with a bare re-encode of the same clip with the same
// encoder settings. CPU time counts this process and every child (ffmpeg,
// ffprobe); the best of N runs of each side counts, the two sides taking
// turns.
//
//   bench_merge [runs [quick|many|white]]   (default 3; quick: the 20-s case only, many: the 2,000-cue case
//                                            only, white: the same with white text, whose pictures are gray)
//
// Prints: 20-s 1080p with 30 Burmese cues (goal <= 1.10x), 60-s 1080p with
// 2,000 cues (goal <= 1.25x), the growth with the number of cues, and the
// peak resident memory of this process and of its largest child (goal below
// 600 MB). Exits with 1 when a goal is missed.

#include "engine/core/BurnArguments.h"
#include "engine/core/BurnJob.h"
#include "engine/core/FfmpegJobProcess.h"
#include "engine/core/FfmpegProcessRunner.h"
#include "export/core/RenderedOverlays.h"
#include "platform/core/Services.h"
#include "platform/core/AppFonts.h"
#include "shell/core/AppContext.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>

using namespace std::chrono;

namespace {

const EncoderSettings kEncoder{28, QStringLiteral("ultrafast"), QStringLiteral("128k")};

bool makeClip(const QString& path, int seconds)
{
    QProcess p;
    p.start("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                       QStringLiteral("testsrc2=size=1920x1080:rate=30:duration=%1").arg(seconds), "-f", "lavfi", "-i",
                       QStringLiteral("sine=frequency=440:duration=%1").arg(seconds), "-c:v", "libx264", "-preset",
                       "ultrafast", "-crf", "23", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", path});
    return p.waitForFinished(1200000) && p.exitCode() == 0;
}

SubtitleList cues(int count, double seconds)
{
    SubtitleList list;
    const double span = seconds / count;
    for (int i = 0; i < count; ++i) {
        SubtitleItem cue;
        cue.translated = i % 2 ? QStringLiteral("မြန်မာစာ စာတန်းထိုး အမှတ် %1").arg(i)
                               : QStringLiteral("ကြိုဆိုပါတယ် ဒီဗီဒီယိုကို ကြည့်ပါ %1").arg(i);
        cue.start = duration_cast<microseconds>(duration<double>(i * span));
        cue.end = duration_cast<microseconds>(duration<double>(i * span + span * 0.9));
        list.append(cue);
    }
    return list;
}

double cpuMs()
{
    rusage self{}, children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    auto ms = [](const rusage& u) {
        return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
    };
    return ms(self) + ms(children);
}

struct Cost {
    double cpuMs = std::numeric_limits<double>::max();
    double wallMs = std::numeric_limits<double>::max();
};

QCoro::Task<bool> bare(QString clip, QString out)
{
    FfmpegJobProcess p(QStringLiteral("ffmpeg"),
                       FfmpegProcessRunner::leadingArguments()
                           + BurnArguments::build({clip, {}, {}, {}}, kEncoder, BurnFonts(), out),
                       seconds(120));
    const JobProcessResult r = co_await p.run();
    co_return r.end == JobProcessEnd::finished && r.exitCode == 0;
}

bool whiteText = false;

QCoro::Task<bool> burn(QString clip, QString out, SubtitleList list)
{
    AppContext state;
    if (whiteText)
        state.style.update([](SubtitleStyle& style) { style.textColor = 0xFFFFFFFFu; });
    state.player.setVideo(clip, state.player.videoName());
    BurnPlan plan;
    plan.videoPath = clip;
    plan.outputPath = out;
    plan.cues = list;
    plan.encoder = kEncoder;
    BurnJob job(plan);
    const double cpu0 = cpuMs();
    const RenderedOverlayBundle bundle =
        co_await RenderedOverlays(state.overlayParts()).buildRenderedSubtitleOverlays(job.workFolder(), list);
    const double drawn = cpuMs();
    job.plan().cueImages = bundle.overlays;
    double encodeFrom = 0;
    QObject::connect(&job, &BurnJob::progressChanged, [&](double, const QString& status) {
        if (encodeFrom == 0 && status == QLatin1String("Burning subtitles into video..."))
            encodeFrom = cpuMs();
    });
    const BurnResult r = co_await job.run();
    std::printf("    (%lld cues: drawing %.0f ms cpu, spans and probe %.0f ms, ffmpeg and check %.0f ms)\n",
                qlonglong(list.size()), drawn - cpu0, encodeFrom - drawn, cpuMs() - encodeFrom);
    if (!r.saved())
        std::fprintf(stderr, "%s\n", qPrintable(r.message()));
    co_return r.saved();
}

template <typename Run>
bool measureOnce(Cost& best, Run run)
{
    const double cpu0 = cpuMs();
    QElapsedTimer t;
    t.start();
    if (!QCoro::waitFor(run()))
        return false;
    best.wallMs = std::min(best.wallMs, double(t.elapsed()));
    best.cpuMs = std::min(best.cpuMs, cpuMs() - cpu0);
    return true;
}

// Bare and burn runs take turns, the first side changing each round, so a
// change in the load of the machine falls on both sides alike.
template <typename Bare, typename Burn>
std::pair<Cost, Cost> measurePair(int runs, Bare bareRun, Burn burnRun)
{
    Cost bareBest, burnBest;
    for (int i = 0; i < runs; ++i) {
        const bool ok = i % 2 == 0 ? measureOnce(bareBest, bareRun) && measureOnce(burnBest, burnRun)
                                   : measureOnce(burnBest, burnRun) && measureOnce(bareBest, bareRun);
        if (!ok)
            return {};
    }
    return {bareBest, burnBest};
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (qEnvironmentVariableIsEmpty("TESSALY_ASSET_DIR"))
        qputenv("TESSALY_ASSET_DIR", TESSALY_ASSET_DIR_DEFAULT);
    QGuiApplication app(argc, argv);
    registerCoreServices();
    registerFfmpegRunner();
    QCoro::waitFor(loadBundledAppFonts());
    const int runs = std::max(1, argc > 1 ? QString(argv[1]).toInt() : 3);

    QTemporaryDir dir;
    const QString clip20 = dir.filePath("clip20.mp4"), clip60 = dir.filePath("clip60.mp4");
    const bool quick = argc > 2 && QString(argv[2]) == QLatin1String("quick");
    if (!makeClip(clip20, 20) || (!quick && !makeClip(clip60, 60))) {
        std::fprintf(stderr, "could not make the test clips\n");
        return 2;
    }
    const QString out = dir.filePath("out.mp4");
    bool ok = true;
    auto report = [&](const char* name, const Cost& b, const Cost& m, double goal) {
        const double ratio = m.cpuMs / b.cpuMs;
        std::printf("%-34s bare cpu %7.0f ms (wall %6.0f)  burn cpu %7.0f ms (wall %6.0f)  ratio %.3f (wall %.3f)%s\n",
                    name, b.cpuMs, b.wallMs, m.cpuMs, m.wallMs, ratio, m.wallMs / b.wallMs,
                    goal > 0 ? qPrintable(QStringLiteral("  goal <= %1").arg(goal, 0, 'f', 2)) : "");
        if (goal > 0 && !(ratio <= goal))
            ok = false;
    };

    const auto bareOf = [&](const QString& clip) { return [&, clip] { return bare(clip, out); }; };
    const auto burnOf = [&](const QString& clip, int count, double seconds) {
        return [&, clip, count, seconds] { return burn(clip, out, cues(count, seconds)); };
    };
    whiteText = argc > 2 && QString(argv[2]) == QLatin1String("white");
    if (argc > 2 && (QString(argv[2]) == QLatin1String("many") || whiteText)) {  // the 2,000-cue case only
        const auto [b, m] = measurePair(runs, bareOf(clip60), burnOf(clip60, 2000, 60));
        report(whiteText ? "60 s 1080p, 2000 white cues" : "60 s 1080p, 2000 cues", b, m, 1.25);
        return ok ? 0 : 1;
    }
    const auto [bare20, burn20] = measurePair(runs, bareOf(clip20), burnOf(clip20, 30, 20));
    report("20 s 1080p, 30 Burmese cues", bare20, burn20, 1.10);
    if (quick)
        return ok ? 0 : 1;
    const auto [bare60, burn2000] = measurePair(runs, bareOf(clip60), burnOf(clip60, 2000, 60));
    report("60 s 1080p, 2000 cues", bare60, burn2000, 1.25);
    // The growth: each count once, beside one more bare run of its own.
    for (const int n : {30, 500}) {
        const auto [b, m] = measurePair(1, bareOf(clip60), burnOf(clip60, n, 60));
        report(qPrintable(QStringLiteral("60 s 1080p, %1 cues (growth)").arg(n)), b, m, 0);
    }

    rusage self{}, children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    const double selfMb = self.ru_maxrss / 1024.0, childMb = children.ru_maxrss / 1024.0;
    std::printf("peak resident memory: this process %.0f MB + largest child %.0f MB = %.0f MB (goal below 600 MB)\n",
                selfMb, childMb, selfMb + childMb);
    if (selfMb + childMb >= 600)
        ok = false;
    return ok ? 0 : 1;
}
