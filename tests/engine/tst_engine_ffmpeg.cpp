// Export engine on real ffmpeg and ffprobe, with tiny clips made by lavfi:
// the burn job's output, and every way it can fail without leaving anything.

#include "support/ChildProcesses.h"
#include "support/CueBuilders.h"
#include "document/core/MyanmarText.h"
#include "engine/EngineTestSupport.h"
#include "engine/core/AppFFmpeg.h"
#include "engine/core/BurnArguments.h"
#include "engine/core/BurnFonts.h"
#include "engine/core/BurnJob.h"
#include "engine/core/PngPicture.h"
#include "engine/core/FfmpegProcessRunner.h"
#include "engine/core/MovieHeader.h"
#include "platform/core/Services.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <QCoro/QCoroTask>

#include <chrono>
#include <csignal>
#include <sys/mount.h>
#include <sys/stat.h>

using namespace enginetest;
using namespace std::chrono;

using tessaly_test::cue;

using tessaly_test::childProcesses;

namespace {

// Waits on ffprobe's JSON for the file and answers true as soon as any entry in its streams array
// has codec_type audio; a missing or empty streams array gives false.
bool hasAudioStream(const QString& path)
{
    const QJsonObject info = QCoro::waitFor(Services::ffmpeg().probeMedia(path));
    for (const QJsonValue& s : info.value("streams").toArray()) {
        if (s.toObject().value("codec_type").toString() == "audio")
            return true;
    }
    return false;
}

// A single frame of a filter over a flat background.
QImage renderFilter(const QString& filter, const QString& out)
{
    // Renders a black 480x120 source through the given filter and keeps only its first frame; on a
    // non-zero exit the last 1500 characters of the log are printed and a null image is returned,
    // so callers must check isNull before comparing.
    const auto run = QCoro::waitFor(Services::ffmpeg().executeAsync(
        {"-y", "-f", "lavfi", "-i", "color=c=black:size=480x120:rate=25:duration=0.2", "-vf", filter, "-frames:v",
         "1", out},
        {}, {}, {}));
    if (run.returnCode != 0) {
        qWarning().noquote() << run.allLogs.right(1500);
        return {};
    }
    // Both images of a comparison pass through the same conversion, so pixel differences come from
    // drawing and not from format.
    return QImage(out).convertToFormat(QImage::Format_RGB32);
}

// Runs a job while the test keeps the event loop turning.
struct RunningJob {
    // Stays empty until the job's run coroutine has returned; finish() polls it.
    std::optional<BurnResult> result;
    // Appended together with statuses on each progressChanged, so the two lists always have equal
    // length and matching positions.
    QList<double> fractions;
    QStringList statuses;
    // Holds the coroutine started in the constructor.
    QCoro::Task<void> task;

    explicit RunningJob(BurnJob& job)
    {
        // The connection is made before run starts so that even the first progress report is
        // captured; using the job as context drops it when the job is destroyed.
        QObject::connect(&job, &BurnJob::progressChanged, &job, [this](double f, const QString& s) {
            fractions.append(f);
            statuses.append(s);
        });
        task = run(job);
    }
    QCoro::Task<void> run(BurnJob& job) { result = co_await job.run(); }
    // Polls every 5 ms with qWait, which also processes events so the job's coroutine and its
    // child process can advance; on timeout it returns false with result still empty.
    bool finish(int ms = 120000)
    {
        QElapsedTimer t;
        t.start();
        while (!result && t.elapsed() < ms)
            QTest::qWait(5);
        return result.has_value();
    }
};

QStringList leftovers(const QString& dir)
{
    // Hidden and system entries are listed too, so a half-written dot-file, FIFO or socket counts
    // as a leftover.
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

} // namespace

// QtTest runs the slots in declaration order: initTestCase builds the three source clips once, and
// cleanup runs after every test function and every data row.
class TestEngineFfmpeg : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_withAudio;   // 320x180, 3 s, flat colour, with a tone
    QString m_silent;      // 160x90, 1 s, no audio
    QString m_long;        // 640x360, 20 s, test pattern
    QTemporaryDir m_tmp;   // TMPDIR of every job
    QTemporaryDir m_out;   // the output folder

