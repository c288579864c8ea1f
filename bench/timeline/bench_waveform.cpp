// Sound peaks of a long clip, side by side with a bare decode of the same
// file (`ffmpeg -i clip -f null -`), alternating runs, best of each counted.
// While each side runs, a 5-ms timer on this (the UI) thread measures the
// longest wait between its ticks: how responsive a window would stay.
//
//   bench_waveform [minutes [runs]]   (default 20 minutes, 3 runs)
//
// The clip is sound only, AAC stereo 48 kHz like a film's track, made once
// with lavfi and kept in the temporary folder. Making a two-hour clip takes
// minutes; decoding time grows in proportion to the length, so the time per
// second of sound measured on a shorter clip is scaled to two hours (pass 120
// to measure two hours outright).
//
// Goals: two hours ready in <= 0.1 x 7200 s; reopening two hours of peaks
// from the cache <= 1 s; two hours of peaks in memory <= 50 MB. Exits with 1
// when one is missed.

#include "engine/core/FfmpegProcessRunner.h"
#include "timeline/core/WaveformCache.h"
#include "timeline/core/WaveformExtractor.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>

namespace {

constexpr double kTwoHoursS = 7200;

bool makeClip(const QString& path, int minutes)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"),
            {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
             QStringLiteral("anoisesrc=c=pink:r=48000:a=0.5:d=%1").arg(minutes * 60), "-af",
             "volume='0.1+0.9*gt(sin(2*PI*0.23*t)+0.7*sin(2*PI*0.61*t),0.15)':eval=frame,"
             "aformat=channel_layouts=stereo",
             "-c:a", "aac", "-b:a", "96k", path});
    return p.waitForFinished(-1) && p.exitCode() == 0;
}

struct Timing {
    double seconds = 0;
    double longestWaitMs = 0;  // between two ticks of a 5-ms timer on this thread
};

// Runs `start`, which must call `done` when finished, with the event loop
// turning and the tick timer watching it.
Timing measure(const std::function<void(std::function<void()>)>& start)
{
    QEventLoop loop;
    QElapsedTimer clock;
    QElapsedTimer sinceTick;
    double longest = 0;
    QTimer ticker;
    ticker.setInterval(5);
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longest = std::max(longest, sinceTick.nsecsElapsed() / 1e6);
        sinceTick.restart();
    });
    clock.start();
    sinceTick.start();
    ticker.start();
    bool finished = false;
    start([&] {
        finished = true;
        loop.quit();
    });
    if (!finished)
        loop.exec();
    return {clock.nsecsElapsed() / 1e9, longest};
}

Timing extractOnce(const QString& clip, const QString& cacheFolder, WaveformPeaks* out = nullptr)
{
    WaveformExtractor extractor;
    extractor.setCacheFolder(cacheFolder);
    QObject::connect(&extractor, &WaveformExtractor::failed,
                     [](const QString& m) { std::fprintf(stderr, "failed: %s\n", qPrintable(m)); });
    return measure([&](std::function<void()> done) {
        QObject::connect(&extractor, &WaveformExtractor::finished, [out, done](const WaveformPeaks& p) {
            if (out)
                *out = p;
            done();
        });
        QObject::connect(&extractor, &WaveformExtractor::failed, done);
        extractor.start(clip);
    });
}

Timing decodeOnce(const QString& clip)
{
    QProcess peer;
    return measure([&](std::function<void()> done) {
        QObject::connect(&peer, &QProcess::finished, done);
        peer.start(QStringLiteral("ffmpeg"), {"-hide_banner", "-nostdin", "-loglevel", "error", "-i", clip, "-f", "null", "-"});
    });
}

double readWholeFile(const QString& path)
{
    QElapsedTimer clock;
    clock.start();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray bytes = file.readAll();
    return bytes.isEmpty() ? -1 : clock.nsecsElapsed() / 1e9;
}

