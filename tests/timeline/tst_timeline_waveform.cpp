// Sound peaks read by real ffmpeg from small lavfi clips: where a tone starts,
// the cache on disk, cancelling, failures, and the zoomed-out columns.

#include "engine/core/FfmpegProcessRunner.h"
#include "timeline/TimelineTestSupport.h"
#include "timeline/core/WaveformCache.h"
#include "timeline/core/WaveformExtractor.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cmath>

using namespace timelinetest;

namespace {

// Holds the outcome of one extraction. Finished fills peaks, failed fills failure, and cancelled
// sets the flag. Every progress fraction is appended in arrival order, so tests can check both the
// last value and the ordering.
struct Extraction {
    std::optional<WaveformPeaks> peaks;
    QString failure;
    bool cancelled = false;
    QList<double> progress;
};

// Runs one extraction to its end; `whileRunning` is called at each progress report.
Extraction extract(const QString& video, const QString& cacheFolder,
                   const std::function<void(WaveformExtractor&, double)>& whileRunning = {})
{
    // Lives only for this call, and the lambdas capture out and ends by reference, so the
    // connections must die with the extractor before the function returns.
    WaveformExtractor extractor;
    extractor.setCacheFolder(cacheFolder);
    Extraction out;
    // Counts end signals of any kind; exactly one is expected per start.
    int ends = 0;
    QObject::connect(&extractor, &WaveformExtractor::progressChanged, [&](double f) {
        out.progress.append(f);
        if (whileRunning)
            whileRunning(extractor, f);
    });
    QObject::connect(&extractor, &WaveformExtractor::finished, [&](const WaveformPeaks& p) { out.peaks = p; ++ends; });
    QObject::connect(&extractor, &WaveformExtractor::failed, [&](const QString& m) { out.failure = m; ++ends; });
    QObject::connect(&extractor, &WaveformExtractor::cancelled, [&] { out.cancelled = true; ++ends; });
    extractor.start(video);
    // qWaitFor spins the event loop so the extractor's signals can be delivered. A timeout only
    // warns, leaving the caller's checks on out to report what went wrong.
    if (!QTest::qWaitFor([&] { return ends > 0; }, 120000))
        qWarning("extraction did not end");
    QTest::qWait(20);  // a second end signal would arrive now
    // Checked after the pause, so both a missing end and a doubled end are reported.
    if (ends != 1)
        qWarning("extraction ended %d times", ends);
    return out;
}

// Time of the first stretch louder than a tenth of full scale, or -1.
qint64 firstLoudMs(const WaveformPeaks& peaks)
{
    const auto bins = peaks.bins();
    // 3277 is a tenth of 32767, rounded up. Only the positive side is tested.
    const auto loud = std::find_if(bins.begin(), bins.end(), [](const PeakBin& b) { return b.high > 3277; });
    // The bin index times kBinMs gives the bin's start, e.g. bin 300 at 5 ms per bin gives 1500
    // ms.
    return loud == bins.end() ? -1 : qint64(loud - bins.begin()) * WaveformPeaks::kBinMs;
}

// Replaces PATH for the lifetime of the object and puts the saved value back on destruction, so an
// early return from a failed QVERIFY still restores the tools for later tests.
class ScopedPath {
public:
    explicit ScopedPath(const QByteArray& value) : m_saved(qgetenv("PATH")) { qputenv("PATH", value); }
    ~ScopedPath() { qputenv("PATH", m_saved); }

private:
    QByteArray m_saved;
};

} // namespace

class TimelineWaveformTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void toneStartIsPlaced_data();
    void toneStartIsPlaced();
    void reopenReadsTheCacheWithoutFfmpeg();
    void changedVideoIsReadAgain();
    void cancelEndsFfmpeg();
    void restartReportsOnlyTheLatest();
    void failuresNameTheFile_data();
    void failuresNameTheFile();
    void columnsFindASpikeAtEveryZoom_data();
    void columnsFindASpikeAtEveryZoom();
    void bytesRoundTripAndRejectDamage();