    // Sources and scratch files live here, outside the two folders that cleanup checks.
    QString path(const QString& name) const { return m_dir.filePath(name); }

    // Only the input and output are set; every other field keeps its BurnPlan default, so tests
    // that need another mode or timeout set it themselves.
    BurnPlan plan(const QString& video, const QString& output) const
    {
        BurnPlan s;
        s.videoPath = video;
        s.outputPath = output;
        return s;
    }
    // A flat image written into the job's own folder, as the renderer does.
    static AppSubtitleOverlay image(BurnJob& job, const QString& name, QColor color, QRect at, double from, double to)
    {
        const QString file = job.workFolder() + "/" + name;
        writePng(file, at.size(), color);
        // The overlay takes its position from the rectangle's top-left and its size from the
        // written file; e.g. {100, 130, 60, 30} gives a 60x30 picture placed at (100, 130). The
        // last field stays empty because the picture is on disk.
        return {name, from, to, double(at.x()), double(at.y()), file, {}};
    }

private slots:
    void initTestCase()
    {
        // Services must be registered before any probe or job below calls Services::ffmpeg().
        registerCoreServices();
        registerFfmpegRunner();
        QVERIFY(m_dir.isValid() && m_tmp.isValid() && m_out.isValid());
        // Set before any job exists, so each job's work folder is created under m_tmp, which
        // cleanup requires to be empty after every test.
        qputenv("TMPDIR", m_tmp.path().toUtf8());
        m_withAudio = path("src_audio.mp4");
        m_long = path("src_long.mp4");
        m_silent = path("src_silent.mp4");
        QVERIFY(makeVideo(m_silent, 160, 90, 1, false));
        QVERIFY(makeVideo(m_withAudio, 320, 180, 3, true));
        QVERIFY(makeVideo(m_long, 640, 360, 20, false, "testsrc=n=0"));
    }

    void cleanup()
    {
        // Fails the test that just ran if its job left anything in the temporary folder, even
        // though the output folder is only emptied.
        QCOMPARE(leftovers(m_tmp.path()), QStringList());
        // The output folder is emptied silently so the next test's leftovers check starts from
        // nothing.
        for (const QString& name : leftovers(m_out.path()))
            QFile::remove(m_out.filePath(name));
    }

    void runnerReportsProgressLogsAndCodes()
    {
        QList<double> times;
        QStringList lines;
        int completions = 0;
        FfmpegSessionResult completed;
        // Two seconds at 25 fps; the three callbacks receive log lines, statistics and the single
        // completion respectively.
        const auto result = QCoro::waitFor(Services::ffmpeg().executeAsync(
            {"-y", "-f", "lavfi", "-i", "testsrc=size=160x90:rate=25:duration=2", "-c:v", "libx264", "-preset",
             "ultrafast", path("runner.mp4")},
            [&](const QString& line) { lines.append(line); },
            [&](const FfmpegStatistics& s) { times.append(s.timeMs); },
            [&](const FfmpegSessionResult& r) { ++completions; completed = r; }));
        QCOMPARE(result.returnCode, 0);
        QCOMPARE(completions, 1);
        QCOMPARE(completed.returnCode, 0);
        QVERIFY(!times.isEmpty());
        // Statistics must arrive in time order, and the last one must sit near the clip's 2000 ms
        // end, within 1800 to 2200.
        QVERIFY(std::is_sorted(times.begin(), times.end()));
        QVERIFY2(times.last() > 1800 && times.last() < 2200, qPrintable(QString::number(times.last())));
        QVERIFY(lines.join('\n').contains("Output #0"));
        // allLogs must equal the joined callback lines, so the line callback sees every log line,
        // in order.
        QCOMPARE(result.allLogs, lines.join('\n'));

        // A missing input must come back as a non-zero code with the system's error text in the
        // log, not as an exception; empty callbacks are accepted.
        const auto failed = QCoro::waitFor(
            Services::ffmpeg().executeAsync({"-i", path("nothing-here.mp4"), path("x.mp4")}, {}, {}, {}));
        QVERIFY(failed.returnCode != 0);
        QVERIFY(failed.allLogs.contains("No such file or directory"));
    }

