// Document core benchmark: a generated 100,000-cue mixed Burmese/Latin SRT
// (about 10 MB) is read, normalised and written back; the time is compared
// with `ffmpeg -i big.srt -f srt out.srt` on the same file. Also reports the
// memory of the loaded document and the normaliser's speed on normal text.
//
// Usage: bench_document [cues]   (default 100000)

#include "document/core/MyanmarText.h"
#include "document/core/SubtitleFormat.h"
#include "document/core/ZawgyiDetector.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// VmRSS / VmHWM of this process in MB.
double procStatusMb(const char* key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(qsizetype(qstrlen(key))).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

// Writes the benchmark file cue by cue, so no large buffer is allocated (and
// freed) before the document is loaded and measured.
bool generateSrt(const QString& path, int cues)
{
    // Normal Burmese, Burmese typed in visual order (E and RA before the
    // consonant), Latin and mixed lines.
    const QStringList lines{
        QStringLiteral("\u1019\u1004\u103a\u1039\u1002\u101c\u102c\u1015\u102b \u1000\u103b\u1031\u102c\u1004\u103a\u1038\u101e\u102c\u1038\u1019\u103b\u102c\u1038"),
        QStringLiteral("Where are you going tonight, my friend?"),
        QStringLiteral("\u1031\u1000\u103b\u102c\u1004\u103a\u1038 \u1019\u103c\u1014\u103a\u1019\u102c \u1015\u103c\u1031\u102c\u1015\u102b"),
        QStringLiteral("\u1031\u103c\u1015\u102c \u103c\u1019\u1014\u103a\u1019\u102c OK"),
        QStringLiteral("The \u1019\u103c\u1014\u103a\u1019\u102c people say hello."),
        QStringLiteral("I will be there in ten minutes."),
        QStringLiteral("\u101e\u1030\u1010\u102d\u102f\u1037 \u1014\u1031\u101b\u102c\u1019\u103e\u102c \u101b\u103e\u102d\u1010\u101a\u103a"),
    };
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    for (int i = 0; i < cues; ++i) {
        const Duration start{qint64(i) * 2'500'000};
        QString cue = QString::number(i + 1) + u'\n' + timestampFromDurations(start, start + Duration{2'000'000}) + u'\n';
        cue += lines[i % lines.size()];
        if (i % 3 == 0)
            cue += u'\n' + lines[(i / 3 + 1) % lines.size()];
        cue += QStringLiteral("\n\n");
        if (f.write(cue.toUtf8()) < 0)
            return false;
    }
    return f.flush();
}

template <typename F>
double bestOf(int runs, F&& f)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        best = std::min(best, t.nsecsElapsed() / 1e6);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int cues = argc > 1 ? std::max(1, atoi(argv[1])) : 100000;
    QTemporaryDir dir;
    const QString big = dir.filePath(QStringLiteral("big.srt"));
    const QString ours = dir.filePath(QStringLiteral("ours.srt"));
    const QString theirs = dir.filePath(QStringLiteral("out.srt"));
    if (!generateSrt(big, cues))
        return 1;
    const double fileMb = QFileInfo(big).size() / 1e6;
    std::printf("input: %d cues, %.2f MB\n", cues, fileMb);

    // Memory of the loaded document (first, in a fresh process).
    const double rssBefore = procStatusMb("VmRSS:");
    SubtitleList loaded;
    {
        QFile f(big);
        if (!f.open(QIODevice::ReadOnly))
            return 1;
        loaded = parseSubtitleDocument(QString::fromUtf8(f.readAll()), QStringLiteral("big.srt"));
    }
    const double rssLoaded = procStatusMb("VmRSS:");
    const double rssPeak = procStatusMb("VmHWM:");
    std::printf("memory: RSS %.1f MB before, %.1f MB with the document loaded (%lld cues), peak %.1f MB\n",
                rssBefore, rssLoaded, static_cast<long long>(loaded.size()), rssPeak);

    // Read + normalise + write.
    qsizetype written = 0;
    const double oursMs = bestOf(5, [&] {
        QFile in(big);
        if (!in.open(QIODevice::ReadOnly))
            std::abort();
        SubtitleList list = parseSubtitleDocument(QString::fromUtf8(in.readAll()), QStringLiteral("big.srt"));
        const QByteArray bytes = generateSubtitleContent(list, QStringLiteral("SRT")).toUtf8();
        QFile out(ours);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
            std::abort();
        written = bytes.size();
    });
    std::printf("read+normalise+write: %.1f ms (%.2f MB written)\n", oursMs, written / 1e6);

    // The same file through ffmpeg.
    bool ffmpegOk = true;
    const double ffmpegMs = bestOf(3, [&] {
        QProcess p;
        p.start(QStringLiteral("ffmpeg"), {QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-v"),
                                           QStringLiteral("error"), QStringLiteral("-i"), big, QStringLiteral("-f"),
                                           QStringLiteral("srt"), theirs});
        if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            ffmpegOk = false;
    });
    if (ffmpegOk)
        std::printf("ffmpeg -i big.srt -f srt out.srt: %.1f ms\nratio (ours / ffmpeg): %.3f (goal <= 0.25)\n",
                    ffmpegMs, oursMs / ffmpegMs);
    else
        std::printf("ffmpeg: failed or not found\n");

    // Normaliser speed on text that is already normal: every cue's text, and
    // the same text as one string.
    QStringList texts;
    qsizetype utf8Bytes = 0;
    for (const SubtitleItem& s : loaded) {
        texts << s.translated;
        utf8Bytes += s.translated.toUtf8().size();
    }
    const QString joined = texts.join(u'\n');
    qsizetype sink = 0;
    const double perCueMs = bestOf(5, [&] {
        for (const QString& t : texts)
            sink += normalizeMyanmarUnicodeText(t).size();
    });
    const double wholeMs = bestOf(5, [&] { sink += normalizeMyanmarUnicodeText(joined).size(); });
    const double exportMs = bestOf(5, [&] { sink += exportNormalizeMyanmarUnicodeText(joined).size(); });
    const double mb = utf8Bytes / 1e6;
    std::printf("normaliser on normal text (%.2f MB UTF-8): per cue %.1f ms = %.0f MB/s; whole text %.1f ms = %.0f MB/s;"
                " export variant %.0f MB/s (goal >= 100 MB/s)\n",
                mb, perCueMs, mb / (perCueMs / 1000), wholeMs, mb / (wholeMs / 1000), mb / (exportMs / 1000));

    // Pure Burmese: the Unicode corpus of the tests, in storage order and
    // repeated to about 5 MB; the export variant (which has no mark ordering)
    // runs beside it. Then Zawgyi detection on the same text.
    QFile corpusFile(QStringLiteral(TESSALY_SOURCE_DIR "/tests/fixtures/burmese/unicode-corpus.txt"));
    if (corpusFile.open(QIODevice::ReadOnly)) {
        const QString one = normalizeMyanmarUnicodeText(
            QString::fromUtf8(corpusFile.readAll()).normalized(QString::NormalizationForm_C));
        const QString burmese = one.repeated(int(std::max<qsizetype>(1, 5'000'000 / one.toUtf8().size())));
        const double burmeseMb = burmese.toUtf8().size() / 1e6;
        const double docMs = bestOf(5, [&] { sink += normalizeMyanmarUnicodeText(burmese).size(); });
        const double expMs = bestOf(5, [&] { sink += exportNormalizeMyanmarUnicodeText(burmese).size(); });
        const double detectMs = bestOf(3, [&] { sink += ZawgyiDetector::toUnicode(burmese).text.size(); });
        std::printf("normaliser on normal Burmese (%.2f MB): %.0f MB/s; export variant %.0f MB/s; ratio %.2f;"
                    " Zawgyi detection %.0f MB/s\n",
                    burmeseMb, burmeseMb / (docMs / 1000), burmeseMb / (expMs / 1000), expMs / docMs,
                    burmeseMb / (detectMs / 1000));
    }
    return sink > 0 ? 0 : 1;
}