private:
    // Holds every clip the tests make; it is removed together with the test object.
    QTemporaryDir m_dir;
    // A 3 s clip whose tone starts at 1.5 s, shared by several tests.
    QString m_tone;
    // Ten minutes of sound, long enough that a cancel or a restart lands while ffmpeg is still
    // working.
    QString m_long;
};

void TimelineWaveformTest::initTestCase()
{
    // Done first, before any clip is made or extracted.
    registerFfmpegRunner();
    QVERIFY(m_dir.isValid());
    m_tone = m_dir.filePath(QStringLiteral("tone.mp4"));
    QVERIFY(makeToneVideo(m_tone, 3.0, 1.5));
    m_long = m_dir.filePath(QStringLiteral("long.m4a"));
    QVERIFY(makeLongSound(m_long, 600));
}

void TimelineWaveformTest::toneStartIsPlaced_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<double>("toneAt");
    QTest::addColumn<double>("soundOffset");
    QTest::newRow("tone at 1.5 s") << 3.0 << 1.5 << 0.0;
    QTest::newRow("tone at 0.73 s") << 2.0 << 0.73 << 0.0;
    // The sound track starts 0.5 s after the picture: the outline follows the picture's clock.
    QTest::newRow("late sound track") << 3.0 << 0.9 << 0.5;
}

void TimelineWaveformTest::toneStartIsPlaced()
{
    QFETCH(double, seconds);
    QFETCH(double, toneAt);
    QFETCH(double, soundOffset);
    // Each row writes its own clip named after its data tag, e.g. "tone at 1.5 s.mp4", so rows
    // never share a file.
    const QString video = m_dir.filePath(QStringLiteral("%1.mp4").arg(QTest::currentDataTag()));
    QVERIFY(makeToneVideo(video, seconds, toneAt, soundOffset));
    // A fresh cache per row, so no result can come from an earlier row's entry.
    QTemporaryDir cache;
    const Extraction got = extract(video, cache.path());
    QVERIFY2(got.peaks, qPrintable(got.failure));
    const WaveformPeaks& peaks = *got.peaks;

    // Allows 50 ms either way, e.g. 2950 to 3050 ms for a 3 s clip.
    QVERIFY2(std::abs(peaks.durationMs() - seconds * 1000) <= 50, qPrintable(QString::number(peaks.durationMs())));
    const qint64 onset = firstLoudMs(peaks);
    // For the 0.73 s row the onset must fall between 710 and 750 ms.
    QVERIFY2(std::abs(onset - toneAt * 1000) <= 20, qPrintable(QStringLiteral("tone found at %1 ms").arg(onset)));
    // Silence before, the tone's half scale after.
    const auto bins = peaks.bins();
    // Stops 20 ms before the onset to leave room for the tolerance above. For a 1.5 s onset that
    // is (1500 - 20) / 5 = 296 bins, each of which must stay under 330, about 1% of full scale.
    const qsizetype quietUntil = qsizetype(toneAt * 1000 - 20) / WaveformPeaks::kBinMs;
    for (qsizetype i = 0; i < quietUntil; ++i)
        QVERIFY2(std::abs(bins[i].high) < 330 && std::abs(bins[i].low) < 330, qPrintable(QString::number(i)));
    // Takes the bin halfway through the tone: 1.5 + 0.75 = 2.25 s, which is bin 450 at 5 ms per
    // bin. Both of its peaks must lie near half scale.
    const PeakBin mid = bins[qsizetype((toneAt + (seconds - toneAt) / 2) * 1000) / WaveformPeaks::kBinMs];
    QVERIFY2(mid.high > 14000 && mid.high < 19000 && mid.low < -14000 && mid.low > -19000,
             qPrintable(QStringLiteral("%1 %2").arg(mid.low).arg(mid.high)));

    QVERIFY(!got.progress.isEmpty());
    QCOMPARE(got.progress.last(), 1.0);
    // Progress must end at exactly 1.0 and never step backward.
    QVERIFY(std::is_sorted(got.progress.begin(), got.progress.end()));
}

