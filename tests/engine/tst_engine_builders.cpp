// Export engine without FFmpeg runs: argument lists and filter graphs, the ASS
// script and its hostile texts, the cue-image track, probing maps, fonts, log
// summary and file naming.

#include "support/CueBuilders.h"
#include "engine/EngineTestSupport.h"
#include "engine/core/AppFFmpeg.h"
#include "engine/core/PngPicture.h"
#include "engine/core/AssScript.h"
#include "engine/core/BurnArguments.h"
#include "engine/core/BurnFonts.h"
#include "engine/core/CueImageTrack.h"
#include "platform/core/Services.h"

#include <QPainter>
#include <QFile>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>

using namespace enginetest;
using namespace std::chrono;

Q_DECLARE_METATYPE(std::optional<double>)

using tessaly_test::cue;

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
    return QStringLiteral("[%1:v]format=rgba,scale=%2:-1:flags=lanczos,colorchannelmixer=aa=%3[logo];")
               .arg(k).arg(w).arg(a)
        + in
        + QStringLiteral(R"([logo]overlay=x=max(0\,min(main_w-overlay_w\,main_w*%1-overlay_w/2)):y=max(0\,min(main_h-overlay_h\,main_h*%2-overlay_h/2))[v])")
              .arg(x, y);
}

// The track's stream as FFmpeg would read it from the pipe, in a file.
QString writeTrack(const CueImageTrack& track, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    const bool whole = CueImageTrackBuilder::write(
        track, [&file](const char* data, qsizetype size) { return file.write(data, size) == size; });
    return whole ? path : QString();
}

// Colours through a yuv420p round trip: each channel within a few levels.
bool near(const QColor& got, const QColor& want)
{
    const bool ok = std::abs(got.red() - want.red()) <= 4 && std::abs(got.green() - want.green()) <= 4
        && std::abs(got.blue() - want.blue()) <= 4;
    if (!ok)
        qWarning() << "got" << got << "want" << want;
    return ok;
}

// Frame `n` of a video as FFmpeg decodes it to RGBA.
QImage frameOf(const QString& video, int n)
{
    return QImage::fromData(runTool("ffmpeg", {"-v", "error", "-i", video, "-vf", QStringLiteral("select=eq(n\\,%1)").arg(n),
                                               "-frames:v", "1", "-pix_fmt", "rgba", "-f", "image2pipe", "-vcodec",
                                               "png", "-"}),
                            "PNG");
}

