// The subtitle document format: time codes, the SRT/WebVTT/plain-text reader
// and the writers.

#include "document/core/MyanmarText.h"
#include "document/core/SubtitleFormat.h"

#include <QFile>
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

// One line per cue: index|timestamp|text|start ms|end ms
QStringList describe(const SubtitleList& list)
{
    QStringList out;
    for (const SubtitleItem& s : list) {
        out << QStringLiteral("%1|%2|%3|%4|%5")
                   .arg(s.index, s.timestamp, s.translated)
                   .arg(qint64(s.start.count() / 1000))
                   .arg(qint64(s.end.count() / 1000));
    }
    return out;
}

}  // namespace

class TstSubtitleFormat : public QObject {
    Q_OBJECT
private slots:
    void parseTime_data();
    void parseTime();
    void formatDuration_data();
    void formatDuration();
    void timestampRange();
    void parseDocument_data();
    void parseDocument();
    void parsedCueFields();
    void fixtures_data();
    void fixtures();
    void writeFormats_data();
    void writeFormats();
    void roundTrips_data();
    void roundTrips();
    void trimming();
};

void TstSubtitleFormat::parseTime_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("us");
    QTest::newRow("srt") << "00:00:01,000" << qint64(1'000'000);
    QTest::newRow("all fields") << "01:02:03,456" << qint64(3'723'456'000);
    QTest::newRow("no fraction") << "00:00:05" << qint64(5'000'000);
    QTest::newRow("one fraction digit") << "00:00:05,5" << qint64(5'500'000);
    QTest::newRow("full stop") << "00:00:05.25" << qint64(5'250'000);
    QTest::newRow("four fraction digits") << "00:00:01,1234" << qint64(1'123'000);
    QTest::newRow("empty fraction") << "00:00:05," << qint64(5'000'000);
    QTest::newRow("bad fraction") << "00:00:05,abc" << qint64(5'000'000);
    QTest::newRow("surrounding space") << " \t00:00:02,000\u3000" << qint64(2'000'000);
    QTest::newRow("hours past 99") << "123:00:00,000" << qint64(123) * 3'600'000'000;
    QTest::newRow("bad hours count as 0") << "ab:00:05,000" << qint64(5'000'000);
    QTest::newRow("bad seconds count as 0") << "00:01:xx,500" << qint64(60'500'000);
    QTest::newRow("vtt without hours") << "01:02.500" << qint64(62'500'000);
    QTest::newRow("vtt settings") << "00:00:02.000 align:start" << qint64(2'000'000);
    QTest::newRow("vtt no hours + settings") << "00:02.000 align:start line:0 position:10%" << qint64(2'000'000);
    QTest::newRow("srt coordinates") << "00:00:02,000 X1:40 X2:600 Y1:20 Y2:50" << qint64(2'000'000);
    QTest::newRow("empty") << "" << qint64(0);
    QTest::newRow("one part") << "12" << qint64(0);
    QTest::newRow("four parts") << "00:00:00:01" << qint64(0);
    QTest::newRow("garbage") << "not a time" << qint64(0);
    QTest::newRow("trailing word is not a setting") << "00:00:02,000 later:" << qint64(0);
    QTest::newRow("overflowing number") << "99999999999999999999:00:01" << qint64(1'000'000);
    QTest::newRow("overflowing total") << "9000000000000:00:00" << qint64(0);
}

void TstSubtitleFormat::parseTime()
{
    QFETCH(QString, text);
    QFETCH(qint64, us);
    QCOMPARE(qint64(_parseTime(text).count()), us);
}

