// Sync to speech on a film-length sound, side by side with decoding the same
// sound alone through the same decode (the floor any sync from the sound
// pays), alternating runs, best of each counted. CPU seconds are this
// process's and its ffmpeg children's together.
//
//   bench_sync [minutes [runs]]   (default 120 minutes, 2 runs)
//
// The sound is made once and kept in the temporary folder: espeak-ng phrases
// in a hiss, one every few seconds, with a 30-s advert in the middle, encoded
// as AAC stereo 48 kHz like a film's track. The subtitle fitted to it is the
// true one timed for 25 fps (scaled 25/23.976), 2.5 s late and without the
// advert: the search has to find the scale, the offset and the split.
//
// Goal: the whole sync within 1.5 x the CPU of the decode alone, and the
// fitted starts within 80 ms (median) and 200 ms (95th percentile). Exits
// with 1 when one is missed.

#include "engine/core/FfmpegProcessRunner.h"
#include "timeline/SpeechFixture.h"
#include "timeline/core/SyncJob.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <sys/resource.h>

#include <cstdio>

using namespace speechfixture;

namespace {

double cpuSeconds()
{
    double total = 0;
    for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage usage{};
        getrusage(who, &usage);
        total += double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
                 + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    return total;
}

struct Cost {
    double cpu = 1e9;
    double wall = 1e9;
    void keepBest(double c, double w)
    {
        cpu = std::min(cpu, c);
        wall = std::min(wall, w);
    }
};

// The film's phrases at their places; writes the sound to ffmpeg a minute at
// a time, so nothing the size of the film is held.
bool makeFilm(const QString& path, int minutes, QList<CueTiming>& truth, QList<CueTiming>& subtitle)
{
    std::vector<std::vector<qint16>> voices;
    for (const Phrase& phrase : phrases())
        voices.push_back(speak(phrase));
    const qint64 total = qint64(minutes) * 60 * kRate;
    const qint64 advertAt = total / 2;
    const qint64 advertLength = 30LL * kRate;
    struct Placed {
        size_t voice;
        qint64 at;
    };
    std::vector<Placed> placed;
    QRandomGenerator random(11);
    for (qint64 at = 2LL * kRate; at < total - 10LL * kRate;) {
        if (at >= advertAt && at < advertAt + advertLength)
            at = advertAt + advertLength + kRate;
        const size_t voice = placed.size() % voices.size();
        placed.push_back({voice, at});
        const qint64 length = qint64(voices[voice].size());
        truth.append({msOf(at), msOf(at + length)});
        const qint64 timedAt = at >= advertAt ? at - advertLength : at;
        subtitle.append({std::llround(msOf(timedAt) * 25 / 23.976) + 2500,
                         std::llround(msOf(timedAt + length) * 25 / 23.976) + 2500});
        at += length + qint64((0.8 + 2.5 * random.generateDouble()) * kRate);
    }
    if (QFileInfo::exists(path))
        return true;
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-y", "-f", "s16le", "-ar",
                                       QString::number(kRate), "-ac", "1", "-i", "pipe:0", "-af",
                                       "aresample=48000,aformat=channel_layouts=stereo", "-c:a", "aac", "-b:a", "96k",
                                       path + ".part.mp4"});
    if (!p.waitForStarted())
        return false;
    std::vector<qint16> chunk;
    size_t first = 0;  // the first phrase not over before this chunk
    QRandomGenerator hiss(3);
    for (qint64 from = 0; from < total; from += 60LL * kRate) {
        const qint64 to = std::min(total, from + 60LL * kRate);
        chunk.assign(size_t(to - from), 0);
        for (qint64 k = from; k < to; ++k) {
            const int level = k >= advertAt && k < advertAt + advertLength ? 900 : 240;
            chunk[size_t(k - from)] = qint16((hiss.generateDouble() - 0.5) * 2 * level);
        }
        while (first < placed.size() && placed[first].at + qint64(voices[placed[first].voice].size()) <= from)
            ++first;
        for (size_t i = first; i < placed.size() && placed[i].at < to; ++i) {
            const std::vector<qint16>& v = voices[placed[i].voice];
            for (qint64 k = std::max(from, placed[i].at); k < std::min(to, placed[i].at + qint64(v.size())); ++k)
                chunk[size_t(k - from)] =
                    qint16(std::clamp(int(chunk[size_t(k - from)]) + v[size_t(k - placed[i].at)], -32768, 32767));
        }
        QByteArray bytes(qsizetype(chunk.size() * 2), Qt::Uninitialized);
        qToLittleEndian<qint16>(chunk.data(), qsizetype(chunk.size()), bytes.data());
        p.write(bytes);
        while (p.bytesToWrite() > 0)
            p.waitForBytesWritten(-1);
    }
    p.closeWriteChannel();
    return p.waitForFinished(-1) && p.exitCode() == 0 && QFile::rename(path + ".part.mp4", path);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    registerFfmpegRunner();
    const int minutes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 120;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2;
    const QString film = QDir::temp().filePath(QStringLiteral("tessaly-bench-sync-%1min.mp4").arg(minutes));
    QList<CueTiming> truth;
    QList<CueTiming> subtitle;
    std::printf("making %d minutes of sound (kept as %s)...\n", minutes, qPrintable(film));
    std::fflush(stdout);
    if (!makeFilm(film, minutes, truth, subtitle)) {
        std::fprintf(stderr, "could not make %s\n", qPrintable(film));
        return 1;
    }
    const std::atomic<bool> never{false};
    Cost decode;
    Cost sync;
    double alignCpu = 1e9;
    SyncProposal proposal;
    for (int run = 0; run < runs; ++run) {
        double cpu = cpuSeconds();
        QElapsedTimer wall;
        wall.start();
        qint64 samples = 0;
        SoundDecode::decode(film, [&samples](std::span<const qint16> s) { samples += qint64(s.size()); }, never);
        decode.keepBest(cpuSeconds() - cpu, wall.nsecsElapsed() / 1e9);

        cpu = cpuSeconds();
        wall.restart();
        const SpeechReading reading = readSpeech(film, never);
        const double alignFrom = cpuSeconds();
        proposal = SyncAlignment::align(subtitle, reading.activity, SyncTarget::Speech);
        alignCpu = std::min(alignCpu, cpuSeconds() - alignFrom);
        sync.keepBest(cpuSeconds() - cpu, wall.nsecsElapsed() / 1e9);
        std::printf("run %d: decode alone %.2f s CPU, sync %.2f s CPU (%lld samples)\n", run + 1, decode.cpu, sync.cpu,
                    samples);
    }
    const QList<CueTiming> synced = SyncAlignment::apply(subtitle, proposal);
    std::vector<qint64> errors;
    for (int i = 0; i < synced.size(); ++i)
        errors.push_back(std::abs(synced[i].startMs - truth[i].startMs));
    std::sort(errors.begin(), errors.end());
    const qint64 median = errors[errors.size() / 2];
    const qint64 p95 = errors[std::min(errors.size() - 1, size_t(std::ceil(0.95 * double(errors.size()))) - 1)];
    const double ratio = sync.cpu / decode.cpu;
    std::printf("\n%d minutes, %lld cues: %s\n", minutes, qint64(subtitle.size()), qPrintable(proposal.summary()));
    std::printf("decode alone: %.2f s CPU, %.2f s wall\n", decode.cpu, decode.wall);
    std::printf("sync (decode, speech, fit): %.2f s CPU, %.2f s wall; the fit alone %.2f s CPU\n", sync.cpu, sync.wall,
                alignCpu);
    std::printf("ratio sync / decode: %.2f (goal <= 1.5)\n", ratio);
    std::printf("start error: median %lld ms (goal <= 80), 95th %lld ms (goal <= 200)\n", median, p95);
    return ratio <= 1.5 && median <= 80 && p95 <= 200 ? 0 : 1;
}
