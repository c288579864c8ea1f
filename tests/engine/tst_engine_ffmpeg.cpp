// Export engine on real ffmpeg and ffprobe, with tiny clips made by lavfi.

#include "engine/EngineTestSupport.h"
#include "engine/core/AppFFmpeg.h"
#include "engine/core/FfmpegProcessRunner.h"
#include "platform/core/Services.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

#include <QCoro/QCoroTask>

using namespace enginetest;

namespace {
struct ProgressLog {
    QList<QPair<double, QString>> steps;
    MergeProgressCallback sink()
    {
        return [this](double f, const QString& s) { steps.append({f, s}); };
    }
    bool inRange() const
    {
        for (const auto& [f, s] : steps) {
            if (f < 0 || f > 1)
                return false;
        }
        return true;
    }
};

QStringList workDirsIn(const QString& dir)
{
    return QDir(dir).entryList({"velmar_ffmpeg_*"}, QDir::Dirs | QDir::NoDotAndDotDot);
}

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
    const auto run = QCoro::waitFor(Services::ffmpeg().executeAsync(
        {"-y", "-f", "lavfi", "-i", "color=c=black:size=480x120:rate=25:duration=0.2", "-vf", filter, "-frames:v",
         "1", out},
        {}, {}, {}));
    if (run.returnCode != 0) {
        qWarning().noquote() << run.allLogs.right(1500);
        return {};
    }
    return QImage(out).convertToFormat(QImage::Format_RGB32);
}
} // namespace