    void probing()
    {
        const auto size = QCoro::waitFor(AppFFmpeg::getVideoSize(m_withAudio));
        QCOMPARE(size, std::optional<QSizeF>(QSizeF(320, 180)));
        const auto duration = QCoro::waitFor(AppFFmpeg::getDurationSeconds(m_withAudio));
        QVERIFY(duration && std::abs(*duration - 3.0) < 0.1);

        // Display-matrix rotation written by the muxer.
        const QString rotated = path("rotated.mp4");
        // Passes when the tool printed nothing or the rotated file was written anyway.
        QVERIFY(!runTool("ffmpeg", {"-loglevel", "error", "-y", "-i", m_silent, "-c", "copy", "-metadata:s:v:0",
                                    "rotate=90", rotated}).size() || QFile::exists(rotated));
        // A 90-degree turn swaps width and height: the 160x90 clip reports 90x160.
        QCOMPARE(QCoro::waitFor(AppFFmpeg::getVideoSize(rotated)), std::optional<QSizeF>(QSizeF(90, 160)));

        const QString audioOnly = path("tone.m4a");
        runTool("ffmpeg", {"-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=duration=1", "-c:a", "aac", audioOnly});
        QVERIFY(QFile::exists(audioOnly));
        // A file with no video stream, or no file at all, yields an empty optional rather than a
        // zero size.
        QVERIFY(!QCoro::waitFor(AppFFmpeg::getVideoSize(audioOnly)));
        QVERIFY(!QCoro::waitFor(AppFFmpeg::getVideoSize(path("missing.mp4"))));
        QVERIFY(!QCoro::waitFor(AppFFmpeg::getDurationSeconds(path("missing.mp4"))));
    }

    // The burn reads the length of what it wrote from the movie header; it
    // must agree with ffprobe, and anything it cannot read is left to ffprobe.
    void movieHeaderLength_data()
    {
        QTest::addColumn<QStringList>("remux");  // from the 3-s clip with sound
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("readable");
        // Faststart moves the movie header before the media data; without it the header follows
        // the data, so the reader must find it in either place.
        QTest::newRow("mp4, header first") << QStringList{"-c", "copy", "-movflags", "+faststart"} << "a.mp4" << true;
        QTest::newRow("mp4, header last") << QStringList{"-c", "copy"} << "b.mp4" << true;
        QTest::newRow("QuickTime") << QStringList{"-c", "copy"} << "c.mov" << true;
        // Cut to one second, the header's length must follow the cut, close to 1 s, not the
        // source's 3 s.
        QTest::newRow("first second only") << QStringList{"-t", "1", "-c", "copy"} << "d.mp4" << true;
        // Matroska has no movie header, so the reader gives nothing while ffprobe still reports a
        // length.
        QTest::newRow("Matroska") << QStringList{"-c", "copy"} << "e.mkv" << false;
    }

    void movieHeaderLength()
    {
        QFETCH(QStringList, remux);
        QFETCH(QString, name);
        QFETCH(bool, readable);
        const QString file = path(name);
        runTool("ffmpeg", QStringList{"-loglevel", "error", "-y", "-i", m_withAudio} + remux + QStringList{file});
        // The probe must succeed in every row, so an unreadable header is never the only source of
        // a length.
        const std::optional<double> probed = QCoro::waitFor(AppFFmpeg::getDurationSeconds(file));
        QVERIFY(probed);
        const std::optional<double> read = MovieHeader::durationSeconds(file);
        QCOMPARE(bool(read), readable);
        if (read)
            QVERIFY2(std::abs(*read - *probed) < 0.1, qPrintable(QStringLiteral("%1 vs %2").arg(*read).arg(*probed)));
    }

