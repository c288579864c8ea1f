// ASS/SSA: event text to cue text, and the ASS export checked against what
// FFmpeg (libavformat's ASS reader and libass) makes of it.

#include "document/core/AssFormat.h"
#include "document/core/SubtitleFormat.h"
#include "document/core/SubtitleMarkup.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

namespace {

QString fixture(const QString& name)
{
    QFile f(QStringLiteral(TESSALY_FIXTURES_DIR "/document/") + name);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return QString::fromUtf8(f.readAll());
}

bool writeFile(const QString& path, const QString& text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text.toUtf8()) >= 0;
}

bool runFfmpeg(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), QStringList{"-hide_banner", "-loglevel", "error", "-y"} + args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        qWarning().noquote() << p.readAllStandardError();
        return false;
    }
    return true;
}

// Italic and colour of each drawn character ("i" and/or #rrggbb); characters
// without a colour of their own get the base colour.
QStringList italicAndColour(const QString& cueText, const QString& baseColour)
{
    const StyledCueText styled = parseSubtitleMarkup(cueText);
    QStringList out(styled.text.size(), baseColour);
    for (const QTextLayout::FormatRange& r : styled.formats) {
        QString look;
        if (r.format.fontItalic())
            look += u'i';
        look += r.format.hasProperty(QTextFormat::ForegroundBrush) ? r.format.foreground().color().name() : baseColour;
        for (int k = r.start; k < r.start + r.length; ++k)
            out[k] = look;
    }
    return out;
}

// Pixels close to the colour within the rows from..to of the image.
int pixelsNear(const QImage& image, QRgb colour, int from, int to)
{
    int n = 0;
    for (int y = std::max(0, from); y < std::min(image.height(), to); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (std::abs(qRed(p) - qRed(colour)) < 40 && std::abs(qGreen(p) - qGreen(colour)) < 40
                && std::abs(qBlue(p) - qBlue(colour)) < 40)
                ++n;
        }
    }
    return n;
}

}  // namespace

class TstAssFormat : public QObject {
    Q_OBJECT
private slots:
    void eventText_data();
    void eventText();
    void timesAndColours();
    void exportReadsBack();
    void ffmpegReadsExport();
    void ffmpegWrittenAssOpens();
    void burnedExportShowsStyleAndPositions();
};

void TstAssFormat::eventText_data()
{
    QTest::addColumn<QString>("event");
    QTest::addColumn<QString>("cue");
    QTest::newRow("line breaks and hard space") << "one\\Ntwo\\nthree\\hfour" << "one\ntwo three\u00a0four";
    QTest::newRow("italic and bold") << "{\\i1}a{\\i0} {\\b1}b{\\b0}" << "<i>a</i> <b>b</b>";
    QTest::newRow("reset to the style form") << "{\\i1}a{\\i} {\\b1}b{\\b}" << "<i>a</i> <b>b</b>";
    QTest::newRow("mixed block keeps only italic")
        << "{\\fad(200,200)\\i1\\pos(10,20)\\c&H00FFFF&}a" << "<i>a</i>";
    QTest::newRow("weights and animations are not plain tags")
        << "{\\b700}a{\\t(0,500,\\i1)}b" << "ab";
    QTest::newRow("reset closes what is open") << "{\\i1\\b1}a{\\r}b" << "<i><b>a</b></i>b";
    QTest::newRow("unclosed at the end") << "{\\b1}{\\i1}a" << "<b><i>a</i></b>";
    QTest::newRow("repeated open is one") << "{\\i1}a{\\i1}b{\\i0}" << "<i>ab</i>";
    QTest::newRow("comments removed") << "a{translator: pun}b" << "ab";
    QTest::newRow("drawing removed") << "{\\p1}m 0 0 l 10 0 10 10{\\p0}text" << "text";
    QTest::newRow("unclosed brace is text") << "a{b" << "a{b";
}

void TstAssFormat::eventText()
{
    QFETCH(QString, event);
    QFETCH(QString, cue);
    QCOMPARE(assTextToCueText(event), cue);
}