void TstSubtitleFormat::formatDuration_data()
{
    QTest::addColumn<qint64>("us");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << "00:00:00,000";
    QTest::newRow("all fields") << qint64(3'723'456'000) << "01:02:03,456";
    QTest::newRow("sub-millisecond truncates") << qint64(1'999) << "00:00:00,001";
    QTest::newRow("100 hours") << qint64(100) * 3'600'000'000 << "100:00:00,000";
    QTest::newRow("1234 hours") << qint64(1234) * 3'600'000'000 + 61'000'000 << "1234:01:01,000";
}

void TstSubtitleFormat::formatDuration()
{
    QFETCH(qint64, us);
    QFETCH(QString, text);
    QCOMPARE(_formatSrtDuration(Duration{us}), text);
    QCOMPARE(_parseTime(text), Duration{us / 1000 * 1000});
}

void TstSubtitleFormat::timestampRange()
{
    QCOMPARE(_timestampFromDurations(1500ms, 3s), QStringLiteral("00:00:01,500 --> 00:00:03,000"));
    const auto r = _parseTimestampRange(QStringLiteral("00:00:01,500 --> 00:00:03,000"));
    QVERIFY(r);
    QCOMPARE(r->first, Duration{1500ms});
    QCOMPARE(r->second, Duration{3s});
    QVERIFY(!_parseTimestampRange(QStringLiteral("00:00:01,500 00:00:03,000")));
    QVERIFY(!_parseTimestampRange(QStringLiteral("1 --> 2 --> 3")));
    const auto junk = _parseTimestampRange(QStringLiteral("x --> y"));
    QVERIFY(junk);
    QCOMPARE(junk->first, Duration{0});
}

void TstSubtitleFormat::parseDocument_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QStringList>("cues");

    QTest::newRow("wrong and missing counters, sorted and renumbered")
        << "7\n00:00:03,000 --> 00:00:04,000\nB\n\n"
           "00:00:01,000 --> 00:00:02,000\nA\n\n"
           "7\n00:00:05,000 --> 00:00:06,000\nC"
        << "a.srt"
        << QStringList{"1|00:00:01,000 --> 00:00:02,000|A|1000|2000",
                       "2|00:00:03,000 --> 00:00:04,000|B|3000|4000",
                       "3|00:00:05,000 --> 00:00:06,000|C|5000|6000"};
    QTest::newRow("several and space-filled blank lines")
        << "1\n00:00:01,000 --> 00:00:02,000\nA  \n\n\n\n2\n00:00:02,000 --> 00:00:03,000\nB\n \t \n3\n00:00:03,000 --> 00:00:04,000\nC"
        << "a.srt"
        << QStringList{"1|00:00:01,000 --> 00:00:02,000|A|1000|2000",
                       "2|00:00:02,000 --> 00:00:03,000|B|2000|3000",
                       "3|00:00:03,000 --> 00:00:04,000|C|3000|4000"};
    QTest::newRow("timing line last keeps an empty cue")
        << "1\n00:00:01,000 --> 00:00:02,000\n\n2\n00:00:03,000 --> 00:00:04,000\nB"
        << "a.srt"
        << QStringList{"1|00:00:01,000 --> 00:00:02,000||1000|2000",
                       "2|00:00:03,000 --> 00:00:04,000|B|3000|4000"};
    QTest::newRow("lines before the timing line dropped, text lines kept")
        << "1\nstray\n 00:00:01,000 --> 00:00:02,000 \nline one\n  line two"
        << "a.srt"
        << QStringList{"1|00:00:01,000 --> 00:00:02,000|line one\n  line two|1000|2000"};
    QTest::newRow("blocks without a usable timing line skipped")
        << "1\nno timing\n\n2\n00:00:01,000 --> 00:00:02,000 --> 00:00:03,000\nX\n\n3\n00:00:04,000 --> 00:00:05,000\nY"
        << "a.srt" << QStringList{"1|00:00:04,000 --> 00:00:05,000|Y|4000|5000"};
    QTest::newRow("webvtt without identifiers, full stops and settings kept")
        << "WEBVTT\n\n00:01.000 --> 00:02.000 align:start\nA\n\n00:00:03.000 --> 00:00:04.500\nB"
        << "clip.VTT"
        << QStringList{"1|00:01.000 --> 00:02.000 align:start|A|1000|2000",
                       "2|00:00:03.000 --> 00:00:04.500|B|3000|4500"};
    QTest::newRow("webvtt recognised by its header")
        << "WEBVTT - title\n\n1\n00:00:01.000 --> 00:00:02.000\nA" << "notes.txt"
        << QStringList{"1|00:00:01.000 --> 00:00:02.000|A|1000|2000"};
    QTest::newRow("plain text fallback, three-second cues")
        << "  first \n\n second\n\t\nthird\n" << "notes.txt"
        << QStringList{"1|00:00:00,000 --> 00:00:03,000|first|0|3000",
                       "2|00:00:03,000 --> 00:00:06,000|second|3000|6000",
                       "3|00:00:06,000 --> 00:00:09,000|third|6000|9000"};
    QTest::newRow("arrows that never split into two give the fallback")
        << "a --> b --> c" << "x.srt"
        << QStringList{"1|00:00:00,000 --> 00:00:03,000|a --> b --> c|0|3000"};
    QTest::newRow("empty") << " \n\ufeff\n " << "x.srt" << QStringList{};
    QTest::newRow("header only") << "WEBVTT\n\n" << "x.vtt" << QStringList{};
    QTest::newRow("cue text normalised")
        << "1\n00:00:01,000 --> 00:00:02,000\n\u1031\u1000\u200b" << "x.srt"
        << QStringList{"1|00:00:01,000 --> 00:00:02,000|\u1000\u1031|1000|2000"};
}

void TstSubtitleFormat::parseDocument()
{
    QFETCH(QString, content);
    QFETCH(QString, fileName);
    QFETCH(QStringList, cues);
    QCOMPARE(describe(parseSubtitleDocument(content, fileName)), cues);
}

void TstSubtitleFormat::parsedCueFields()
{
    const SubtitleList list = parseSubtitleDocument(
        QStringLiteral("1\n00:00:01,000 --> 00:00:02,000\n\u1031\u1000"), QStringLiteral("a.srt"));
    QCOMPARE(list.size(), 1);
    QCOMPARE(list[0].sourceText, list[0].translated);
    QVERIFY(!list[0].customPosition && !list[0].customFontSize && !list[0].customBoxWidth);
}

void TstSubtitleFormat::fixtures_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("cues");
    QTest::newRow("crlf with byte-order mark")
        << "crlf_bom.srt"
        << QStringList{"1|00:00:01,000 --> 00:00:02,500|Hello there.|1000|2500",
                       "2|00:00:03,000 --> 00:00:04,000|No counter here.|3000|4000",
                       "3|00:00:05,000 --> 00:00:07,000|Third cue,\ntwo lines.|5000|7000"};
    QTest::newRow("webvtt with cue settings")
        << "settings.vtt"
        << QStringList{"1|00:01.000 --> 00:04.000 align:start position:10%|First line|1000|4000",
                       "2|00:04.500 --> 00:06.250 line:0|Second <i>line</i>|4500|6250",
                       "3|00:00:07.000 --> 00:01:02.500|Third\nwith two lines|7000|62500"};
    QTest::newRow("burmese typed in visual order")
        << "burmese_visual.srt"
        << QStringList{"1|00:00:00,500 --> 00:00:02,000|\u1000\u103b\u1031\u102c\u1004\u103a\u1038|500|2000",
                       "2|00:00:02,000 --> 00:00:04,000|\u1019\u103c\u1014\u103a\u1019\u102c|2000|4000",
                       "3|00:00:04,000 --> 00:00:06,000|\u1015\u103c\u1031\u102c OK|4000|6000"};
}