void TimelineWaveformTest::reopenReadsTheCacheWithoutFfmpeg()
{
    // Uses the real default folder rather than a temporary one, because the test checks that
    // folder's location and permissions.
    const Extraction first = extract(m_tone, WaveformCache::defaultFolder());
    QVERIFY2(first.peaks, qPrintable(first.failure));

    const QString entry = WaveformCache().entryPath(m_tone);
    QVERIFY(entry.startsWith(WaveformCache::defaultFolder()));
    QVERIFY(QFileInfo(entry).absolutePath().endsWith(QStringLiteral("/tessaly/waveforms")));
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(entry).constData(), &st), 0);
    // Masking with 0777 drops the file-type bits. The entry is owner read/write only, and the
    // folder is owner-only.
    QCOMPARE(st.st_mode & 0777, mode_t(0600));
    QCOMPARE(::stat(QFile::encodeName(WaveformCache::defaultFolder()).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, mode_t(0700));

    // Without ffmpeg or ffprobe on the search path only the cache can answer.
    ScopedPath noTools(m_dir.filePath(QStringLiteral("no-such-folder")).toUtf8());
    // PATH now names a folder that was never created, so no tool can start and a result can only
    // come from the cache.
    const Extraction again = extract(m_tone, WaveformCache::defaultFolder());
    QVERIFY2(again.peaks, qPrintable(again.failure));
    QVERIFY(*again.peaks == *first.peaks);
    QCOMPARE(again.peaks->binCount(), first.peaks->binCount());
}

void TimelineWaveformTest::changedVideoIsReadAgain()
{
    QTemporaryDir cache;
    const QString video = m_dir.filePath(QStringLiteral("changing.mp4"));
    // Works on a copy so that changing its time leaves m_tone and its cache entry alone.
    QVERIFY(QFile::copy(m_tone, video));
    QVERIFY(extract(video, cache.path()).peaks);
    // Recorded before the time change so the test can later check that the old entry is removed.
    const QString oldEntry = WaveformCache(cache.path()).entryPath(video);
    QVERIFY(QFile::exists(oldEntry));

    // Same path and size, a new modification time: the entry no longer fits.
    struct utimbuf times {1000000000, 1000000000};
    // Sets both access and modification time to a fixed past time that differs from the copy's
    // own.
    QCOMPARE(::utime(QFile::encodeName(video).constData(), &times), 0);
    QVERIFY(!WaveformCache(cache.path()).load(video));
    {
        ScopedPath noTools(m_dir.filePath(QStringLiteral("no-such-folder")).toUtf8());
        // With the entry stale and no tools reachable, extraction must fail and name the file
        // instead of falling back to the old peaks.
        const Extraction offline = extract(video, cache.path());
        QVERIFY(!offline.peaks);
        QVERIFY2(offline.failure.contains(QStringLiteral("changing.mp4")), qPrintable(offline.failure));
    }
    // PATH is restored here because the block ended.
    QVERIFY(extract(video, cache.path()).peaks);
    QVERIFY(QFile::exists(WaveformCache(cache.path()).entryPath(video)));
    QVERIFY(!QFile::exists(oldEntry));
    // The new entry replaces the old one rather than sitting beside it.
    QCOMPARE(QDir(cache.path()).entryList(QDir::Files).size(), 1);
}

void TimelineWaveformTest::cancelEndsFfmpeg()
{
    QTemporaryDir cache;
    QList<qint64> runningAtCancel;
    const Extraction got = extract(m_long, cache.path(), [&](WaveformExtractor& extractor, double fraction) {
        // The first fraction strictly between 0 and 1 means ffmpeg is mid-run. The isEmpty check
        // makes the callback cancel only once.
        if (fraction > 0 && fraction < 1 && runningAtCancel.isEmpty()) {
            // Snapshot taken before cancelling; exactly one ffmpeg child is expected.
            runningAtCancel = childProcesses(QStringLiteral("ffmpeg"));
            // Called from inside the progress slot, so cancel must cope with being re-entered from
            // the extractor's own signal.
            extractor.cancel();
        }
    });
    QVERIFY(got.cancelled);
    QVERIFY(!got.peaks);
    QCOMPARE(runningAtCancel.size(), 1);
    QVERIFY(childProcesses(QStringLiteral("ffmpeg")).isEmpty());
    // A cancelled run leaves no partial entry in the cache.
    QVERIFY(QDir(cache.path()).entryList(QDir::Files).isEmpty());
}