    // The picture size read from the header is the one ffprobe reports,
    // turned the same way; what the header cannot tell is left to ffprobe.
    void movieHeaderPictureSize_data()
    {
        QTest::addColumn<QStringList>("remux");  // from the 3-s 320x180 clip with sound
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("readable");
        QTest::newRow("mp4") << QStringList{"-c", "copy", "-movflags", "+faststart"} << "s1.mp4" << true;
        QTest::newRow("QuickTime") << QStringList{"-c", "copy"} << "s2.mov" << true;
        QTest::newRow("turned 90") << QStringList{"-c", "copy", "-metadata:s:v:0", "rotate=90"} << "s3.mp4" << true;
        QTest::newRow("turned 270") << QStringList{"-c", "copy", "-metadata:s:v:0", "rotate=270"} << "s4.mp4" << true;
        QTest::newRow("turned 180") << QStringList{"-c", "copy", "-metadata:s:v:0", "rotate=180"} << "s5.mp4" << true;
        // Stored 242 wide with non-square pixels; whatever size the probe derives, the header's
        // size must equal it.
        QTest::newRow("wide pixels") << QStringList{"-vf", "scale=242:180,setsar=4/3", "-c:v", "libx264", "-preset",
                                                    "ultrafast", "-c:a", "copy"}
                                     << "s6.mp4" << true;
        // The video is no longer the first track, so the reader must look past the sound track to
        // find it.
        QTest::newRow("sound first") << QStringList{"-map", "0:a", "-map", "0:v", "-c", "copy"} << "s7.mp4" << true;
        QTest::newRow("sound only") << QStringList{"-vn", "-c", "copy"} << "s8.m4a" << false;
        QTest::newRow("Matroska") << QStringList{"-c", "copy"} << "s9.mkv" << false;
    }

    void movieHeaderPictureSize()
    {
        QFETCH(QStringList, remux);
        QFETCH(QString, name);
        QFETCH(bool, readable);
        const QString file = path(name);
        runTool("ffmpeg", QStringList{"-loglevel", "error", "-y", "-i", m_withAudio} + remux + QStringList{file});
        // A separate ffprobe run parsed by videoSizeFromProbe gives the reference, independent of
        // getVideoSize.
        const QJsonObject probe = QJsonDocument::fromJson(
            runTool("ffprobe", {"-v", "error", "-of", "json", "-show_streams", file})).object();
        const std::optional<QSizeF> probed = AppFFmpeg::videoSizeFromProbe(probe);
        const std::optional<QSize> read = MovieHeader::videoSize(file);
        QCOMPARE(bool(read), readable);
        if (read)
            QCOMPARE(std::optional<QSizeF>(QSizeF(*read)), probed);
        // Either way the size the burn uses is the probe's.
        QCOMPARE(QCoro::waitFor(AppFFmpeg::getVideoSize(file)), probed);
    }

    void movieHeaderCutOff()
    {
        // Cut inside the movie header, or before it: no length, not a guess.
        const QString whole = path("whole.mp4");
        runTool("ffmpeg", {"-loglevel", "error", "-y", "-i", m_withAudio, "-c", "copy", whole});
        QFile in(whole);
        QVERIFY(in.open(QIODevice::ReadOnly));
        const QByteArray bytes = in.readAll();
        // The first occurrence of the box type; the four bytes before it hold the box's size
        // field.
        const qsizetype moov = bytes.indexOf("moov");
        QVERIFY(moov > 0);
        // Three cuts: inside the first box header, just before the moov box's size field, and 20
        // bytes into moov. With moov at 1000, files of 4, 996 and 1020 bytes are written; each
        // must yield neither length nor size.
        for (const qsizetype keep : {qsizetype(4), moov - 4, moov + 20}) {
            QFile out(path("cut.mp4"));
            QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(bytes.left(keep));
            out.close();
            QVERIFY2(!MovieHeader::durationSeconds(out.fileName()), qPrintable(QString::number(keep)));
            QVERIFY2(!MovieHeader::videoSize(out.fileName()), qPrintable(QString::number(keep)));
        }
        // A missing file gives no length instead of an error.
        QVERIFY(!MovieHeader::durationSeconds(path("missing.mp4")));
    }