void TstAssFormat::timesAndColours()
{
    QCOMPARE(assTime(Duration{3'723'456'000}), QStringLiteral("1:02:03.46"));
    QCOMPARE(assTime(Duration{-5s}), QStringLiteral("0:00:00.00"));
    QCOMPARE(assTime(Duration{100h}), QStringLiteral("100:00:00.00"));
    QCOMPARE(assColor(0xFFFFFF00u), QStringLiteral("&H0000FFFF"));   // yellow: blue, green, red
    QCOMPARE(assColor(0xFF000000u, 0.6), QStringLiteral("&H66000000"));
    QCOMPARE(assColor(0x80112233u), QStringLiteral("&H7F332211"));
}

void TstAssFormat::exportReadsBack()
{
    SubtitleList cues = parseSubtitleDocument(fixture(QStringLiteral("italics_colors.srt")), QStringLiteral("a.srt"));
    const QString ass = writeAssDocument(cues, SubtitleStyle{});
    const SubtitleReadResult back = readSubtitleDocument(ass, QStringLiteral("a.ass"));
    QCOMPARE(back.cues.size(), cues.size());
    for (qsizetype i = 0; i < cues.size(); ++i) {
        QCOMPARE(back.cues[i].start, cues[i].start);
        QCOMPARE(back.cues[i].end, cues[i].end);
        // Italic comes back as a tag; colour, underline and position are overrides that are not imported.
        QCOMPARE(stripSubtitleMarkup(back.cues[i].translated), stripSubtitleMarkup(cues[i].translated));
        QCOMPARE(back.cues[i].translated.contains(QLatin1String("<i>")),
                 cues[i].translated.contains(QLatin1String("<i>"), Qt::CaseInsensitive));
    }
}

void TstAssFormat::ffmpegReadsExport()
{
    SubtitleList cues = parseSubtitleDocument(fixture(QStringLiteral("italics_colors.srt")), QStringLiteral("a.srt"));
    cues[1].translated += QStringLiteral("\nsecond line");
    QTemporaryDir dir;
    const QString ass = dir.filePath(QStringLiteral("export.ass"));
    const QString srt = dir.filePath(QStringLiteral("back.srt"));
    QVERIFY(writeFile(ass, writeAssDocument(cues, SubtitleStyle{})));
    QVERIFY(runFfmpeg({"-i", ass, "-f", "srt", srt}));
    QFile f(srt);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const SubtitleList back = parseSubtitleDocument(QString::fromUtf8(f.readAll()), QStringLiteral("back.srt"));
    QCOMPARE(back.size(), cues.size());
    for (qsizetype i = 0; i < cues.size(); ++i) {
        QCOMPARE(back[i].start, cues[i].start);
        QCOMPARE(back[i].end, cues[i].end);
        QCOMPARE(stripSubtitleMarkup(back[i].translated), stripSubtitleMarkup(cues[i].translated));
        // FFmpeg writes the style's text colour (yellow) around every cue.
        QCOMPARE(italicAndColour(back[i].translated, QString()), italicAndColour(cues[i].translated, "#ffff00"));
    }
}

void TstAssFormat::ffmpegWrittenAssOpens()
{
    // FFmpeg stands in for another editor writing ASS from an SRT with tags.
    QTemporaryDir dir;
    const QString ass = dir.filePath(QStringLiteral("other.ass"));
    QVERIFY(runFfmpeg({"-i", QStringLiteral(TESSALY_FIXTURES_DIR "/document/italics_colors.srt"), ass}));
    QFile f(ass);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const SubtitleReadResult read = readSubtitleDocument(QString::fromUtf8(f.readAll()), QStringLiteral("other.ass"));
    QVERIFY(read.report.stylesNotImported);
    QStringList texts;
    for (const SubtitleItem& c : read.cues)
        texts << c.translated;
    QCOMPARE(texts, (QStringList{"<i>Where are you going?</i>", "Nowhere. <b>Really</b>",
                                 "<i>Upper-case</i> and underlined", "<i>Red italic</i>"}));
    QCOMPARE(read.cues[3].start, Duration{7500ms});
}

void TstAssFormat::burnedExportShowsStyleAndPositions()
{
    SubtitleList cues;
    SubtitleItem low;
    low.start = 0s;
    low.end = 1s;
    low.translated = QStringLiteral("LOW LOW");
    SubtitleItem high = low;
    high.start = 1s;
    high.end = 2s;
    high.translated = QStringLiteral("<font color=#ff0000>HIGH</font> HIGH");
    high.customPosition = QPointF(0.5, 0.2);
    cues << low << high;
    SubtitleStyle style;
    style.fontFamily = QStringLiteral("Arial");
    style.fontSize = 30;
    QTemporaryDir dir;
    const QString ass = dir.filePath(QStringLiteral("burn.ass"));
    QVERIFY(writeFile(ass, writeAssDocument(cues, style)));
    for (const int second : {0, 1}) {
        const QString png = dir.filePath(QStringLiteral("frame%1.png").arg(second));
        QVERIFY(runFfmpeg({"-f", "lavfi", "-i", "color=c=0x2040C0:s=640x360:d=2", "-vf",
                           "subtitles=" + ass, "-ss", QString::number(second) + ".5", "-frames:v", "1", png}));
        const QImage frame(png);
        QVERIFY(!frame.isNull());
        const QRgb yellow = qRgb(255, 255, 0);
        const QRgb red = qRgb(255, 0, 0);
        const QRgb box = qRgb(0x0D, 0x1A, 0x4D);   // black at 60 % over the blue
        if (second == 0) {
            // The global position (0.82 of the height): yellow text on the box, nothing above.
            QVERIFY(pixelsNear(frame, yellow, 260, 330) > 100);
            QVERIFY(pixelsNear(frame, box, 260, 330) > 500);
            QCOMPARE(pixelsNear(frame, yellow, 0, 200), 0);
        } else {
            // The cue's own position (0.2): its red and yellow words up there.
            QVERIFY(pixelsNear(frame, red, 40, 110) > 50);
            QVERIFY(pixelsNear(frame, yellow, 40, 110) > 50);
            QCOMPARE(pixelsNear(frame, yellow, 200, 360), 0);
        }
    }
}

QTEST_GUILESS_MAIN(TstAssFormat)
#include "tst_ass_format.moc"