void TstSubtitleFormat::fixtures()
{
    QFETCH(QString, file);
    QFETCH(QStringList, cues);
    QCOMPARE(describe(parseSubtitleDocument(fixture(file), file)), cues);
}

void TstSubtitleFormat::writeFormats_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("empty");
    QTest::addColumn<QString>("expected");
    QTest::newRow("srt") << "SRT" << false
                         << "1\n00:00:01.000 --> 00:00:02.000 align:start\nA\n\n2\n00:00:03,000 --> 00:00:04,000\n\u1000\u1031";
    QTest::newRow("unknown format is srt") << "ASS" << false
                         << "1\n00:00:01.000 --> 00:00:02.000 align:start\nA\n\n2\n00:00:03,000 --> 00:00:04,000\n\u1000\u1031";
    QTest::newRow("vtt") << "VTT" << false
                         << "WEBVTT\n\n1\n00:00:01.000 --> 00:00:02.000 align:start\nA\n\n2\n00:00:03.000 --> 00:00:04.000\n\u1000\u1031";
    QTest::newRow("txt") << "TXT" << false << "A\n\u1000\u1031";
    QTest::newRow("empty srt") << "SRT" << true << "";
    QTest::newRow("empty vtt") << "VTT" << true << "WEBVTT\n\n";
    QTest::newRow("empty txt") << "TXT" << true << "";
}

void TstSubtitleFormat::writeFormats()
{
    QFETCH(QString, format);
    QFETCH(bool, empty);
    QFETCH(QString, expected);
    SubtitleList list;
    if (!empty) {
        SubtitleItem a;
        a.index = QStringLiteral("9");
        a.timestamp = QStringLiteral("00:00:01.000 --> 00:00:02.000 align:start");
        a.translated = QStringLiteral("A");
        SubtitleItem b;
        b.index = QStringLiteral("0");
        b.timestamp = QStringLiteral("00:00:03,000 --> 00:00:04,000");
        b.translated = QStringLiteral("\u1031\u1000\u25cc");  // written normalised
        list << a << b;
    }
    QCOMPARE(generateSubtitleContent(list, format), expected);
    if (!empty)
        QCOMPARE(list[0].index, QStringLiteral("1"));
}

void TstSubtitleFormat::roundTrips_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("format");
    QTest::newRow("srt to srt")
        << "1\n00:00:01,000 --> 00:00:02,500\nHello\n\n2\n00:00:03,000 --> 00:01:04,000\n\u1000\u103b\u1031\u102c\nsecond line"
        << "a.srt" << "SRT";
    QTest::newRow("vtt to vtt")
        << "WEBVTT\n\n1\n00:01.000 --> 00:04.000 align:start position:10%\nFirst line\n\n2\n00:00:07.000 --> 00:01:02.500\nThird\nwith two lines"
        << "a.vtt" << "VTT";
}

void TstSubtitleFormat::roundTrips()
{
    QFETCH(QString, content);
    QFETCH(QString, fileName);
    QFETCH(QString, format);
    SubtitleList list = parseSubtitleDocument(content, fileName);
    const QString written = generateSubtitleContent(list, format);
    QCOMPARE(written, content);
    SubtitleList again = parseSubtitleDocument(written, fileName);
    QCOMPARE(describe(again), describe(list));
}

void TstSubtitleFormat::trimming()
{
    QCOMPARE(trimSubtitleText(QStringLiteral("\ufeff \u00a0x y\u2003\n\ufeff")), QStringLiteral("x y"));
    QCOMPARE(trimSubtitleText(QStringLiteral("\u200bx")), QStringLiteral("\u200bx"));  // not white space
}

QTEST_GUILESS_MAIN(TstSubtitleFormat)
#include "tst_subtitle_format.moc"
