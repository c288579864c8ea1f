// Export engine without FFmpeg runs: argument lists and filter graphs, the ASS
// script, the SRT reader, probing maps, fonts, log summary and file naming.

#include "engine/core/AppFFmpeg.h"
#include "engine/EngineTestSupport.h"
#include "platform/core/Services.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <QCoro/QCoroTask>

using namespace enginetest;

Q_DECLARE_METATYPE(std::optional<double>)

namespace {
// The error text of a merge that fails by throwing (empty when it returns).
QCoro::Task<QString> mergeError(AppMergeRequest r)
{
    try {
        co_await AppFFmpeg::mergeVideo(r);
    } catch (const std::runtime_error& e) {
        co_return QString::fromUtf8(e.what());
    }
    co_return QString();
}
} // namespace

namespace {
QStringList tail(const QString& out, const QString& crf = "28", const QString& preset = "ultrafast",
                 const QString& bitrate = "128k")
{
    return {"-c:v", "libx264", "-threads", "0", "-preset", preset, "-crf", crf, "-pix_fmt", "yuv420p",
            "-movflags", "+faststart", "-c:a", "aac", "-b:a", bitrate, out};
}

QString logoChainFor(int k, const QString& in, int w, const QString& a = "1.000", const QString& x = "0.8600",
                     const QString& y = "0.1200")
{
    return QStringLiteral("[%1:v]format=rgba,scale=%2:-1:flags=lanczos,format=rgba,colorchannelmixer=aa=%3[logo];")
               .arg(k).arg(w).arg(a)
        + in
        + QStringLiteral(R"([logo]overlay=x=max(0\,min(main_w-overlay_w\,main_w*%1-overlay_w/2)):y=max(0\,min(main_h-overlay_h\,main_h*%2-overlay_h/2))[v])")
              .arg(x, y);
}
} // namespace