class TestEngineFfmpeg : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_withAudio;   // 320x180, 3 s, flat colour, with a tone
    QString m_silent;      // 160x90, 1 s, no audio

    QString path(const QString& name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase()
    {
        registerCoreServices();
        registerFfmpegRunner();
        QVERIFY(m_dir.isValid());
        m_withAudio = path("src_audio.mp4");
        m_silent = path("src_silent.mp4");
        QVERIFY(makeVideo(m_withAudio, 320, 180, 3, true));
        QVERIFY(makeVideo(m_silent, 160, 90, 1, false));
    }

    void cleanup() { qunsetenv("TMPDIR"); }

    void runnerReportsProgressLogsAndCodes()
    {
        QList<double> times;
        QStringList lines;
        int completions = 0;
        FfmpegSessionResult completed;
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
        QVERIFY(std::is_sorted(times.begin(), times.end()));
        QVERIFY2(times.last() > 1800 && times.last() < 2200, qPrintable(QString::number(times.last())));
        QVERIFY(lines.join('\n').contains("Output #0"));
        QCOMPARE(result.allLogs, lines.join('\n'));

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
        QVERIFY(!runTool("ffmpeg", {"-loglevel", "error", "-y", "-i", m_silent, "-c", "copy", "-metadata:s:v:0",
                                    "rotate=90", rotated}).size() || QFile::exists(rotated));
        QCOMPARE(QCoro::waitFor(AppFFmpeg::getVideoSize(rotated)), std::optional<QSizeF>(QSizeF(90, 160)));

        const QString audioOnly = path("tone.m4a");
        runTool("ffmpeg", {"-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=duration=1", "-c:a", "aac", audioOnly});
        QVERIFY(QFile::exists(audioOnly));
        QVERIFY(!QCoro::waitFor(AppFFmpeg::getVideoSize(audioOnly)));
        QVERIFY(!QCoro::waitFor(AppFFmpeg::getVideoSize(path("missing.mp4"))));
        QVERIFY(!QCoro::waitFor(AppFFmpeg::getDurationSeconds(path("missing.mp4"))));
    }

    void usableOutputThresholds()
    {
        const QString d849 = path("d84_9.mp4"), d85 = path("d85.mp4"), d06 = path("d0_6.mp4"), d04 = path("d0_4.mp4");
        QVERIFY(makeVideo(d849, 32, 32, 84.9, false, "testsrc=n=0", 10));
        QVERIFY(makeVideo(d85, 32, 32, 85, false, "testsrc=n=0", 10));
        QVERIFY(makeVideo(d06, 64, 64, 0.6, false, "testsrc=n=0", 10));
        QVERIFY(makeVideo(d04, 64, 64, 0.4, false, "testsrc=n=0", 10));
        QVERIFY(!QCoro::waitFor(AppFFmpeg::_hasUsableOutput(d849, 100.0)));
        QVERIFY(QCoro::waitFor(AppFFmpeg::_hasUsableOutput(d85, 100.0)));
        QVERIFY(QCoro::waitFor(AppFFmpeg::_hasUsableOutput(d06, 1.5)));
        QVERIFY(!QCoro::waitFor(AppFFmpeg::_hasUsableOutput(d04, 1.5)));
        QVERIFY(!QCoro::waitFor(AppFFmpeg::_hasUsableOutput(path("none.mp4"), std::nullopt)));
        // No expected duration: any file of 1024 bytes or more; a file that is no media counts too.
        QVERIFY(writeText(path("junk1023.bin"), QByteArray(1023, 'x')));
        QVERIFY(writeText(path("junk1024.bin"), QByteArray(1024, 'x')));
        QVERIFY(!QCoro::waitFor(AppFFmpeg::_hasUsableOutput(path("junk1023.bin"), std::nullopt)));
        QVERIFY(QCoro::waitFor(AppFFmpeg::_hasUsableOutput(path("junk1024.bin"), std::nullopt)));
        QVERIFY(QCoro::waitFor(AppFFmpeg::_hasUsableOutput(path("junk1024.bin"), 10.0)));
    }

    // The ASS path, with the work folder under a name full of filter syntax.
    void assPathLatinAndBurmese()
    {
        QTemporaryDir tmpParent;
        const QString tmp = tmpParent.filePath("tmp it's [a],b;c:d%");
        QVERIFY(QDir().mkpath(tmp));
        qputenv("TMPDIR", tmp.toUtf8());

        const QString srt = path("ass_cues.srt");
        QVERIFY(writeText(srt, "1\n00:00:00,500 --> 00:00:01,200\nHello, it's {50%}: done [ok]; \\N\n\n"
                               "2\n00:00:01,600 --> 00:00:02,300\nမြန်မာစာ ကြိုဆိုပါတယ်\n"));
        AppMergeRequest r;
        r.videoPath = m_withAudio;
        r.srtPath = srt;
        r.outputPath = path("ass_out.mp4");
        r.durationSeconds = 3.0;
        r.style.fontSize = 24;
        ProgressLog progress;
        r.onProgress = progress.sink();
        QStringList workDuringRun;
        r.onProgress = [&](double f, const QString& s) {
            progress.steps.append({f, s});
            if (workDuringRun.isEmpty())
                workDuringRun = workDirsIn(tmp);
        };
        const AppFFmpegResult result = QCoro::waitFor(AppFFmpeg::mergeVideo(r));
        QVERIFY2(result.success, qPrintable(result.detail));
        QCOMPARE(result.detail, r.outputPath);
        QCOMPARE(workDuringRun.size(), 1);
        QVERIFY(workDirsIn(tmp).isEmpty());
        QCOMPARE(progress.steps.first(), qMakePair(0.02, QString("Preparing merge...")));
        QCOMPARE(progress.steps.last(), qMakePair(1.0, QString("Merge complete.")));
        QVERIFY(progress.inRange());
        QVERIFY(std::any_of(progress.steps.begin(), progress.steps.end(),
                            [](const auto& s) { return s.second.startsWith("Merging... "); }));

        const auto duration = QCoro::waitFor(AppFFmpeg::getDurationSeconds(r.outputPath));
        QVERIFY(duration && std::abs(*duration - 3.0) < 0.15);
        QVERIFY(hasAudioStream(r.outputPath));

        const QRect subtitleArea(0, 132, 320, 30);  // around y = 0.82 of the frame
        for (double t : {0.8, 2.0}) {
            const double d = meanDiff(frameAt(r.outputPath, t), frameAt(m_withAudio, t), subtitleArea);
            QVERIFY2(d > 3, qPrintable(QStringLiteral("t=%1 diff=%2").arg(t).arg(d)));
        }
        for (double t : {0.2, 1.4, 2.7}) {
            const double d = meanDiff(frameAt(r.outputPath, t), frameAt(m_withAudio, t));
            QVERIFY2(d < 2, qPrintable(QStringLiteral("t=%1 diff=%2").arg(t).arg(d)));
        }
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
        QTest::newRow("option injection") << "x':fontsize=90:text='y";
        QTest::newRow("graph injection") << "';drawbox=c=red:t=fill,drawtext=text='x";
        QTest::newRow("line break") << "line one\nline two";
        QTest::newRow("lone quote") << "'";
    }
    void drawTextTextsReachFilterLiterally()
    {
        QFETCH(QString, text);
        const QString filter =
            AppFFmpeg::_subtitleDrawTextFilter(text, 0xFF000000u, 0xFFFFFF00u, 0, 5, 0.6, 100, 0.5, 0.5);
        const QString escaped = ":text=" + AppFFmpeg::_drawTextEscape(AppFFmpeg::_normalizeMyanmarUnicodeText(text));
        QVERIFY(filter.contains(escaped));
        const QString file = path("reference.txt");
        QString plain = text;
        plain.replace('\n', ' ');
        QVERIFY(writeText(file, plain.toUtf8()));
        QString reference = filter;
        reference.replace(escaped, ":textfile=" + AppFFmpeg::_filterPathEscape(file) + ":expansion=none");

        const QImage drawn = renderFilter(filter, path("drawn.png"));
        const QImage expected = renderFilter(reference, path("reference.png"));
        QVERIFY(!drawn.isNull() && !expected.isNull());
        QCOMPARE(meanDiff(drawn, expected), 0.0);
        QVERIFY(changedPixels(drawn, renderFilter("null", path("blank.png"))) > 15);

        const QString wm = AppFFmpeg::_watermarkFilter(text, 0.5, 0.5, 1.0);
        QVERIFY(!renderFilter(wm, path("wm.png")).isNull());
    }

    // The drawtext alternative as a whole list: hostile cues and watermark, logo, audio kept.
    void drawTextPathRuns()
    {
        const QString srt = path("hostile.srt");
        QVERIFY(writeText(srt, "1\n00:00:00,400 --> 00:00:01,000\nit's 100%: [done]; ok\\\n\n"
                               "2\n00:00:01,500 --> 00:00:02,000\n';drawbox=t=fill\n"));
        const QString logo = path("logo_dt.png");
        QVERIFY(writePng(logo, {24, 24}, Qt::white));
        AppOverlayDecorations d;
        d.watermarkText = "Tessaly's [wm]: 1,2;3";
        d.logoPath = logo;
        d.logoWidth = 24;
        AppFFmpeg::_activeExportCrf = 28;
        AppFFmpeg::_activeExportPreset = "ultrafast";
        AppFFmpeg::_activeAudioBitrate = "128k";
        const QString out = path("drawtext_out.mp4");
        const auto attempts = AppFFmpeg::_burnSubtitleAttempts(d, out, {}, {}, srt, m_withAudio);
        QCOMPARE(attempts.size(), 2);
        const auto run = QCoro::waitFor(Services::ffmpeg().executeAsync(attempts[1], {}, {}, {}));
        QVERIFY2(run.returnCode == 0, qPrintable(run.allLogs.right(2000)));
        QVERIFY(hasAudioStream(out));
        const QRect cueArea(0, 70, 320, 110);
        QVERIFY(changedPixels(frameAt(out, 0.7), frameAt(m_withAudio, 0.7), cueArea) > 100);
        QVERIFY(changedPixels(frameAt(out, 1.7), frameAt(m_withAudio, 1.7), cueArea) > 100);
        QCOMPARE(changedPixels(frameAt(out, 1.2), frameAt(m_withAudio, 1.2), cueArea), 0);
        QVERIFY(changedPixels(frameAt(out, 1.2), frameAt(m_withAudio, 1.2), QRect(60, 5, 100, 30)) > 50);  // watermark
    }

    void imageOverlaysWatermarkAndLogo()
    {
        QList<AppSubtitleOverlay> overlays;
        const QList<QColor> colors = {Qt::red, Qt::green, Qt::blue};
        for (int i = 0; i < 3; ++i) {
            const QString png = path(QStringLiteral("ovl_%1.png").arg(i));
            QVERIFY(writePng(png, {60, 30}, colors[i]));
            overlays.append({"cue", 0.2 + i * 0.9, 0.8 + i * 0.9, 130, 130, png});
        }
        overlays.append({"broken", 0.1, 0.1, 0, 0, path("ovl_0.png")});  // left out
        const QString logo = path("logo_ov.png");
        QVERIFY(writePng(logo, {32, 32}, Qt::white));
        const QString empty = path("empty.srt");
        QVERIFY(writeText(empty, ""));

        AppMergeRequest r;
        r.videoPath = m_withAudio;
        r.srtPath = empty;
        r.outputPath = path("overlay_out.mp4");
        r.durationSeconds = 3.0;
        r.imageOverlays = overlays;
        r.decorations.watermarkText = "Tessaly";
        r.decorations.logoPath = logo;
        r.decorations.logoWidth = 32;
        const AppFFmpegResult result = QCoro::waitFor(AppFFmpeg::mergeVideo(r));
        QVERIFY2(result.success, qPrintable(result.detail));
        QVERIFY(hasAudioStream(r.outputPath));
        auto pixelNear = [](const QImage& img, QPoint p, QColor c) {
            const QColor got = img.pixelColor(p);
            return std::abs(got.red() - c.red()) < 40 && std::abs(got.green() - c.green()) < 40
                && std::abs(got.blue() - c.blue()) < 40;
        };
        for (int i = 0; i < 3; ++i) {
            const QImage frame = frameAt(r.outputPath, 0.5 + i * 0.9);
            QVERIFY2(pixelNear(frame, {160, 145}, colors[i]), qPrintable(QString::number(i)));
            QVERIFY(pixelNear(frame, {275, 22}, Qt::white));  // logo centred at (0.86, 0.12)
        }
        const QImage between = frameAt(r.outputPath, 0.95);
        QVERIFY(pixelNear(between, {160, 145}, QColor(0x33, 0x66, 0x99)));
        QVERIFY(meanDiff(between, frameAt(m_withAudio, 0.95), QRect(120, 8, 80, 30)) > 5);  // watermark text
    }

    void watermarkImageOverlaid()
    {
        const QString wm = path("wm_image.png");
        QVERIFY(writePng(wm, {80, 20}, Qt::yellow));
        const QString empty = path("empty2.srt");
        QVERIFY(writeText(empty, ""));
        AppMergeRequest r;
        r.videoPath = m_silent;
        r.srtPath = empty;
        r.outputPath = path("wm_out.mp4");
        r.decorations.watermarkText = "မြန်မာ";
        r.decorations.watermarkImagePath = wm;
        r.decorations.watermarkX = 0.5;
        r.decorations.watermarkY = 0.5;
        const AppFFmpegResult result = QCoro::waitFor(AppFFmpeg::mergeVideo(r));
        QVERIFY2(result.success, qPrintable(result.detail));
        const QImage frame = frameAt(r.outputPath, 0.5);
        const QColor c = frame.pixelColor(80, 45);
        QVERIFY2(c.red() > 200 && c.green() > 200 && c.blue() < 60, qPrintable(c.name()));
        const QColor outside = frame.pixelColor(80, 20);
        QVERIFY(outside.blue() > 120);
    }

    void batchesOf200WithStageFiles()
    {
        QTemporaryDir tmp;
        qputenv("TMPDIR", tmp.path().toUtf8());
        const QString pngDir = path("tiny");
        QVERIFY(QDir().mkpath(pngDir));
        QList<AppSubtitleOverlay> overlays;
        for (int i = 0; i < 601; ++i) {
            const QString png = pngDir + QStringLiteral("/o%1.png").arg(i);
            QVERIFY(writePng(png, {4, 4}, i == 600 ? Qt::red : Qt::white));
            const double start = (i % 10) * 0.1;
            overlays.append({"c", start, start + 0.1, double(i % 40) * 4, double(i / 40) * 4, png});
        }
        overlays[600] = {"last", 0.0, 1.0, 100, 60, pngDir + "/o600.png"};
        const QString empty = path("empty3.srt");
        QVERIFY(writeText(empty, ""));
        AppMergeRequest r;
        r.videoPath = m_silent;
        r.srtPath = empty;
        r.outputPath = path("batched_out.mp4");
        r.durationSeconds = 1.0;
        r.imageOverlays = overlays;
        QStringList batchTexts;
        QStringList stagesAtLastBatch;
        r.onProgress = [&](double, const QString& status) {
            if (!status.startsWith("Burning subtitle batch"))
                return;
            batchTexts.append(status);
            const QStringList dirs = workDirsIn(tmp.path());
            if (status.startsWith("Burning subtitle batch 4/") && dirs.size() == 1)
                stagesAtLastBatch = QDir(tmp.filePath(dirs[0])).entryList({"overlay_stage_*"}, QDir::Files, QDir::Name);
        };
        const AppFFmpegResult result = QCoro::waitFor(AppFFmpeg::mergeVideo(r));
        QVERIFY2(result.success, qPrintable(result.detail));
        QCOMPARE(batchTexts, QStringList({"Burning subtitle batch 1/4...", "Burning subtitle batch 2/4...",
                                          "Burning subtitle batch 3/4...", "Burning subtitle batch 4/4..."}));
        QCOMPARE(stagesAtLastBatch,
                 QStringList({"overlay_stage_000.mp4", "overlay_stage_001.mp4", "overlay_stage_002.mp4"}));
        QVERIFY(workDirsIn(tmp.path()).isEmpty());
        const QColor c = frameAt(r.outputPath, 0.5).pixelColor(102, 62);  // the one overlay of batch 4
        QVERIFY2(c.red() > 180 && c.green() < 80, qPrintable(c.name()));
        const QColor first = frameAt(r.outputPath, 0.05).pixelColor(1, 1);  // overlay 0 from batch 1
        QVERIFY2(first.red() > 200 && first.green() > 200 && first.blue() > 200, qPrintable(first.name()));
    }

    void brokenInputGivesSummarisedError()
    {
        QTemporaryDir tmp;
        qputenv("TMPDIR", tmp.path().toUtf8());
        const QString broken = path("broken.mp4");
        QVERIFY(writeText(broken, QByteArray(4096, 'z')));
        const QString srt = path("cue.srt");
        QVERIFY(writeText(srt, "1\n00:00:00,100 --> 00:00:00,900\nHi\n"));
        AppMergeRequest r;
        r.videoPath = broken;
        r.srtPath = srt;
        r.outputPath = path("broken_out.mp4");
        ProgressLog progress;
        r.onProgress = progress.sink();
        const AppFFmpegResult result = QCoro::waitFor(AppFFmpeg::mergeVideo(r));
        QVERIFY(!result.success);
        QVERIFY2(result.detail.contains("Invalid data found when processing input"), qPrintable(result.detail));
        QVERIFY(result.detail.count('\n') <= 3);
        // The generated ASS script offers no cues to the drawtext alternative: one attempt.
        QVERIFY(std::none_of(progress.steps.begin(), progress.steps.end(),
                             [](const auto& s) { return s.second == "Retrying compatible merge mode..."; }));
        QVERIFY(!QFile::exists(r.outputPath));
        QVERIFY(workDirsIn(tmp.path()).isEmpty());
    }

    void ffmpegMissingFromPath()
    {
        QTemporaryDir tmp;
        qputenv("TMPDIR", tmp.path().toUtf8());
        const QByteArray savedPath = qgetenv("PATH");
        qputenv("PATH", tmp.path().toUtf8());
        const QString srt = path("cue2.srt");
        QVERIFY(writeText(srt, "1\n00:00:00,100 --> 00:00:00,900\nHi\n"));
        AppMergeRequest r;
        r.videoPath = m_silent;
        r.srtPath = srt;
        r.outputPath = path("never.mp4");
        const AppFFmpegResult result = QCoro::waitFor(AppFFmpeg::mergeVideo(r));
        const auto size = QCoro::waitFor(AppFFmpeg::getVideoSize(m_silent));
        qputenv("PATH", savedPath);
        QVERIFY(!result.success);
        QVERIFY2(result.detail.startsWith("FFmpeg plugin was not registered. "), qPrintable(result.detail));
        QVERIFY(result.detail.contains("ffmpeg was not found"));
        QVERIFY(!size);
        QVERIFY(workDirsIn(tmp.path()).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestEngineFfmpeg)
#include "tst_engine_ffmpeg.moc"