void TimelineWaveformTest::restartReportsOnlyTheLatest()
{
    QTemporaryDir cache;
    WaveformExtractor extractor;
    extractor.setCacheFolder(cache.path());
    QSignalSpy finished(&extractor, &WaveformExtractor::finished);
    QSignalSpy cancelled(&extractor, &WaveformExtractor::cancelled);
    QSignalSpy failed(&extractor, &WaveformExtractor::failed);
    extractor.start(m_long);
    // Starts again while the ten-minute run is still going. Only the tone's result should be
    // reported, and the replaced run should emit neither cancelled nor failed.
    extractor.start(m_tone);
    QVERIFY(finished.wait(60000));
    // Gives any late signal from the replaced run time to arrive.
    QTest::qWait(50);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(cancelled.size() + failed.size(), 0);
    // A duration near 3000 ms shows the reported peaks belong to the tone, not to the 600 000 ms
    // sound.
    QVERIFY(std::abs(finished.at(0).at(0).value<WaveformPeaks>().durationMs() - 3000) <= 50);
    QVERIFY(!extractor.isRunning());
}

void TimelineWaveformTest::failuresNameTheFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing") << "missing clip.mp4" << "could not be found";
    QTest::newRow("not media") << "notes.mp4" << "not a video or sound file";
    QTest::newRow("no sound track") << "silent.mp4" << "no sound track";
    QTest::newRow("no permission") << "locked.mp4" << "permission denied";
}

void TimelineWaveformTest::failuresNameTheFile()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    const QString path = m_dir.filePath(name);
    // Each row prepares its own file; the "missing" row creates nothing.
    if (name == QStringLiteral("notes.mp4")) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // A readable header followed by 4096 generated bytes, so the file is not media despite its
        // extension.
        QByteArray junk("NOT A VIDEO\n");
        for (int i = 0; i < 4096; ++i)
            junk.append(char((i * 37 + 11) % 256));
        f.write(junk);
    } else if (name == QStringLiteral("silent.mp4")) {
        QVERIFY(makeSilentVideo(path));
    } else if (name == QStringLiteral("locked.mp4")) {
        // The superuser ignores file permissions, so the row could not fail as expected.
        if (::geteuid() == 0)
            QSKIP("the superuser reads any file");
        QVERIFY(QFile::copy(m_tone, path));
        // Leaves only the owner's write bit, so the file cannot be read.
        QVERIFY(QFile::setPermissions(path, QFile::WriteOwner));
    }
    QTemporaryDir cache;
    const Extraction got = extract(path, cache.path());
    QVERIFY(!got.peaks);
    // The full path must appear, including a name with a space such as "missing clip.mp4".
    QVERIFY2(got.failure.contains(path), qPrintable(got.failure));
    QVERIFY2(got.failure.contains(reason), qPrintable(got.failure));
    // A failed extraction writes nothing to the cache.
    QVERIFY(QDir(cache.path()).entryList(QDir::Files).isEmpty());
}

void TimelineWaveformTest::columnsFindASpikeAtEveryZoom_data()
{
    QTest::addColumn<double>("startMs");
    QTest::addColumn<double>("msPerColumn");
    // Rows cover columns narrower than a bin, equal to a bin, uneven widths, much wider columns,
    // and a start before 0 where the early columns lie before any data.
    QTest::newRow("1 ms per column") << 61000.0 << 1.0;
    QTest::newRow("one stretch per column") << 60000.0 << 5.0;
    QTest::newRow("uneven 7.3 ms") << 60000.4 << 7.3;
    QTest::newRow("40 ms") << 50000.0 << 40.0;
    QTest::newRow("1 s") << 0.0 << 1000.0;
    QTest::newRow("1 min, from before 0") << -120000.0 << 60000.0;
}