// The text field of a Dialogue line (after the ninth comma).
QString dialogueText(const QString& line)
{
    return line.section(QLatin1Char(','), 9);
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
    }

    // ---------------------------------------------------------------- argument lists

    void nothingToDrawOnlyReencodes()
    {
        const QString out = path("o.mp4");
        QCOMPARE(BurnArguments::build({m_video, {}, {}, {}}, {}, BurnFonts(), out),
                 QStringList({"-y", "-i", m_video}) + tail(out));
        // The encoder settings are clamped and blanks fall back.
        QCOMPARE(BurnArguments::encodingTail({50, "  ", " "}, out), tail(out, "40"));
        QCOMPARE(BurnArguments::encodingTail({3, " fast ", " 96k "}, out), tail(out, "12", "fast", "96k"));
    }

    // One overlay of the whole cue track on the untouched main picture (no
    // per-frame RGBA conversion), then the watermark and the logo.
    void cueTrackWatermarkAndLogo()
    {
        CueImageTrack track;
        track.band = QRect(100, 600, 1080, 200);
        BurnInputs in{m_video, track, {}, {}};
        in.decorations.watermarkText = "  Tessaly ";
        in.decorations.logoPath = m_logo;
        const QString out = path("o.mp4");
        const BurnFonts fonts;
        const QStringList args = BurnArguments::build(in, {18, "ultrafast", "192k"}, fonts, out);
        const QString graph = "[0:v]"
            + BurnArguments::watermarkFilter("Tessaly", fonts.fontForText("Tessaly"), 0.5, 0.12, 1.0) + "[m1];"
            + "[m1][1:v]overlay=x=100:y=600:eof_action=repeat[m2];" + logoChainFor(2, "[m2]", 160);
        QCOMPARE(args, QStringList({"-y", "-i", m_video, "-thread_queue_size", "4", "-f", "matroska", "-i", "pipe:0", "-i", m_logo,
                                    "-filter_complex", graph, "-map", "[v]", "-map", "0:a?"})
                           + tail(out, "18", "ultrafast", "192k"));
        QVERIFY(!graph.startsWith("[0:v]format"));
    }

    void watermarkImageReplacesDrawText()
    {
        const QString wm = path("wm.png");
        QVERIFY(writePng(wm, {20, 10}, Qt::yellow));
        BurnInputs in{m_video, {}, path("s.ass"), {}};
        in.decorations.watermarkText = "မြန်မာ";
        in.decorations.watermarkImagePath = wm;
        const QString out = path("o.mp4");
        const BurnFonts fonts;
        const QStringList args = BurnArguments::build(in, {}, fonts, out);
        const QString graph = "[0:v]" + BurnArguments::assFilter(path("s.ass"), fonts.bestFontsDir()) + "[m1];"
            + R"([m1][1:v]overlay=x=max(0\,min(main_w-overlay_w\,main_w*0.5000-overlay_w/2)):y=max(0\,min(main_h-overlay_h\,main_h*0.1200-overlay_h/2))[v])";
        QCOMPARE(args, QStringList({"-y", "-i", m_video, "-i", wm, "-filter_complex", graph, "-map", "[v]", "-map",
                                    "0:a?"})
                           + tail(out));
        QVERIFY(!graph.contains("drawtext"));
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
        d.logoWidth = width;
        d.logoScale = scale;
        d.logoOpacity = 1.7;
        d.logoX = -1;
        QCOMPARE(BurnArguments::logoChain(1, "[base]", "[v]", d), logoChainFor(1, "[base]", expected, "1.000", "0.0000"));
    }


    // ---------------------------------------------------------------- ASS script

    void assStyleAndDialogue()
    {
        AppSubtitleStyle style;
        style.fontSize = 300;
        style.subtitleY = 0;
        const SubtitleList cues = {cue("မင်္ဂလာပါ", 1, 2.5), cue("   ", 2.6, 2.7), cue("backwards", 4, 3),
                                   cue("Hello", 3, 4)};
        QCOMPARE(AssScript::usableCueCount(cues), 2);
        const QStringList lines = AssScript::build(cues, style, BurnFonts("Pyidaungsu")).split('\n');
        QCOMPARE(lines.mid(0, 8), QStringList({"[Script Info]", "ScriptType: v4.00+", "PlayResX: 360", "PlayResY: 360",
                                               "WrapStyle: 0", "ScaledBorderAndShadow: yes", "", "[V4+ Styles]"}));
        QCOMPARE(lines[9], "Style: Default,Pyidaungsu,240.00,&H0000ffff,&H000000FF,&H66000000,&H66000000,0,0,0,0,"
                           "100,100,0,0,3,28,0,5,24,24,249,1");
        QCOMPARE(lines[13], R"(Dialogue: 0,0:00:01.00,0:00:02.50,Default,,0,0,0,,{\an5\pos(180,0)\fnPyidaungsu}မင်္ဂလာပါ)");
        QCOMPARE(lines[14], R"(Dialogue: 0,0:00:03.00,0:00:04.00,Default,,0,0,0,,{\an5\pos(180,0)\fnDejaVu Sans}Hello)");
        QCOMPARE(lines.size(), 16);  // the last line ends with "\n"
        QCOMPARE(AssScript::assColor(0xFF000000u, 0.6), "&H66000000");
        QCOMPARE(AssScript::assColor(0x80FF0000u), "&H7f0000ff");
        QCOMPARE(AssScript::assColor(0xFF112233u, -1.0), "&Hff332211");
    }

    // No character of a cue can end its Dialogue line, start a section or an
    // override block, or form an escape.
    void hostileTextsStayInTheirLine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("lone CR") << "one\r[Events]\rDialogue: 0,0:00:00.00,9:00:00.00,Default,,0,0,0,,x"
                                 << "one\\N[Events]\\NDialogue: 0,0:00:00.00,9:00:00.00,Default,,0,0,0,,x";
        QTest::newRow("CR LF and LF") << "a\r\nb\nc" << "a\\Nb\\Nc";
        QTest::newRow("line and paragraph separators") << QString("a\u2028b\u2029c\u0085d") << "a\\Nb\\Nc\\Nd";
        QTest::newRow("override block") << "{\\alpha&HFF&}hidden?" << QString("\\{\\\u2060alpha&HFF&\\}hidden?");
        QTest::newRow("escapes") << "\\N \\n \\h \\" << QString("\\\u2060N \\\u2060n \\\u2060h \\\u2060");
        QString controls;
        for (char16_t c = 0; c < 0x20; ++c)
            if (c != '\n' && c != '\r' && c != '\t' && c != 0x0B && c != 0x0C)
                controls += QChar(c);
        for (char16_t c = 0x7F; c < 0xA0; ++c)
            if (c != 0x85)
                controls += QChar(c);
        QTest::newRow("every control character") << "x" + controls + "y" << "xy";
        QTest::newRow("tab") << "x\ty" << "x y";
    }
    void hostileTextsStayInTheirLine()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(AssScript::assText(text), expected);
        const QString script = AssScript::build({cue(text, 1, 2), cue("after", 3, 4)}, {}, BurnFonts());
        const QStringList lines = script.split('\n');
        QCOMPARE(lines.filter(QRegularExpression("^Dialogue:")).size(), 2);
        QCOMPARE(lines.filter(QRegularExpression("^\\[")).size(), 3);
        QCOMPARE(script.count('\r'), 0);
        const QString first = dialogueText(lines.filter(QRegularExpression("^Dialogue:")).first());
        const QString body = first.mid(first.indexOf('}') + 1);
        QCOMPARE(body, expected);
        for (qsizetype i = 0; i < body.size(); ++i) {
            const QChar c = body[i];
            QVERIFY2(c.unicode() >= 0x20 && !(c.unicode() >= 0x7F && c.unicode() < 0xA0), qPrintable(QString::number(i)));
            if (c == '{' || c == '}')
                QVERIFY(i > 0 && body[i - 1] == '\\');
            if (c == '\\')
                QVERIFY(i + 1 < body.size() && QString("N{}\u2060").contains(body[i + 1]));
        }
    }


    // ---------------------------------------------------------------- cue-image track

    void band_data()
    {
        QTest::addColumn<QList<QRect>>("rects");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("one, odd edges") << QList<QRect>{QRect(11, 101, 31, 9)} << QRect(10, 100, 32, 10);
        QTest::newRow("union") << QList<QRect>{QRect(10, 100, 20, 10), QRect(40, 20, 10, 10)} << QRect(10, 20, 40, 90);
        QTest::newRow("over the top left") << QList<QRect>{QRect(-5, -3, 400, 40)} << QRect(0, 0, 396, 38);
        QTest::newRow("above the frame") << QList<QRect>{QRect(10, -20, 10, 10)} << QRect();
    }
    void band()
    {
        QFETCH(QList<QRect>, rects);
        QFETCH(QRect, expected);
        QCOMPARE(CueImageTrackBuilder::bandFor(rects), expected);
    }

    // Overlapping cues share spans; gaps show one blank picture; unusable
    // overlays are left out.
    void trackSpans()
    {
        QTemporaryDir folder;
        const QString red = path("red.png"), green = path("green.png"), blue = path("blue.png");
        QVERIFY(writePng(red, {20, 10}, Qt::red));
        QVERIFY(writePng(green, {20, 10}, Qt::green));
        QVERIFY(writePng(blue, {20, 10}, Qt::blue));
        QFile greenFile(green);
        QVERIFY(greenFile.open(QIODevice::ReadOnly));
        // B's picture comes from memory, the others' from their files.
        const QList<AppSubtitleOverlay> overlays = {
            {"A", 0.5, 1.5, 10, 100, red, {}},
            {"B", 1.0, 2.0, 40, 120, {}, greenFile.readAll()},
            {"C", 3.0, 4.0, 10, 100, blue, {}},
            {"empty", 2, 2, 0, 0, red, {}},
            {"no file", 2, 3, 0, 0, path("none.png"), {}},
        };
        const auto track = CueImageTrackBuilder::build(overlays);
        QVERIFY(track);
        QCOMPARE(track->band, QRect(10, 100, 50, 30));
        QCOMPARE(track->firstShown, 0.5);
        const QList<CueSpan> expected = {{0, 0.5, {}}, {0.5, 0.5, {0}}, {1.0, 0.5, {0, 1}}, {1.5, 0.5, {1}},
                                         {2.0, 1.0, {}}, {3.0, 1.0, {2}}};
        QCOMPARE(track->spans, expected);
        // The stream as FFmpeg reads it: one yuva420p frame per span and a
        // closing blank one, at the spans' times, the overlapping cues
        // painted together. The gap from 2 to 3 s has no frame of its own:
        // the overlay is off there.
        const QString stream = writeTrack(*track, folder.filePath("cues.mkv"));
        QVERIFY(!stream.isEmpty());
        const QString format = QString::fromUtf8(runTool(
            "ffprobe", {"-v", "error", "-show_entries", "stream=pix_fmt,width,height", "-of", "csv=p=0", stream}));
        QCOMPARE(format.trimmed(), QStringLiteral("50,30,yuva420p"));
        const QString frames = QString::fromUtf8(runTool(
            "ffprobe", {"-v", "error", "-show_entries", "frame=pts_time", "-of", "csv=p=0", stream}));
        QCOMPARE(frames.split('\n', Qt::SkipEmptyParts),
                 QStringList({"0.000000", "0.500000", "1.000000", "1.500000", "3.000000", "4.000000"}));
        QCOMPARE(BurnArguments::shownExpression(track->spans),
                 "if(lt(t,3.000),gte(t,0.500)*lt(t,2.000),gte(t,3.000)*lt(t,4.000))");
        // A frame covers only its cues' rectangle and clears it when it
        // ends: with B alone, nothing of A is left.
        const QImage bAlone = frameOf(stream, 3);
        QCOMPARE(bAlone.size(), QSize(50, 30));
        QCOMPARE(bAlone.pixelColor(5, 5).alpha(), 0);
        QVERIFY(near(bAlone.pixelColor(35, 25), QColor(Qt::green)));
        const QImage both = frameOf(stream, 2);
        QCOMPARE(both.size(), QSize(50, 30));
        QVERIFY(near(both.pixelColor(5, 5), QColor(Qt::red)));     // A at (10,100)
        QVERIFY(near(both.pixelColor(35, 25), QColor(Qt::green))); // B at (40,120)
        QCOMPARE(both.pixelColor(45, 5).alpha(), 0);
        QCOMPARE(frameOf(stream, 5).pixelColor(5, 5).alpha(), 0);
        QVERIFY(!CueImageTrackBuilder::build({overlays[3], overlays[4]}));
    }

    // Pictures reach FFmpeg in the format it blends, with their colours
    // and alpha: gray or RGBA pictures, at odd or even places, alone or
    // painted together, and a picture hanging over the band's edge.
    void trackPixelsKeepTheirColours()
    {
        const auto picture = [](QColor colour, QSize size = {20, 10}) {
            QImage image(size, QImage::Format_ARGB32_Premultiplied);
            image.fill(colour);
            return PngPicture::encodePng(image);
        };
        const QColor gray(90, 90, 90, 200), white(250, 250, 250), red(200, 0, 0), half(0, 0, 255, 128);
        const QList<AppSubtitleOverlay> overlays = {
            {"gray", 0, 1, 0, 0, {}, picture(gray)},
            {"white at odd", 1, 2, 11, 5, {}, picture(white)},
            {"red", 2, 3, 0, 0, {}, picture(red)},
            {"red and half blue", 3, 4, 0, 0, {}, picture(red)},
            {"half blue", 3, 4, 6, 2, {}, picture(half, {8, 6})},
        };
        QTemporaryDir folder;
        const auto track = CueImageTrackBuilder::build(overlays);
        QVERIFY(track);
        QCOMPARE(track->band, QRect(0, 0, 32, 16));
        const QString stream = writeTrack(*track, folder.filePath("cues.mkv"));
        QVERIFY(!stream.isEmpty());
        const QImage first = frameOf(stream, 0), second = frameOf(stream, 1), third = frameOf(stream, 2),
                     fourth = frameOf(stream, 3);
        QVERIFY(near(first.pixelColor(4, 4), gray));
        QCOMPARE(first.pixelColor(4, 4).alpha(), 200);
        QCOMPARE(first.pixelColor(24, 4).alpha(), 0);
        QVERIFY(near(second.pixelColor(12, 6), white));
        QVERIFY(near(second.pixelColor(30, 14), white));
        QCOMPARE(second.pixelColor(10, 6).alpha(), 0);  // left of the odd column
        QCOMPARE(second.pixelColor(4, 4).alpha(), 0);   // the gray one is gone
        QVERIFY(near(third.pixelColor(10, 5), red));
        QVERIFY(near(fourth.pixelColor(2, 2), red));
        // Half-transparent blue painted over red, as Qt composes it.
        QImage expected(1, 1, QImage::Format_ARGB32_Premultiplied);
        expected.fill(red);
        QPainter(&expected).fillRect(0, 0, 1, 1, half);
        QVERIFY(near(fourth.pixelColor(8, 4), expected.pixelColor(0, 0)));
        QCOMPARE(fourth.pixelColor(8, 4).alpha(), 255);
        QVERIFY(near(fourth.pixelColor(16, 8), red));
        // A picture that cannot be read any more stops the track with a reason.
        CueImageTrack broken = *track;
        broken.pictures[0].png = "not a picture";
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 CueImageTrackBuilder::write(broken, [](const char*, qsizetype) { return true; }));
        // A reader that goes away ends the writing, without an error.
        int taken = 0;
        QVERIFY(!CueImageTrackBuilder::write(*track, [&taken](const char*, qsizetype) { return ++taken < 3; }));
    }

    // Cue pictures are written with a run-length deflate of our own: Qt's
    // PNG reader and FFmpeg's decoder must both get every byte back.
    void picturesReadBackExactly_data()
    {
        QTest::addColumn<QImage>("image");
        QTest::addColumn<QString>("stored");  // the pixel format FFmpeg reads
        QImage box(300, 40, QImage::Format_ARGB32_Premultiplied);
        box.fill(QColor(40, 40, 40, 150));
        QTest::newRow("flat box, runs longer than one copy") << box << "ya8";
        // Runs of every length from 1 to 140 pixels: copies cut at 258 bytes
        // and tails of one and two bytes.
        QImage runs(140 * 141 / 2, 2, QImage::Format_RGBA8888);
        QImage grayRuns(runs.size(), QImage::Format_RGBA8888);
        for (int y = 0; y < runs.height(); ++y)
            for (int length = 1, x = 0; length <= 140; x += length, ++length)
                for (int i = 0; i < length; ++i) {
                    runs.setPixelColor(x + i, y, QColor(length, 255 - length, y * 90, 255 - length));
                    grayRuns.setPixelColor(x + i, y, QColor(length, length, length, 255 - length - y));
                }
        QTest::newRow("runs of every length") << runs << "rgba";
        QTest::newRow("gray runs of every length") << grayRuns << "ya8";
        QImage noise(97, 13, QImage::Format_RGBA8888);
        QRandomGenerator random(7);
        for (int y = 0; y < noise.height(); ++y)
            for (int x = 0; x < noise.width(); ++x)
                noise.setPixel(x, y, random.generate());
        QTest::newRow("no two pixels alike") << noise << "rgba";
        QImage one(1, 1, QImage::Format_RGBA8888);
        one.fill(QColor(1, 2, 3, 4));
        QTest::newRow("one pixel") << one << "rgba";
        QImage column(1, 5, QImage::Format_RGBA8888);
        column.fill(QColor(9, 9, 9, 90));
        QTest::newRow("one gray column, rows alike") << column << "ya8";
        QImage clear(64, 9, QImage::Format_ARGB32_Premultiplied);
        clear.fill(Qt::transparent);
        QTest::newRow("transparent") << clear << "ya8";
        // As the renderer paints: premultiplied, with every level of alpha on
        // the anti-aliased edges of a translucent box and its strokes.
        for (const bool coloured : {true, false}) {
            QImage painted(180, 60, QImage::Format_ARGB32_Premultiplied);
            painted.fill(Qt::transparent);
            QPainter painter(&painted);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(coloured ? QColor(20, 30, 200, 150) : QColor(0, 0, 0, 150));
            painter.drawRoundedRect(QRectF(0.5, 0.5, 179, 59), 12, 12);
            painter.setPen(QPen(coloured ? QColor(250, 220, 10, 200) : QColor(120, 120, 120, 200), 3.3));
            painter.drawEllipse(QRectF(10.3, 8.7, 150.2, 40.1));
            painter.setPen(QPen(QColor(255, 255, 255, 230), 1.7));
            painter.drawLine(QPointF(3.2, 55.1), QPointF(176.9, 4.4));
            painter.end();
            QTest::newRow(coloured ? "painted in colour" : "painted in gray") << painted << (coloured ? "rgba" : "ya8");
        }
    }

    void picturesReadBackExactly()
    {
        QFETCH(QImage, image);
        QFETCH(QString, stored);
        const QByteArray png = PngPicture::encodePng(image);
        // A premultiplied picture comes back as the same premultiplied pixels
        // (what is composited), any other as the same bytes.
        QCOMPARE(QImage::fromData(png, "PNG").convertToFormat(image.format()), image);
        const QImage expected = QImage::fromData(png, "PNG").convertToFormat(QImage::Format_RGBA8888);
        QTemporaryDir folder;
        const QString file = folder.filePath("picture.png");
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write(png) == png.size());
        out.close();
        QCOMPARE(QString::fromUtf8(runTool("ffprobe", {"-v", "error", "-show_entries", "stream=pix_fmt", "-of",
                                                        "csv=p=0", file}))
                     .trimmed(),
                 stored);
        const QByteArray decoded = runTool("ffmpeg", {"-v", "error", "-i", file, "-f", "rawvideo", "-pix_fmt", "rgba", "-"});
        QCOMPARE(decoded.size(), expected.sizeInBytes());
        QVERIFY(decoded == QByteArray(reinterpret_cast<const char*>(expected.constBits()), expected.sizeInBytes()));
    }


    // ---------------------------------------------------------------- fonts

    void fontChoice()
    {
        QTemporaryDir work;
        BurnFonts pyidaungsu("Pyidaungsu");
        pyidaungsu.copyBundledFonts(work.path());
        QCOMPARE(pyidaungsu.bundledFolder(), std::optional<QString>(work.path()));
        QCOMPARE(pyidaungsu.bestFontsDir(), work.path());
        for (const char* f : {"Pyidaungsu-Regular.ttf", "NotoSansMyanmar-Regular.ttf"})
            QVERIFY(QFileInfo(work.filePath(f)).size() > 10000);
        const QString mm = "မြန်မာ";
        QCOMPARE(pyidaungsu.fontForText(mm), work.filePath("Pyidaungsu-Regular.ttf"));
        QCOMPARE(pyidaungsu.fontFamilyForText(mm), "Pyidaungsu");
        BurnFonts noto("NotoSansMyanmar");
        noto.copyBundledFonts(work.path());
        QCOMPARE(noto.fontForText(mm), work.filePath("NotoSansMyanmar-Regular.ttf"));
        QCOMPARE(noto.fontFamilyForText(mm), "Noto Sans Myanmar");

        // "System Default" never takes the copies.
        BurnFonts system("System Default");
        system.copyBundledFonts(work.path());
        const QString systemFont = system.fontForText(mm);
        QVERIFY2(systemFont.startsWith("/usr/share/fonts/") && QFile::exists(systemFont), qPrintable(systemFont));

        const QString latin = BurnFonts().fontForText("Hello");
        QVERIFY2(latin.startsWith("/usr/share/fonts/") && latin.endsWith("/DejaVuSans.ttf"), qPrintable(latin));
        QCOMPARE(BurnFonts().fontFamilyForText("ภาษาไทย"), "Noto Sans Thai");
        // Without copies: system folders only.
        QVERIFY(BurnFonts("Pyidaungsu").fontForText(mm).startsWith("/usr/share/fonts/"));
        QCOMPARE(BurnFonts().bestFontsDir(), "/usr/share/fonts");
    }

    void normalizedVideoSizes_data()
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
    void normalizedVideoSizes()
    {
        QFETCH(QByteArray, json);
        QFETCH(int, width);
        QFETCH(QSizeF, expected);
        const auto size = AppFFmpeg::normalizedVideoSize(width, 1080, QJsonDocument::fromJson(json).object());
        if (expected.isEmpty())
            QVERIFY(!size);
        else
            QCOMPARE(*size, expected);
        QVERIFY(!AppFFmpeg::normalizedVideoSize(std::nullopt, 1080, {}));
    }


    void ffmpegColors_data()
    {
        QTest::addColumn<quint32>("argb");
        QTest::addColumn<double>("alpha");
        QTest::addColumn<QString>("expected");
        QTest::newRow("opaque yellow") << 0xFFFFFF00u << 1.0 << "0xffff00@1.00";
        QTest::newRow("black 0.6") << 0xFF000000u << 0.6 << "0x000000@0.60";
        QTest::newRow("alpha byte ignored, clamp") << 0x00123456u << 7.0 << "0x123456@1.00";
        QTest::newRow("negative alpha") << 0xFF0000FFu << -1.0 << "0x0000ff@0.00";
    }
    void ffmpegColors()
    {
        QFETCH(quint32, argb);
        QFETCH(double, alpha);
        QFETCH(QString, expected);
        QCOMPARE(AppFFmpeg::ffmpegColor(argb, alpha), expected);
    }


    void summarizeLogs_data()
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
    void summarizeLogs()
    {
        QFETCH(QString, log);
        QFETCH(QString, expected);
        QCOMPARE(AppFFmpeg::summarizeLog(log), expected);
    }

    void extensions_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("output name") << "/tmp/Tessaly20260314093005.MP4" << ".mp4";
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
        QCOMPARE(AppFFmpeg::extensionOr(path, ".srt"), expected);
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
        QCOMPARE(AppFFmpeg::mediaExtensionOr(path(name)), expected);
        QCOMPARE(AppFFmpeg::mediaExtensionOr(path("missing.bmp")), ".bmp");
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
        QCOMPARE(AssScript::assTime(seconds), expected);
    }


    void fontsInHomeFolderSearchedRecursively()
    {
        const QStringList cjk = {"NotoSansCJK-Regular.ttc", "NotoSansCJKkr-Regular.otf", "malgun.ttf", "msgothic.ttc",
                                 "simsun.ttc"};
        for (const QString& dir : BurnFonts::systemFontDirectories().mid(0, 2)) {
            if (QDir(dir).exists() && !QDir(dir).entryList({"*CJK*"}, QDir::Files).isEmpty())
                QSKIP("a CJK font is installed system-wide");
        }
        const QString sub = QDir::homePath() + "/.fonts/windows";
        QVERIFY(QDir().mkpath(sub));
        QVERIFY(QFile::copy(BurnFonts().fontForText("Hello"), sub + "/msgothic.ttc"));
        QCOMPARE(BurnFonts::systemFontDirectories().last(), QDir::homePath() + "/.fonts");
        QCOMPARE(BurnFonts().fontForText("日本語"), sub + "/msgothic.ttc");
        QCOMPARE(BurnFonts().fontFamilyForText("日本語"), "Roboto");
        QCOMPARE(BurnFonts().fontForText("한국어"), sub + "/msgothic.ttc");
    }


    void watermarkExpressionAndBorder()
    {
        const QString f = BurnArguments::watermarkFilter("Tessaly", "/f.ttf", 0.5, 0.12, 1.0);
        QVERIFY(f.startsWith(R"(drawtext=fontfile=\'/f.ttf\':text=)"));
        QVERIFY(f.endsWith(R"(:text=\'Tessaly\':fontsize='max(6\,min(240\,h/360*18*1.0000))':fontcolor=white@0.75:box=1:boxcolor=black@0.25:boxborderw=4:x=max(4\,min(w-text_w-4\,w*0.5000-text_w/2)):y=max(4\,min(h-text_h-4\,h*0.1200-text_h/2)))"));
        // scale limits: 0.1 -> 0.35 (border 1), 9 -> 4 (border 16 limited to 12)
        QVERIFY(BurnArguments::watermarkFilter("x", "/f.ttf", 0, 2, 0.1).contains(R"(h/360*18*0.3500))':)"));
        QVERIFY(BurnArguments::watermarkFilter("x", "/f.ttf", 0, 2, 0.1).contains(":boxborderw=1:x=max(1\\,min(w-text_w-1\\,w*0.0000"));
        QVERIFY(BurnArguments::watermarkFilter("x", "/f.ttf", 0, 2, 9).contains(":boxborderw=12:"));
        QVERIFY(BurnArguments::watermarkFilter("x", "/f.ttf", 0, 2, 9).contains("h*1.0000-text_h/2"));
    }

};

QTEST_GUILESS_MAIN(TestEngineBuilders)
#include "tst_engine_builders.moc"