    // Texts full of filter syntax reach drawtext literally: the same pixels
    // as the text read from a file with expansion off.
    void drawTextTextsReachFilterLiterally_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("apostrophe") << "it's";
        QTest::newRow("percent colon") << "50%: done";
        QTest::newRow("graph syntax") << "a:b,c[d];e";
        QTest::newRow("backslashes") << "back\\slash \\n \\\\";
        QTest::newRow("expansion") << "%{pts} %{localtime}";
        // Tries to close the quoted text and append a fontsize option; a larger drawing would
        // change the pixels and fail the exact comparison.
        QTest::newRow("option injection") << "x':fontsize=90:text='y";
        // Tries to end the filter and start a red drawbox plus a second drawtext; any of it taking
        // effect would show in the pixels.
        QTest::newRow("graph injection") << "';drawbox=c=red:t=fill,drawtext=text='x";
        QTest::newRow("line break") << "line one\nline two";
        QTest::newRow("lone quote") << "'";
    }
    void drawTextTextsReachFilterLiterally()
    {
        QFETCH(QString, text);
        const QString font = BurnFonts().fontForText("x");
        const QString filter = BurnArguments::watermarkFilter(text, font, 0.5, 0.5, 3.0);
        // Ties the filter to one exact escaping of the normalised text, so the pixel check below
        // tests that escaping and nothing else.
        const QString escaped = ":text=" + AppFFmpeg::drawTextEscape(exportNormalizeMyanmarUnicodeText(text));
        QVERIFY(filter.contains(escaped));
        const QString file = path("reference.txt");
        QString plain = text;
        // The reference file gets a space where the text had a line break, so the burn must draw a
        // break as a space, not as a second line.
        plain.replace('\n', ' ');
        QVERIFY(writeText(file, plain.toUtf8()));
        QString reference = filter;
        // Only the text option is swapped for a file read with expansion off; font, position and
        // every other option stay identical, so any pixel difference comes from the text itself.
        reference.replace(escaped, ":textfile=" + AppFFmpeg::filterPathEscape(file) + ":expansion=none");

        const QImage drawn = renderFilter(filter, path("drawn.png"));
        const QImage expected = renderFilter(reference, path("reference.png"));
        QVERIFY(!drawn.isNull() && !expected.isNull());
        // The mean difference must be exactly zero, not merely small.
        QCOMPARE(meanDiff(drawn, expected), 0.0);
        // Two blank renders would also be equal, so the drawn frame must differ from an untouched
        // one in more than two pixels.
        QVERIFY(changedPixels(drawn, renderFilter("null", path("blank.png"))) > 2);
    }


    // The default burn: every cue image through one track, overlapping cues
    // together, with the logo and the text watermark, the audio kept.
    void cueImagesWatermarkAndLogo()
    {
        BurnJob job(plan(m_withAudio, m_out.filePath("burn.mp4")));
        // Only the owner may read, write or enter the work folder; group and others get nothing.
        QVERIFY(QFileInfo(job.workFolder()).permissions() == (QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                              | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser));
        // Red shows 0.2 to 1.4 s and green 1.0 to 2.0 s, so they overlap from 1.0 to 1.4; blue
        // reuses red's box from 2.3 to 2.6, leaving a gap from 2.0 to 2.3.
        job.plan().cueImages = {image(job, "a.png", Qt::red, {100, 130, 60, 30}, 0.2, 1.4),
                                image(job, "b.png", Qt::green, {200, 130, 40, 30}, 1.0, 2.0),
                                image(job, "c.png", Qt::blue, {100, 130, 60, 30}, 2.3, 2.6)};
        const QString logo = path("logo.png");
        QVERIFY(writePng(logo, {32, 32}, Qt::white));
        job.plan().decorations.watermarkText = "Tessaly";
        job.plan().decorations.logoPath = logo;
        job.plan().decorations.logoWidth = 32;
        RunningJob run(job);
        QVERIFY(run.finish());
        QVERIFY2(run.result->saved(), qPrintable(run.result->message()));
        // The message names the file and then its folder.
        QCOMPARE(run.result->message(), "Saved burn.mp4 to " + m_out.path());
        QCOMPARE(leftovers(m_out.path()), QStringList{"burn.mp4"});
        // Progress starts at exactly 0.02, ends at 1.0 and never goes back.
        QCOMPARE(run.fractions.first(), 0.02);
        QCOMPARE(run.fractions.last(), 1.0);
        QVERIFY(std::is_sorted(run.fractions.begin(), run.fractions.end()));
        QVERIFY(run.statuses.contains("Burning subtitles into video..."));
        // No status text may contain a percent sign.
        QVERIFY(std::none_of(run.statuses.begin(), run.statuses.end(), [](const QString& s) { return s.contains('%'); }));
        QVERIFY(hasAudioStream(m_out.filePath("burn.mp4")));

        // A tolerance of 40 per channel absorbs colour loss from video encoding.
        auto near = [](const QImage& img, QPoint p, QColor c) {
            const QColor got = img.pixelColor(p);
            return std::abs(got.red() - c.red()) < 40 && std::abs(got.green() - c.green()) < 40
                && std::abs(got.blue() - c.blue()) < 40;
        };
        // The flat colour the source clip is expected to have, used wherever no overlay should
        // show.
        const QColor background(0x33, 0x66, 0x99);
        const QImage first = frameAt(m_out.filePath("burn.mp4"), 0.5);
        const QImage both = frameAt(m_out.filePath("burn.mp4"), 1.2);
        const QImage gap = frameAt(m_out.filePath("burn.mp4"), 2.1);
        const QImage last = frameAt(m_out.filePath("burn.mp4"), 2.45);
        // (130, 145) lies inside the red and blue box and (220, 145) inside the green one; frames
        // at 0.5, 1.2, 2.1 and 2.45 s hit red alone, both, neither and blue.
        QVERIFY(near(first, {130, 145}, Qt::red) && near(first, {220, 145}, background));
        QVERIFY(near(both, {130, 145}, Qt::red) && near(both, {220, 145}, Qt::green));
        QVERIFY(near(gap, {130, 145}, background) && near(gap, {220, 145}, background));
        QVERIFY(near(last, {130, 145}, Qt::blue));
        // The box edges land on their pixels.
        QVERIFY(near(first, {101, 131}, Qt::red) && near(first, {98, 128}, background));
        QVERIFY(near(first, {158, 158}, Qt::red) && near(first, {162, 162}, background));
        // The centre fraction on the 320x180 frame gives (275.2, 21.6), so pixel (275, 22) must be
        // white.
        QVERIFY(near(first, {275, 22}, Qt::white));  // logo centred at (0.86, 0.12)
        // The watermark area must differ from the same frame of the source by a mean above 5.
        QVERIFY(meanDiff(first, frameAt(m_withAudio, 0.5), QRect(120, 8, 80, 30)) > 5);  // watermark
    }

    // The ASS path: tags and line breaks in cue text are drawn, not obeyed.
    void assScriptDrawsHostileTextLiterally()
    {
        BurnPlan s = plan(m_withAudio, m_out.filePath("ass.mp4"));
        s.mode = SubtitleBurnMode::assScript;
        s.style.fontSize = 24;
        // The first cue carries ASS override tags and the second a carriage return followed by a
        // full Dialogue line; both must come out as visible text.
        s.cues = {cue("{\\alpha&HFF&\\bord0\\shad0}SEEN", 0.2, 1.0),
                  cue("x\rDialogue: 0,0:00:00.00,0:00:03.00,Default,,0,0,0,,INJECTED", 1.2, 1.6)};
        BurnJob job(s);
        RunningJob run(job);
        QVERIFY(run.finish());
        QVERIFY2(run.result->saved(), qPrintable(run.result->message()));
        const QString out = m_out.filePath("ass.mp4");
        // The bottom 60 rows of the 180-row frame, where the cues are expected to appear.
        const QRect area(0, 120, 320, 60);
        QVERIFY(changedPixels(frameAt(out, 0.6), frameAt(m_withAudio, 0.6), area) > 100);
        QVERIFY(changedPixels(frameAt(out, 1.4), frameAt(m_withAudio, 1.4), area) > 100);
        // At 2.5 s no cue is active, but the smuggled Dialogue line would run from 0 to 3 s; the
        // whole frame must match the source.
        QCOMPARE(changedPixels(frameAt(out, 2.5), frameAt(m_withAudio, 2.5)), 0);
    }

    void noUsableTimingsFails_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("cue images") << int(SubtitleBurnMode::cueImages);
        QTest::newRow("ASS") << int(SubtitleBurnMode::assScript);
    }
    void noUsableTimingsFails()
    {
        QFETCH(int, mode);
        BurnPlan s = plan(m_withAudio, m_out.filePath("none.mp4"));
        s.mode = SubtitleBurnMode(mode);
        // One cue lasts no time and one ends before it starts, so neither timing can be used.
        s.cues = {cue("zero", 0, 0), cue("backwards", 2, 1)};
        BurnJob job(s);
        // Both cues and pictures are given so that each mode has input; the pictures also cover
        // zero length and a start past the 3-second clip.
        job.plan().cueImages = {image(job, "z.png", Qt::red, {0, 0, 8, 8}, 0, 0),
                                image(job, "late.png", Qt::red, {0, 0, 8, 8}, 5, 6)};  // after the video's end
        RunningJob run(job);
        QVERIFY(run.finish());
        // Both modes must fail with the same message and write no output file.
        QCOMPARE(run.result->message(), "Merge failed: no subtitle has a usable start and end time");
        QVERIFY(leftovers(m_out.path()).isEmpty());
    }

    void fullDiskFails()
    {
        QTemporaryDir mountPoint;
        // Mounting needs privileges; without them the test is skipped instead of failing.
        if (::mount("tessaly-test", mountPoint.path().toLocal8Bit().constData(), "tmpfs", 0, "size=64k") != 0)
            QSKIP("no tmpfs can be mounted here");
        // A 64 KiB filesystem cannot hold the re-encoded 20-second 640x360 clip.
        BurnJob job(plan(m_long, mountPoint.filePath("full.mp4")));
        job.plan().cueImages = {image(job, "a.png", Qt::red, {10, 10, 60, 30}, 0.2, 1.4)};
        RunningJob run(job);
        const bool finished = run.finish();
        // The listing is taken before unmounting, because afterwards it would show the empty mount
        // point instead.
        const QStringList left = leftovers(mountPoint.path());
        ::umount(mountPoint.path().toLocal8Bit().constData());
        // Checks come after the unmount so that a failed check, which returns early, does not
        // leave the filesystem mounted.
        QVERIFY(finished);
        QCOMPARE(run.result->message(), "Merge failed: the disk is full");
        QCOMPARE(left, QStringList());
    }

    void killedFfmpegFails()
    {
        BurnJob job(plan(m_long, m_out.filePath("killed.mp4")));
        job.plan().cueImages = {image(job, "a.png", Qt::red, {10, 10, 60, 30}, 0.2, 1.4)};
        RunningJob run(job);
        QList<qint64> ffmpeg;
        // Waits up to 20 s for a child ffmpeg to appear, or for the job to end first; the long
        // clip keeps ffmpeg busy long enough to be caught.
        QTRY_VERIFY_WITH_TIMEOUT(!(ffmpeg = childProcesses("ffmpeg")).isEmpty() || run.result, 20000);
        QVERIFY(!ffmpeg.isEmpty());
        ::kill(pid_t(ffmpeg.first()), SIGKILL);
        QVERIFY(run.finish());
        // A process killed by a signal gets its own message, distinct from a failure exit.
        QCOMPARE(run.result->message(), "Merge failed: FFmpeg was stopped before it finished");
        QVERIFY(leftovers(m_out.path()).isEmpty());
    }

    // A picture whose header reads but whose pixels do not stops ffmpeg
    // with the reason, rather than burning a video without that cue.
    void unreadablePictureFails()
    {
        BurnJob job(plan(m_long, m_out.filePath("unreadable.mp4")));
        QImage red(60, 30, QImage::Format_ARGB32_Premultiplied);
        red.fill(Qt::red);
        QByteArray png = PngPicture::encodePng(red);
        // Overwrites 16 bytes starting two bytes into the IDAT payload, leaving the signature and
        // IHDR intact so the header still parses.
        png.replace(png.indexOf("IDAT") + 6, 16, QByteArray(16, '\xff'));
        // This overlay carries the picture as bytes with no file path, unlike the ones made by
        // image().
        job.plan().cueImages = {{"a", 0.2, 1.4, 10, 10, {}, png}};
        RunningJob run(job);
        QVERIFY(run.finish());
        QCOMPARE(run.result->message(), "Merge failed: a subtitle picture could not be read back");
        // No ffmpeg may be left running after the failure.
        QVERIFY(childProcesses("ffmpeg").isEmpty());
        QVERIFY(leftovers(m_out.path()).isEmpty());
    }

    void cancelEndsFfmpegAtOnce()
    {
        BurnJob job(plan(m_long, m_out.filePath("cancelled.mp4")));
        job.plan().cueImages = {image(job, "a.png", Qt::red, {10, 10, 60, 30}, 0.2, 1.4)};
        RunningJob run(job);
        QList<qint64> ffmpeg;
        QTRY_VERIFY_WITH_TIMEOUT(!(ffmpeg = childProcesses("ffmpeg")).isEmpty() || run.result, 20000);
        QVERIFY(!ffmpeg.isEmpty());
        QElapsedTimer clock;
        clock.start();
        // Timing starts just before cancel; the job must report cancellation within a second.
        job.cancel();
        QVERIFY(run.finish(5000));
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(run.result->outcome, BurnResult::Outcome::cancelled);
        QCOMPARE(run.result->message(), "Merge cancelled.");
        // The /proc entry must be gone, so the killed process has also been reaped, not left as a
        // zombie.
        QVERIFY(!QFileInfo::exists(QStringLiteral("/proc/%1").arg(ffmpeg.first())));
        QVERIFY(childProcesses("ffmpeg").isEmpty());
        QVERIFY(leftovers(m_out.path()).isEmpty());
    }

    void fifoAsVideoIsStopped()
    {
        const QString fifo = path("video.fifo");
        // Reading a FIFO with no writer blocks, so whichever tool opens it makes no progress.
        QCOMPARE(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
        BurnPlan s = plan(fifo, m_out.filePath("fifo.mp4"));
        // With an 800 ms limit the message reports 0.8 s.
        s.noProgressTimeout = 800ms;
        BurnJob job(s);
        job.plan().cueImages = {image(job, "a.png", Qt::red, {10, 10, 60, 30}, 0.2, 1.4)};
        RunningJob run(job);
        QVERIFY(run.finish(10000));
        QVERIFY2(run.result->message().startsWith("Merge failed: FFmpeg made no progress for 0.8 s and was stopped"),
                 qPrintable(run.result->message()));
        // Neither ffprobe nor ffmpeg may survive the stop.
        QVERIFY(childProcesses("ffprobe").isEmpty() && childProcesses("ffmpeg").isEmpty());
        QVERIFY(leftovers(m_out.path()).isEmpty());
    }

    // Links planted under every name an export ever used in the shared
    // temporary folder are left alone: the job writes only into its own folder.
    void plantedSymlinksAreNeverFollowed()
    {
        const QString victim = path("victim.txt");
        QVERIFY(writeText(victim, "precious"));
        // Each name is linked to the victim file in both the shared temporary folder and the
        // output folder.
        const QStringList names = {"overlay_s_0.png", "overlay_watermark.png", "Tessaly_MERGE_TEMP.srt", "blank.png",
                                   "span_000001.png", "cues.apng", "logo.png", "subtitles.ass", "output.mp4"};
        for (const QString& name : names) {
            QVERIFY(QFile::link(victim, m_tmp.filePath(name)));
            QVERIFY(QFile::link(victim, m_out.filePath(name)));
        }
        BurnJob job(plan(m_withAudio, m_out.filePath("safe.mp4")));
        // The job works in a fresh subfolder named with this prefix, never directly in the shared
        // folder.
        QVERIFY(job.workFolder().startsWith(m_tmp.path() + "/tessaly-burn-"));
        QVERIFY(QFileInfo(job.workFolder()).isDir() && !QFileInfo(job.workFolder()).isSymLink());
        // The picture uses a planted name, but image() writes it inside the job's own folder.
        job.plan().cueImages = {image(job, "overlay_s_0.png", Qt::red, {10, 10, 60, 30}, 0.2, 1.4)};
        RunningJob run(job);
        QVERIFY(run.finish());
        QVERIFY2(run.result->saved(), qPrintable(run.result->message()));
        QFile f(victim);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The victim's content must survive the whole burn.
        QCOMPARE(f.readAll(), QByteArray("precious"));
        for (const QString& name : names) {
            // Each planted link must still point at the victim; they are removed here so cleanup's
            // empty check on the temporary folder passes, while the output folder's links go with
            // cleanup.
            QCOMPARE(QFileInfo(m_tmp.filePath(name)).symLinkTarget(), victim);
            QVERIFY(QFile::remove(m_tmp.filePath(name)));
        }
    }

};

QTEST_GUILESS_MAIN(TestEngineFfmpeg)
#include "tst_engine_ffmpeg.moc"