void TimelineWaveformTest::columnsFindASpikeAtEveryZoom()
{
    QFETCH(double, startMs);
    QFETCH(double, msPerColumn);
    // Ten minutes of quiet noise with one loud stretch from 61 230 ms.
    const qint64 spikeMs = 61230;
    // 600 000 ms at 5 ms per bin gives 120 000 bins. The noise runs from -100 to -106 and from 100
    // to 104, far under 1% of full scale.
    std::vector<PeakBin> bins(size_t(600000 / WaveformPeaks::kBinMs));
    for (size_t i = 0; i < bins.size(); ++i)
        bins[i] = {qint16(-100 - int(i % 7)), qint16(100 + int(i % 5))};
    // Index 61230 / 5 = 12246 holds the only loud bin.
    bins[size_t(spikeMs / WaveformPeaks::kBinMs)] = {-20000, 30000};
    const WaveformPeaks peaks(bins);
    // Requires more than ten stored levels. The memory bound means all of them together take at
    // most about twice the raw bins plus 4096 bytes.
    QVERIFY(peaks.levelCount() > 10);
    QVERIFY(peaks.memoryBytes() < qsizetype(bins.size() * sizeof(PeakBin) * 2 + 4096));

    std::vector<PeakColumn> columns(400);
    peaks.columns(startMs, msPerColumn, columns);
    // The first and last columns the spike bin covers. For the 7.3 ms row: floor(1229.6 / 7.3) =
    // 168 and floor(1234.599 / 7.3) = 169.
    const qsizetype first = qsizetype(std::floor((spikeMs - startMs) / msPerColumn));
    const qsizetype last = qsizetype(std::floor((spikeMs + WaveformPeaks::kBinMs - 0.001 - startMs) / msPerColumn));
    QList<qsizetype> loud;
    for (qsizetype c = 0; c < qsizetype(columns.size()); ++c) {
        // The spike's high of 30000 is about 0.92 of full scale and the noise about 0.003, so 0.5
        // and 0.01 separate them cleanly.
        if (columns[size_t(c)].high > 0.5f)
            loud.append(c);
        else
            QVERIFY2(columns[size_t(c)].high < 0.01f && columns[size_t(c)].low > -0.01f,
                     qPrintable(QString::number(c)));
    }
    QVERIFY(!loud.isEmpty());
    // A coarse stored stretch may reach into the column before; never further.
    QVERIFY2(loud.first() >= first - 1 && loud.last() <= last,
             qPrintable(QStringLiteral("loud %1..%2, expected %3..%4").arg(loud.first()).arg(loud.last()).arg(first).arg(last)));
    // Zoomed in, a 5-ms stretch spans several 1-ms columns.
    if (msPerColumn < WaveformPeaks::kBinMs)
        QCOMPARE(loud.size(), qsizetype(WaveformPeaks::kBinMs / msPerColumn));
    // The spike's low of -20000 is about 0.61 of full scale, so each loud column must carry the
    // low side too.
    QCOMPARE(std::count_if(columns.begin(), columns.end(), [](const PeakColumn& c) { return c.low < -0.6f; }),
             std::ptrdiff_t(loud.size()));
}

void TimelineWaveformTest::bytesRoundTripAndRejectDamage()
{
    // Includes both extremes of qint16 and an all-zero bin.
    std::vector<PeakBin> bins{{-1, 1}, {-32768, 32767}, {0, 0}, {-5, 300}, {-7, 7}};
    const WaveformPeaks peaks(bins);
    const QByteArray bytes = peaks.toBytes();
    const auto back = WaveformPeaks::fromBytes(bytes);
    QVERIFY(back);
    QVERIFY(std::equal(back->bins().begin(), back->bins().end(), bins.begin(), bins.end()));
    // A cut by one byte or down to 10 bytes must be refused rather than read short.
    QVERIFY(!WaveformPeaks::fromBytes(bytes.chopped(1)));
    QVERIFY(!WaveformPeaks::fromBytes(bytes.left(10)));
    QByteArray otherMagic = bytes;
    // Changing the first byte must make the data unreadable.
    otherMagic[0] = 'X';
    QVERIFY(!WaveformPeaks::fromBytes(otherMagic));
    // Empty peaks must round-trip to empty peaks, not to a failure.
    QVERIFY(WaveformPeaks::fromBytes(WaveformPeaks().toBytes()).value().isEmpty());
}

// Runs under a QCoreApplication, since no widget is needed.
QTEST_GUILESS_MAIN(TimelineWaveformTest)
#include "tst_timeline_waveform.moc"