// Two hours of made-up peaks, shaped like speech.
WaveformPeaks twoHoursOfPeaks()
{
    std::vector<PeakBin> bins(size_t(kTwoHoursS * 1000 / WaveformPeaks::kBinMs));
    quint32 noise = 12345;
    for (size_t i = 0; i < bins.size(); ++i) {
        noise = noise * 1664525u + 1013904223u;
        const int level = int((noise >> 17) % 20000) * ((i / 300) % 3 != 0);
        bins[i] = {qint16(-level), qint16(level)};
    }
    return WaveformPeaks(std::move(bins));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int minutes = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 20;
    const int runs = argc > 2 ? std::max(1, QByteArray(argv[2]).toInt()) : 3;
    registerFfmpegRunner();

    const QString clip = QDir::temp().filePath(QStringLiteral("tessaly-bench-waveform-%1min.m4a").arg(minutes));
    if (!QFile::exists(clip)) {
        QElapsedTimer making;
        making.start();
        if (!makeClip(clip, minutes)) {
            QFile::remove(clip);
            std::fprintf(stderr, "could not make %s\n", qPrintable(clip));
            return 2;
        }
        std::printf("made %s in %.1f s\n", qPrintable(clip), making.elapsed() / 1000.0);
    }
    const double clipS = minutes * 60.0;
    QTemporaryDir cacheDir;

    Timing ours{1e9, 0}, peer{1e9, 0};
    WaveformPeaks peaks;
    for (int run = 0; run < runs; ++run) {
        const Timing p = decodeOnce(clip);
        QDir(cacheDir.path()).removeRecursively();
        const Timing o = extractOnce(clip, cacheDir.path(), &peaks);
        std::printf("run %d: peaks %.2f s (longest UI wait %.1f ms), bare decode %.2f s (%.1f ms)\n", run + 1,
                    o.seconds, o.longestWaitMs, p.seconds, p.longestWaitMs);
        if (o.seconds < ours.seconds)
            ours = o;
        if (p.seconds < peer.seconds)
            peer = p;
    }
    const double twoHoursEstimate = ours.seconds / clipS * kTwoHoursS;
    std::printf("extraction, %d-min clip: peaks %.2f s vs bare decode %.2f s, ratio %.2f; "
                "%.4f x the sound's length, two hours ~ %.0f s (goal <= %.0f s)\n",
                minutes, ours.seconds, peer.seconds, ours.seconds / peer.seconds, ours.seconds / clipS,
                twoHoursEstimate, 0.1 * kTwoHoursS);
    std::printf("UI thread during extraction: longest wait %.1f ms vs %.1f ms while the bare decode runs (ratio %.2f)\n",
                ours.longestWaitMs, peer.longestWaitMs, ours.longestWaitMs / std::max(peer.longestWaitMs, 0.001));

    // Reopening: the same clip again, now from the cache, against reading the
    // cache file's bytes and nothing else.
    const QString entry = WaveformCache(cacheDir.path()).entryPath(clip);
    double reopen = 1e9, plainRead = 1e9;
    for (int run = 0; run < runs; ++run) {
        plainRead = std::min(plainRead, readWholeFile(entry));
        reopen = std::min(reopen, extractOnce(clip, cacheDir.path()).seconds);
    }
    std::printf("reopen, %d min of peaks (%.1f MB on disk): %.1f ms vs reading the file %.1f ms, ratio %.2f\n",
                minutes, QFileInfo(entry).size() / 1e6, reopen * 1000, plainRead * 1000, reopen / plainRead);

    // Two hours of peaks stored for this clip: the full reopen of a two-hour video.
    const WaveformPeaks twoHours = twoHoursOfPeaks();
    QString why;
    if (!WaveformCache(cacheDir.path()).store(clip, twoHours, &why)) {
        std::fprintf(stderr, "could not store: %s\n", qPrintable(why));
        return 2;
    }
    double reopenTwoHours = 1e9, plainTwoHours = 1e9;
    for (int run = 0; run < runs; ++run) {
        plainTwoHours = std::min(plainTwoHours, readWholeFile(entry));
        reopenTwoHours = std::min(reopenTwoHours, extractOnce(clip, cacheDir.path(), &peaks).seconds);
    }
    const double memoryMb = twoHours.memoryBytes() / 1048576.0;
    std::printf("reopen, two hours of peaks (%.1f MB on disk): %.1f ms (goal <= 1000 ms) vs reading the file %.1f ms, "
                "ratio %.2f\n",
                QFileInfo(entry).size() / 1e6, reopenTwoHours * 1000, plainTwoHours * 1000, reopenTwoHours / plainTwoHours);
    std::printf("memory, two hours of peaks with all levels: %.1f MB (goal <= 50 MB); reopened copy equal: %s\n",
                memoryMb, peaks == twoHours ? "yes" : "NO");

    const bool met = twoHoursEstimate <= 0.1 * kTwoHoursS && reopenTwoHours <= 1.0 && memoryMb <= 50 && peaks == twoHours;
    std::printf("%s\n", met ? "all goals met" : "GOAL MISSED");
    return met ? 0 : 1;
}