class TestEngineBuilders : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_video;
    QString m_logo;

    QString path(const QString& name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase()
    {
        registerCoreServices();
        QVERIFY(m_dir.isValid());
        m_video = path("video.mp4");
        QVERIFY(writeText(m_video, "not read by the builders"));
        m_logo = path("logo.png");
        QVERIFY(writePng(m_logo, {8, 8}, Qt::white));
        AppFFmpeg::_activeExportCrf = 28;
        AppFFmpeg::_activeExportPreset = "ultrafast";
        AppFFmpeg::_activeAudioBitrate = "128k";
    }

    void init()
    {
        AppFFmpeg::_activeFontFamily.reset();
        AppFFmpeg::_fontAssetsDir.reset();
    }

    // ---------------------------------------------------------------- argument lists

    void mediumPresetAssListIsOneAttempt()
    {
        QTemporaryDir work;
        AppFFmpeg::_fontAssetsDir = work.path();
        const QString script = work.filePath("burn_sub.ass");
        QVERIFY(writeText(script, "[Events]\nDialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,Hi\n"));
        const QString out = path("out.mp4");
        const auto attempts = AppFFmpeg::_burnSubtitleAttempts({}, out, {}, {}, script, m_video);
        QCOMPARE(attempts.size(), 1);
        const QString filter = R"(ass=filename=\')" + script + R"(\':fontsdir=\')" + work.path()
            + R"(\':shaping=complex)";
        QCOMPARE(attempts[0], QStringList({"-y", "-i", m_video, "-vf", filter}) + tail(out));
    }

    void srtCuesAddDrawTextAttempt()
    {
        const QString srt = path("two.srt");
        QVERIFY(writeText(srt, "1\n00:00:01,000 --> 00:00:02,000\nHi\n"));
        const auto attempts = AppFFmpeg::_burnSubtitleAttempts({}, path("o.mp4"), {}, {}, srt, m_video);
        QCOMPARE(attempts.size(), 2);
        QVERIFY(attempts[0][4].startsWith("subtitles=filename="));
        QVERIFY(attempts[1][4].startsWith("drawtext=fontfile="));
        QVERIFY(attempts[1][4].contains(R"(:enable='between(t\,1.0\,2.0)')"));
    }

    void noCuesWatermarkAndLogoGraph()
    {
        const QString srt = path("empty.srt");
        QVERIFY(writeText(srt, "  \n"));
        AppOverlayDecorations d;
        d.watermarkText = "  Tessaly ";
        d.logoPath = m_logo;
        const QString out = path("o.mp4");
        const QStringList args = AppFFmpeg::_burnSubtitleArguments(d, out, {}, srt, m_video);
        const QString graph = "[0:v]" + AppFFmpeg::_watermarkFilter("Tessaly", 0.5, 0.12, 1.0) + "[base];"
            + logoChainFor(1, "[base]", 160);
        QCOMPARE(args, QStringList({"-y", "-i", m_video, "-i", m_logo, "-filter_complex", graph, "-map", "[v]",
                                    "-map", "0:a?"})
                           + tail(out));
    }

    void noFiltersOnlyReencodes()
    {
        const QString out = path("o.mp4");
        QCOMPARE(AppFFmpeg::_burnSubtitleArguments({}, out, {}, path("missing.srt"), m_video),
                 QStringList({"-y", "-i", m_video}) + tail(out));
    }

    void watermarkExpressionAndBorder()
    {
        const QString f = AppFFmpeg::_watermarkFilter("Tessaly", 0.5, 0.12, 1.0);
        QVERIFY(f.startsWith("drawtext=fontfile="));
        QVERIFY(f.endsWith(R"(:text=\'Tessaly\':fontsize='max(6\,min(240\,h/360*18*1.0000))':fontcolor=white@0.75:box=1:boxcolor=black@0.25:boxborderw=4:x=max(4\,min(w-text_w-4\,w*0.5000-text_w/2)):y=max(4\,min(h-text_h-4\,h*0.1200-text_h/2)))"));
        // scale limits: 0.1 -> 0.35 (border 1), 9 -> 4 (border 16 limited to 12)
        QVERIFY(AppFFmpeg::_watermarkFilter("x", 0, 2, 0.1).contains(R"(h/360*18*0.3500))':)"));
        QVERIFY(AppFFmpeg::_watermarkFilter("x", 0, 2, 0.1).contains(":boxborderw=1:x=max(1\\,min(w-text_w-1\\,w*0.0000"));
        QVERIFY(AppFFmpeg::_watermarkFilter("x", 0, 2, 9).contains(":boxborderw=12:"));
        QVERIFY(AppFFmpeg::_watermarkFilter("x", 0, 2, 9).contains("h*1.0000-text_h/2"));
    }

    void logoWidths_data()
    {
        QTest::addColumn<std::optional<double>>("width");
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("expected");
        QTest::newRow("scale 10 limited to 4") << std::optional<double>() << 10.0 << 640;
        QTest::newRow("scale 0.1 limited to 0.25") << std::optional<double>() << 0.1 << 40;
        QTest::newRow("given 0.3") << std::optional<double>(0.3) << 1.0 << 1;
        QTest::newRow("given 9000") << std::optional<double>(9000.0) << 1.0 << 8192;
        QTest::newRow("given 237.6") << std::optional<double>(237.6) << 3.0 << 238;
    }
    void logoWidths()
    {
        QFETCH(std::optional<double>, width);
        QFETCH(double, scale);
        QFETCH(int, expected);
        AppOverlayDecorations d;
        d.logoPath = m_logo;
        d.logoWidth = width;
        d.logoScale = scale;
        d.logoOpacity = 1.7;
        d.logoX = -1;
        const QStringList args = AppFFmpeg::_burnSubtitleArguments(d, path("o.mp4"), {}, {}, m_video);
        QCOMPARE(args.at(6), "[0:v]format=rgba[base];" + logoChainFor(1, "[base]", expected, "1.000", "0.0000"));
    }

    void threeOverlays_data()
    {
        QTest::addColumn<bool>("withLogo");
        QTest::newRow("no logo") << false;
        QTest::newRow("logo") << true;
    }
    void threeOverlays()
    {
        QFETCH(bool, withLogo);
        QList<AppSubtitleOverlay> overlays;
        for (int i = 0; i < 3; ++i) {
            const QString png = path(QStringLiteral("ov%1.png").arg(i));
            QVERIFY(writePng(png, {4, 4}, Qt::red));
            overlays.append({"cue", 1.0 + i, 1.25 + i, i == 1 ? -5.0 : 10.0 * i, 20.5, " " + png + " "});
        }
        AppOverlayDecorations d;
        if (withLogo)
            d.logoPath = m_logo;
        const QString out = path("o.mp4");
        const QStringList args = AppFFmpeg::_burnSubtitleArguments(d, out, overlays, {}, m_video);
        QString graph = "[0:v]format=rgba[base0];"
                        R"([1:v]format=rgba[o0];[base0][o0]overlay=x=max(0\,min(main_w-overlay_w\,0.00)):y=max(0\,min(main_h-overlay_h\,20.50)):enable='between(t\,1.0\,1.25)'[s0];)"
                        R"([2:v]format=rgba[o1];[s0][o1]overlay=x=max(0\,min(main_w-overlay_w\,0.00)):y=max(0\,min(main_h-overlay_h\,20.50)):enable='between(t\,2.0\,2.25)'[s1];)"
                        R"([3:v]format=rgba[o2];[s1][o2]overlay=x=max(0\,min(main_w-overlay_w\,20.00)):y=max(0\,min(main_h-overlay_h\,20.50)):enable='between(t\,3.0\,3.25)')";
        QStringList inputs = {"-y", "-i", m_video, "-i", path("ov0.png"), "-i", path("ov1.png"), "-i", path("ov2.png")};
        if (withLogo) {
            graph += "[s2];" + logoChainFor(4, "[s2]", 160);
            inputs << "-i" << m_logo;
        } else {
            graph += "[v]";
        }
        QCOMPARE(args, inputs + QStringList({"-filter_complex", graph, "-map", "[v]", "-map", "0:a?"}) + tail(out));
        // With overlays the second attempt is the subtitles-filter list.
        const auto attempts = AppFFmpeg::_burnSubtitleAttempts(d, out, {}, overlays, path("missing.srt"), m_video);
        QCOMPARE(attempts.size(), 2);
        QCOMPARE(attempts[1], AppFFmpeg::_burnSubtitleArguments(d, out, {}, path("missing.srt"), m_video));
    }

    void invalidOverlaysLeftOut()
    {
        const QString good = path("good.png");
        QVERIFY(writePng(good, {4, 4}, Qt::green));
        const QList<AppSubtitleOverlay> overlays = {
            {"a", 1, 1, 0, 0, good},                 // end equals start
            {"b", 1, 2, 0, 0, path("missing.png")},  // no file
            {"c", 2, 1, 0, 0, good},                 // end before start
            {"d", 1, 2, 0, 0, "   "},
            {"e", 3, 4, 5, 6, good},
        };
        const auto valid = AppFFmpeg::_validImageOverlays(overlays);
        QCOMPARE(valid.size(), 1);
        QCOMPARE(valid[0].text, "e");
        QVERIFY(AppFFmpeg::_validImageOverlays(std::nullopt).isEmpty());
        const QStringList args = AppFFmpeg::_burnSubtitleArguments({}, path("o.mp4"), overlays, {}, m_video);
        QCOMPARE(args.mid(0, 6), QStringList({"-y", "-i", m_video, "-i", good, "-filter_complex"}));
        QVERIFY(!args.contains(path("missing.png")));
    }

    void watermarkImageReplacesDrawText()
    {
        const QString wm = path("wm.png");
        QVERIFY(writePng(wm, {20, 10}, Qt::yellow));
        AppOverlayDecorations d;
        d.watermarkText = "မြန်မာ";
        d.watermarkImagePath = wm;
        d.logoPath = m_logo;
        const QString out = path("o.mp4");
        const QStringList args = AppFFmpeg::_burnSubtitleArguments(d, out, {}, {}, m_video);
        const QString graph =
            R"([0:v]format=rgba[base];[1:v]format=rgba[wmi];[base][wmi]overlay=x=max(0\,min(main_w-overlay_w\,main_w*0.5000-overlay_w/2)):y=max(0\,min(main_h-overlay_h\,main_h*0.1200-overlay_h/2))[wm];)"
            + logoChainFor(2, "[wm]", 160);
        QCOMPARE(args, QStringList({"-y", "-i", m_video, "-i", wm, "-i", m_logo, "-filter_complex", graph, "-map",
                                    "[v]", "-map", "0:a?"})
                           + tail(out));
        QVERIFY(!graph.contains("drawtext"));
    }

    void ffmpegColor_data()
    {
        QTest::addColumn<quint32>("argb");
        QTest::addColumn<double>("alpha");
        QTest::addColumn<QString>("expected");
        QTest::newRow("opaque yellow") << 0xFFFFFF00u << 1.0 << "0xffff00@1.00";
        QTest::newRow("black 0.6") << 0xFF000000u << 0.6 << "0x000000@0.60";
        QTest::newRow("alpha byte ignored, clamp") << 0x00123456u << 7.0 << "0x123456@1.00";
        QTest::newRow("negative alpha") << 0xFF0000FFu << -1.0 << "0x0000ff@0.00";
    }
    void ffmpegColor()
    {
        QFETCH(quint32, argb);
        QFETCH(double, alpha);
        QFETCH(QString, expected);
        QCOMPARE(AppFFmpeg::_ffmpegColor(argb, alpha), expected);
    }

    void subtitleDrawTextFilter()
    {
        const QString f = AppFFmpeg::_subtitleDrawTextFilter("Hi", 0xFF000000u, 0xFFFFFF00u, 1.5, 3, 0.6, 300, 2, -1);
        QVERIFY(f.endsWith(R"(:text=\'Hi\':enable='between(t\,1.5\,3.0)':x=max(0\,min(w-text_w\,w*1.0000-text_w/2)):y=max(0\,min(h-text_h\,h*0.0000-text_h/2)):fontsize='max(6\,min(720\,h/360*240.0000))':fontcolor=0xffff00@1.00:box=1:boxcolor=0x000000@0.60:boxborderw=32)"));
        QVERIFY(AppFFmpeg::_subtitleDrawTextFilter("Hi", 0, 0, 0, 1, 1, 4, 0.5, 0.5).endsWith(":boxborderw=2"));
    }

    // ---------------------------------------------------------------- ASS script

    void assStyleAndDialogue_data()
    {
        QTest::addColumn<double>("fontSize");
        QTest::addColumn<double>("y");
        QTest::addColumn<QString>("values");
        QTest::addColumn<QString>("pos");
        QTest::newRow("defaults") << 16.0 << 0.82
                                  << "16.00,&H0000ffff,&H000000FF,&H66000000,&H66000000,1,0,0,0,100,100,0,0,3,5,0,5,24,24,36,1"
                                  << "(180,295)";
        QTest::newRow("size 300, top") << 300.0 << 0.0
                                       << "240.00,&H0000ffff,&H000000FF,&H66000000,&H66000000,1,0,0,0,100,100,0,0,3,28,0,5,24,24,249,1"
                                       << "(180,0)";
        QTest::newRow("size 4, below frame") << 4.0 << 1.5
                                             << "6.00,&H0000ffff,&H000000FF,&H66000000,&H66000000,1,0,0,0,100,100,0,0,3,2,0,5,24,24,8,1"
                                             << "(180,360)";
    }
    void assStyleAndDialogue()
    {
        QFETCH(double, fontSize);
        QFETCH(double, y);
        QFETCH(QString, values);
        QFETCH(QString, pos);
        QTemporaryDir work;
        const QString srt = work.filePath("sub.srt");
        QVERIFY(writeText(srt, "1\n00:00:01,000 --> 00:00:02,500\nမင်္ဂလာပါ\n\n2\n00:00:03,000 --> 00:00:04,000\nHello\n"));
        const QString script = QCoro::waitFor(AppFFmpeg::_prepareBurnSubtitleFile(
            0xFF000000u, "Pyidaungsu", srt, 0xFFFFFF00u, work.path(), 0.6, fontSize, 0.5, y));
        QCOMPARE(script, work.filePath("burn_sub.ass"));
        QCOMPARE(AppFFmpeg::_activeFontFamily, std::optional<QString>("Pyidaungsu"));
        QCOMPARE(AppFFmpeg::_fontAssetsDir, std::optional<QString>(work.path()));
        QFile f(script);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
        QCOMPARE(lines.mid(0, 8), QStringList({"[Script Info]", "ScriptType: v4.00+", "PlayResX: 360", "PlayResY: 360",
                                               "WrapStyle: 0", "ScaledBorderAndShadow: yes", "", "[V4+ Styles]"}));
        QCOMPARE(lines[9], "Style: Default,Pyidaungsu," + values);
        QCOMPARE(lines.mid(10, 3), QStringList({"", "[Events]",
                                                "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text"}));
        QCOMPARE(lines[13], R"(Dialogue: 0,0:00:01.00,0:00:02.50,Default,,0,0,0,,{\an5\pos)" + pos
                                + R"(\fnPyidaungsu}မင်္ဂလာပါ)");
        QCOMPARE(lines[14], R"(Dialogue: 0,0:00:03.00,0:00:04.00,Default,,0,0,0,,{\an5\pos)" + pos
                                + R"(\fnDejaVu Sans}Hello)");
        QCOMPARE(lines.size(), 16);  // the last line ends with "\n"
    }

    void assPassThrough()
    {
        QTemporaryDir work;
        const QString upper = work.filePath("given.ASS");  // never read
        QCOMPARE(QCoro::waitFor(AppFFmpeg::_prepareBurnSubtitleFile(0, "Pyidaungsu", upper, 0, work.path(), 1, 16, .5, .8)),
                 upper);
        const QString noCues = work.filePath("none.srt");
        QVERIFY(writeText(noCues, "1\n00:00:02,000 --> 00:00:01,000\nbackwards\n"));
        QCOMPARE(QCoro::waitFor(AppFFmpeg::_prepareBurnSubtitleFile(0, "Pyidaungsu", noCues, 0, work.path(), 1, 16, .5, .8)),
                 noCues);
        QVERIFY(!QFile::exists(work.filePath("burn_sub.ass")));
        QVERIFY(!QFile::exists(work.filePath("Pyidaungsu-Bold.ttf")));  // no cues: no fonts copied
    }

    void assTime_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("expected");
        QTest::newRow("hours") << 3723.456 << "1:02:03.46";
        QTest::newRow("negative") << -4.0 << "0:00:00.00";
        QTest::newRow("half centisecond") << 0.005 << "0:00:00.01";
        QTest::newRow("limit 2^31 cs") << 1.0e12 << "5965:13:56.48";
    }
    void assTime()
    {
        QFETCH(double, seconds);
        QFETCH(QString, expected);
        QCOMPARE(AppFFmpeg::_assTime(seconds), expected);
    }

    void assEscapeAndColor()
    {
        QCOMPARE(AppFFmpeg::_assEscape("a{b}\\c\r\n   second line  "), R"(a\{b\}\\c\Nsecond line)");
        QCOMPARE(AppFFmpeg::_assColor(0xFFFFFF00u), "&H0000ffff");
        QCOMPARE(AppFFmpeg::_assColor(0xFF000000u, 0.6), "&H66000000");
        QCOMPARE(AppFFmpeg::_assColor(0x80FF0000u), "&H7f0000ff");
        QCOMPARE(AppFFmpeg::_assColor(0xFF112233u, 3.0), "&H00332211");
        QCOMPARE(AppFFmpeg::_assColor(0xFF112233u, -1.0), "&Hff332211");
    }

    void readSrtEntries()
    {
        const QString srt = path("entries.srt");
        QVERIFY(writeText(srt, "\xEF\xBB\xBF" "1\r\n00:00:01,000 --> 00:00:02,500\r\n  Hello  \r\nworld\r\n\r\n"
                               "2\n00:00:03,000 --> 00:00:03,000\nsame start and end\n\n"
                               "00:00:04,5 --> 00:00:05,1234\nno index line\n\n"
                               "4\n00:00:06,000 --> 00:00:07,000\n\n"
                               "5\n00:00:08,000 --> 00:00:09,000\n   \n\n"
                               "6\n00:00:10,000 --> 00:00:11,000 --> 00:00:12,000\ntwo arrows\n\n"
                               "00:01.000 --> 00:02.500 align:start\nvtt without hours\n"));
        const QList<SrtEntry> e = AppFFmpeg::_readSrtEntries(srt);
        QCOMPARE(e.size(), 3);
        QCOMPARE(e[0].start, 1.0);
        QCOMPARE(e[0].end, 2.5);
        QCOMPARE(e[0].text, "Hello\nworld");
        QCOMPARE(e[1].start, 4.5);
        QCOMPARE(e[1].end, 5.123);
        QCOMPARE(e[1].text, "no index line");
        QCOMPARE(e[2].start, 1.0);
        QCOMPARE(e[2].end, 2.5);
        QCOMPARE(e[2].text, "vtt without hours");

        const QString bad = path("latin1.srt");
        QVERIFY(writeText(bad, "1\n00:00:01,000 --> 00:00:02,000\ncaf\xE9\n"));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, AppFFmpeg::_readSrtEntries(bad));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, AppFFmpeg::_readSrtEntries(path("missing.srt")));
        QVERIFY(!AppFFmpeg::_parseSrtTime("12 seconds"));
        QCOMPARE(*AppFFmpeg::_parseSrtTime(" 01:02:03.4 "), 3723.4);
    }

    void renderableText_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("expected");
        QTest::newRow("ass with dialogue") << "a.ass" << QByteArray("[Events]\nDialogue: 0,x") << true;
        QTest::newRow("ASS without dialogue") << "b.ASS" << QByteArray("[Events]\n Dialogue: indented") << false;
        QTest::newRow("srt with arrow") << "c.srt" << QByteArray("1\nx --> y\n") << true;
        QTest::newRow("srt without arrow") << "d.srt" << QByteArray("just text") << false;
        QTest::newRow("blank") << "e.srt" << QByteArray(" \n\t\n") << false;
    }
    void renderableText()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(bool, expected);
        QVERIFY(writeText(path(name), content));
        QCOMPARE(AppFFmpeg::_subtitleFileHasRenderableText(path(name)), expected);
        QVERIFY(!AppFFmpeg::_subtitleFileHasRenderableText(path("absent.srt")));
    }

    // ---------------------------------------------------------------- probing maps

    void normalizedVideoSize_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("width");
        QTest::addColumn<QSizeF>("expected");
        QTest::newRow("rotate tag 90") << QByteArray(R"({"tags":{"rotate":"90"}})") << 1920 << QSizeF(1080, 1920);
        QTest::newRow("rotate tag -270") << QByteArray(R"({"tags":{"rotate":"-270"}})") << 1920 << QSizeF(1080, 1920);
        QTest::newRow("rotate tag 180") << QByteArray(R"({"tags":{"rotate":"180"}})") << 1920 << QSizeF(1920, 1080);
        QTest::newRow("side data -90") << QByteArray(R"({"side_data_list":[{"rotation":-90}]})") << 1920 << QSizeF(1080, 1920);
        QTest::newRow("zero tag, side data wins")
            << QByteArray(R"({"tags":{"rotate":"0"},"side_data_list":["x",{"displaymatrix":"m"},{"rotation":90}]})")
            << 1920 << QSizeF(1080, 1920);
        QTest::newRow("text that is no number") << QByteArray(R"({"tags":{"rotate":"left"}})") << 1920 << QSizeF(1920, 1080);
        QTest::newRow("89.5 rounds to 90") << QByteArray(R"({"tags":{"rotate":89.5}})") << 1920 << QSizeF(1080, 1920);
        QTest::newRow("450 is 90") << QByteArray(R"({"tags":{"rotate":"450"}})") << 1920 << QSizeF(1080, 1920);
        QTest::newRow("zero width") << QByteArray(R"({})") << 0 << QSizeF();
    }
    void normalizedVideoSize()
    {
        QFETCH(QByteArray, json);
        QFETCH(int, width);
        QFETCH(QSizeF, expected);
        const auto size = AppFFmpeg::_normalizedVideoSize(width, 1080, QJsonDocument::fromJson(json).object());
        if (expected.isEmpty())
            QVERIFY(!size);
        else
            QCOMPARE(*size, expected);
        QVERIFY(!AppFFmpeg::_normalizedVideoSize(std::nullopt, 1080, {}));
    }

    // ---------------------------------------------------------------- fonts

    void fontChoice()
    {
        QTemporaryDir work;
        QCoro::waitFor(AppFFmpeg::_ensureBundledFonts(work.path()));
        QCOMPARE(AppFFmpeg::_fontAssetsDir, std::optional<QString>(work.path()));
        for (const char* f : {"Pyidaungsu-Regular.ttf", "Pyidaungsu-Bold.ttf", "NotoSansMyanmar-Regular.ttf",
                              "NotoSansMyanmar-Bold.ttf"})
            QVERIFY(QFileInfo(work.filePath(f)).size() > 10000);
        const QString mm = "မြန်မာ";

        AppFFmpeg::_activeFontFamily = "Pyidaungsu";
        QCOMPARE(AppFFmpeg::_fontForText(mm), work.filePath("Pyidaungsu-Bold.ttf"));
        QCOMPARE(AppFFmpeg::_fontFamilyForText(mm), "Pyidaungsu");
        QCOMPARE(AppFFmpeg::_fontForText("ภาษาไทย" + mm.left(1)), work.filePath("Pyidaungsu-Bold.ttf"));
        AppFFmpeg::_activeFontFamily = "NotoSansMyanmar";
        QCOMPARE(AppFFmpeg::_fontForText(mm), work.filePath("NotoSansMyanmar-Bold.ttf"));
        QCOMPARE(AppFFmpeg::_fontFamilyForText(mm), "Noto Sans Myanmar");

        // "System Default" never takes the copies; Debian names the Pyidaungsu files Pyidaungsu-2.3_*.
        AppFFmpeg::_activeFontFamily = "System Default";
        const QString system = AppFFmpeg::_fontForText(mm);
        QVERIFY2(system.startsWith("/usr/share/fonts/") && QFile::exists(system), qPrintable(system));
        QVERIFY(!system.startsWith(work.path()));

        // Latin and emoji: the first folder holding any candidate decides.
        const QString latin = AppFFmpeg::_fontForText("Hello");
        QVERIFY2(latin.startsWith("/usr/share/fonts/") && latin.endsWith("/DejaVuSans.ttf"), qPrintable(latin));
        QCOMPARE(AppFFmpeg::_fontFamilyForText("Hello"), "DejaVu Sans");
        QCOMPARE(AppFFmpeg::_fontForText("😀🎉"), latin);
        QCOMPARE(AppFFmpeg::_fontFamilyForText("ภาษาไทย"), "Noto Sans Thai");

        // The copies are gone after the export: system folders only.
        AppFFmpeg::_activeFontFamily = "Pyidaungsu";
        QVERIFY(work.remove());
        QVERIFY(AppFFmpeg::_fontForText(mm).startsWith("/usr/share/fonts/"));
        QCOMPARE(AppFFmpeg::_fontFamilyForText(mm), "Pyidaungsu");
        QCOMPARE(AppFFmpeg::_bestFontsDir(), "/usr/share/fonts");
    }

    void fontsInHomeFolderSearchedRecursively()
    {
        const QStringList cjk = {"NotoSansCJK-Regular.ttc", "NotoSansCJKkr-Regular.otf", "malgun.ttf", "msgothic.ttc",
                                 "simsun.ttc"};
        for (const QString& dir : AppFFmpeg::_systemFontDirectories().mid(0, 2)) {
            if (QDir(dir).exists() && !QDir(dir).entryList({"*CJK*"}, QDir::Files).isEmpty())
                QSKIP("a CJK font is installed system-wide");
        }
        const QString sub = QDir::homePath() + "/.fonts/windows";
        QVERIFY(QDir().mkpath(sub));
        QVERIFY(QFile::copy(AppFFmpeg::_fontForText("Hello"), sub + "/msgothic.ttc"));
        QCOMPARE(AppFFmpeg::_systemFontDirectories().last(), QDir::homePath() + "/.fonts");
        QCOMPARE(AppFFmpeg::_fontForText("日本語"), sub + "/msgothic.ttc");
        QCOMPARE(AppFFmpeg::_fontFamilyForText("日本語"), "Roboto");
        QCOMPARE(AppFFmpeg::_fontForText("한국어"), sub + "/msgothic.ttc");
    }

    // ---------------------------------------------------------------- merge driver pieces

    void summarizeLog_data()
    {
        QTest::addColumn<QString>("log");
        QTest::addColumn<QString>("expected");
        QTest::newRow("conversion failed") << "frame=1\nframe=2\n  Conversion failed!  \nframe=3"
                                           << "Conversion failed!";
        QTest::newRow("empty") << "" << "FFmpeg merge failed.";
        QTest::newRow("blank lines") << " \r\n\t\n" << "FFmpeg merge failed.";
        QTest::newRow("last four problems") << "Error 1\nok\nerror 2\nNo such file\nPermission denied\nINVALID x\nok"
                                            << "error 2\nNo such file\nPermission denied\nINVALID x";
        QTest::newRow("no problem lines") << "a\r\nb\nc\nd\ne" << "b\nc\nd\ne";
        QTest::newRow("long") << "error " + QString(700, 'x') << "error " + QString(594, 'x') + "...";
    }
    void summarizeLog()
    {
        QFETCH(QString, log);
        QFETCH(QString, expected);
        QCOMPARE(AppFFmpeg::_summarizeLog(log), expected);
    }

    void extensions_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("merge temp") << "/tmp/Tessaly20260314093005_MERGE_TEMP.srt" << ".srt";
        QTest::newRow("six characters") << "/tmp/a.abcdef" << ".srt";
        QTest::newRow("trailing dot") << "/tmp/a." << ".srt";
        QTest::newRow("dot only in folder") << "/tmp/dir.d/file" << ".srt";
        QTest::newRow("backslash folders") << "C:\\dir.x\\name.VTT" << ".vtt";
        QTest::newRow("not alphanumeric") << "/tmp/a.b-c" << ".srt";
    }
    void extensions()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(AppFFmpeg::_extensionOr(path, ".srt"), expected);
    }

    void mediaExtensions_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("png bytes, no extension") << "logo" << QByteArray::fromHex("89504E470D0A1A0A0000") << ".png";
        QTest::newRow("jpeg named PNG") << "picture.PNG" << QByteArray::fromHex("FFD8FFE000104A464946") << ".jpg";
        QTest::newRow("webp") << "x.bin" << QByteArray("RIFF\x10\0\0\0WEBPVP8 ", 16) << ".webp";
        QTest::newRow("short png prefix") << "y.gif" << QByteArray::fromHex("89504E47") << ".gif";
        QTest::newRow("unknown, no extension") << "z" << QByteArray("hello world") << ".png";
    }
    void mediaExtensions()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        QVERIFY(writeText(path(name), bytes));
        QCOMPARE(QCoro::waitFor(AppFFmpeg::_mediaExtensionOr(path(name))), expected);
        QCOMPARE(QCoro::waitFor(AppFFmpeg::_mediaExtensionOr(path("missing.bmp"))), ".bmp");
    }

    void batches()
    {
        QList<AppSubtitleOverlay> overlays(601);
        const auto b = AppFFmpeg::_imageOverlayBatches(overlays);
        QCOMPARE(b.size(), 4);
        QCOMPARE(b[0].size(), 200);
        QCOMPARE(b[2].size(), 200);
        QCOMPARE(b[3].size(), 1);
        QCOMPARE(AppFFmpeg::_imageOverlayBatches(QList<AppSubtitleOverlay>(600)).size(), 3);
    }

    void encodingSettingsClampedAndWorkDirRemoved_data()
    {
        QTest::addColumn<int>("crf");
        QTest::addColumn<QString>("preset");
        QTest::addColumn<QString>("bitrate");
        QTest::addColumn<int>("crfStored");
        QTest::addColumn<QString>("presetStored");
        QTest::addColumn<QString>("bitrateStored");
        QTest::newRow("high crf, blanks") << 50 << "  " << "   " << 40 << "ultrafast" << "192k";
        QTest::newRow("low crf, padded") << 3 << " fast " << " 96k " << 12 << "fast" << "96k";
    }
    void encodingSettingsClampedAndWorkDirRemoved()
    {
        QFETCH(int, crf);
        QFETCH(QString, preset);
        QFETCH(QString, bitrate);
        QTemporaryDir tmp;
        qputenv("TMPDIR", tmp.path().toUtf8());
        AppMergeRequest r;
        r.videoPath = m_video;
        r.srtPath = path("does-not-exist.srt");  // the copy fails: the error reaches the caller
        r.outputPath = tmp.filePath("out.mp4");
        QVERIFY(writeText(r.outputPath, "stale"));
        r.crf = crf;
        r.preset = preset;
        r.audioBitrate = bitrate;
        r.fontFamily = "NotoSansMyanmar";
        QVERIFY(QCoro::waitFor(mergeError(r)).contains("does-not-exist.srt"));
        qunsetenv("TMPDIR");
        QTEST(AppFFmpeg::_activeExportCrf, "crfStored");
        QTEST(AppFFmpeg::_activeExportPreset, "presetStored");
        QTEST(AppFFmpeg::_activeAudioBitrate, "bitrateStored");
        QCOMPARE(AppFFmpeg::_activeFontFamily, std::optional<QString>("NotoSansMyanmar"));
        QVERIFY(!QFile::exists(r.outputPath));
        QCOMPARE(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestEngineBuilders)
#include "tst_engine_builders.moc"
