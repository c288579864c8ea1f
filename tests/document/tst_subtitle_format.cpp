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
    // Opens the file under the document fixtures folder and reads it as UTF-8; a file that cannot
    // be opened ends the whole run through qFatal instead of failing only the current row.
    QFile f(QStringLiteral(TESSALY_FIXTURES_DIR "/document/") + name);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return QString::fromUtf8(f.readAll());
}

// One line per cue: index|timestamp|text|start ms|end ms
QStringList describe(const SubtitleList& list)
{
    // Durations count microseconds (the tables below use 1'000'000 for one second), so dividing by
    // 1000 gives whole milliseconds, truncated: 2'500'000 becomes 2500. Joining the fields with
    // '|' lets QCOMPARE on two lists show a whole differing cue.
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

// Each slot with a _data twin runs once for every row that twin adds; the other slots run once.
class TstSubtitleFormat : public QObject {
    Q_OBJECT
private slots:
    void parseTimes_data();
    void parseTimes();
    void formatDurations_data();
    void formatDurations();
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
    void tagsInExports();
    void readReport_data();
    void readReport();
    void trimming();
};

// The rows pin down how lenient parseTime is: H:M:S or M:S, a comma or full stop before the
// fraction, and the fraction read as milliseconds. A field that is not a number counts as 0
// without spoiling the others, while a wrong field count or stray text gives 0 for the whole time.
void TstSubtitleFormat::parseTimes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("us");
    QTest::newRow("srt") << "00:00:01,000" << qint64(1'000'000);
    // 1 h + 2 min + 3.456 s = 3600 + 120 + 3.456 = 3723.456 s, which is 3'723'456'000 µs.
    QTest::newRow("all fields") << "01:02:03,456" << qint64(3'723'456'000);
    QTest::newRow("no fraction") << "00:00:05" << qint64(5'000'000);
    QTest::newRow("one fraction digit") << "00:00:05,5" << qint64(5'500'000);
    QTest::newRow("full stop") << "00:00:05.25" << qint64(5'250'000);
    // Only the first three fraction digits count, so ",1234" is 123 ms and the 4 is dropped.
    QTest::newRow("four fraction digits") << "00:00:01,1234" << qint64(1'123'000);
    QTest::newRow("empty fraction") << "00:00:05," << qint64(5'000'000);
    QTest::newRow("bad fraction") << "00:00:05,abc" << qint64(5'000'000);
    // Trimming goes beyond ASCII: the leading tab and the trailing ideographic space (U+3000) are
    // both removed.
    QTest::newRow("surrounding space") << " \t00:00:02,000\u3000" << qint64(2'000'000);
    // Hours have no two-digit cap: 123 h is 123 × 3'600'000'000 µs.
    QTest::newRow("hours past 99") << "123:00:00,000" << qint64(123) * 3'600'000'000;
    QTest::newRow("bad hours count as 0") << "ab:00:05,000" << qint64(5'000'000);
    QTest::newRow("bad seconds count as 0") << "00:01:xx,500" << qint64(60'500'000);
    // With only two fields they are minutes and seconds: 1 min + 2.5 s = 62.5 s.
    QTest::newRow("vtt without hours") << "01:02.500" << qint64(62'500'000);
    QTest::newRow("vtt settings") << "00:00:02.000 align:start" << qint64(2'000'000);
    QTest::newRow("vtt no hours + settings") << "00:02.000 align:start line:0 position:10%" << qint64(2'000'000);
    // Coordinate pairs after an SRT time are passed over like WebVTT settings.
    QTest::newRow("srt coordinates") << "00:00:02,000 X1:40 X2:600 Y1:20 Y2:50" << qint64(2'000'000);
    QTest::newRow("empty") << "" << qint64(0);
    QTest::newRow("one part") << "12" << qint64(0);
    // Four fields give 0; the last three are not picked out.
    QTest::newRow("four parts") << "00:00:00:01" << qint64(0);
    QTest::newRow("garbage") << "not a time" << qint64(0);
    // A trailing word that ends in its colon is not read as a setting, and the whole time falls to
    // 0.
    QTest::newRow("trailing word is not a setting") << "00:00:02,000 later:" << qint64(0);
    // An hours field too long for a number counts as 0 like any bad field, so only the final 01
    // seconds is left: 1'000'000 µs.
    QTest::newRow("overflowing number") << "99999999999999999999:00:01" << qint64(1'000'000);
    // The hours fit in a number, but 9e12 h × 3.6e9 µs/h exceeds the qint64 range, so the whole
    // time is 0 instead of a wrapped value.
    QTest::newRow("overflowing total") << "9000000000000:00:00" << qint64(0);
}

void TstSubtitleFormat::parseTimes()
{
    QFETCH(QString, text);
    QFETCH(qint64, us);
    // count() is cast to qint64 so the fetched column and the result compare as the same type.
    QCOMPARE(qint64(parseTime(text).count()), us);
}

// formatSrtDuration writes at least two hour digits and more when needed, with a comma before
// three millisecond digits. Sub-millisecond parts are cut off, not rounded: 1'999 µs gives 001.
void TstSubtitleFormat::formatDurations_data()
{
    QTest::addColumn<qint64>("us");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << "00:00:00,000";
    QTest::newRow("all fields") << qint64(3'723'456'000) << "01:02:03,456";
    QTest::newRow("sub-millisecond truncates") << qint64(1'999) << "00:00:00,001";
    QTest::newRow("100 hours") << qint64(100) * 3'600'000'000 << "100:00:00,000";
    // 1234 h plus 61 s; the 61 s carries into the minutes as 01:01.
    QTest::newRow("1234 hours") << qint64(1234) * 3'600'000'000 + 61'000'000 << "1234:01:01,000";
}

void TstSubtitleFormat::formatDurations()
{
    QFETCH(qint64, us);
    QFETCH(QString, text);
    QCOMPARE(formatSrtDuration(Duration{us}), text);
    // The text keeps only milliseconds, so parsing it back is compared with the value truncated to
    // milliseconds: us / 1000 * 1000 turns 1'999 into 1'000.
    QCOMPARE(parseTime(text), Duration{us / 1000 * 1000});
}

void TstSubtitleFormat::timestampRange()
{
    // 1500 ms is written as 00:00:01,500, and the arrow is joined with single spaces on both
    // sides.
    QCOMPARE(timestampFromDurations(1500ms, 3s), QStringLiteral("00:00:01,500 --> 00:00:03,000"));
    const auto r = parseTimestampRange(QStringLiteral("00:00:01,500 --> 00:00:03,000"));
    QVERIFY(r);
    QCOMPARE(r->first, Duration{1500ms});
    QCOMPARE(r->second, Duration{3s});
    // Without an arrow, or with two, there is no range: nullopt.
    QVERIFY(!parseTimestampRange(QStringLiteral("00:00:01,500 00:00:03,000")));
    QVERIFY(!parseTimestampRange(QStringLiteral("1 --> 2 --> 3")));
    // A setting with a space after its colon does not stop the end time from being read.
    const auto badSetting = parseTimestampRange(QStringLiteral("00:00:01.000 --> 00:00:02.000 align: center"));
    QVERIFY(badSetting);
    QCOMPARE(badSetting->second, Duration{2s});
    // With exactly one arrow the range exists even if neither side is a time; each side falls to 0
    // as parseTime does. So only the number of arrows decides between nullopt and a value.
    const auto junk = parseTimestampRange(QStringLiteral("x --> y"));
    QVERIFY(junk);
    QCOMPARE(junk->first, Duration{0});
}

// The rows show parseSubtitleDocument choosing a reader from the content and the file name. It
// renumbers cues from 1 in start-time order and, when no block has a usable timing line, falls
// back to one three-second cue per non-blank line.
void TstSubtitleFormat::parseDocument_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QStringList>("cues");

    // The file's counters are ignored: the cues are sorted by start time (B at 3 s comes after A
    // at 1 s) and numbered 1 to 3.
    QTest::newRow("wrong and missing counters, sorted and renumbered")
        << "7\n00:00:03,000 --> 00:00:04,000\nB\n\n"
           "00:00:01,000 --> 00:00:02,000\nA\n\n"
           "7\n00:00:05,000 --> 00:00:06,000\nC"
        << "a.srt"
        << QStringList{"1|00:00:01,000 --> 00:00:02,000|A|1000|2000",
                       "2|00:00:03,000 --> 00:00:04,000|B|3000|4000",
                       "3|00:00:05,000 --> 00:00:06,000|C|5000|6000"};
    // Lines holding only spaces or tabs count as blank and separate cues, but a cue's own trailing
    // spaces stay in its text.
    QTest::newRow("several and space-filled blank lines")
        << "1\n00:00:01,000 --> 00:00:02,000\nA  \n\n\n\n2\n00:00:02,000 --> 00:00:03,000\nB\n \t \n3\n00:00:03,000 --> 00:00:04,000\nC"
        << "a.srt"
        << QStringList{"1|00:00:01,000 --> 00:00:02,000|A  |1000|2000",  // its spaces are the cue's
                       "2|00:00:02,000 --> 00:00:03,000|B|2000|3000",
                       "3|00:00:03,000 --> 00:00:04,000|C|3000|4000"};
    // A timing line with nothing after it still makes a cue, with empty text, instead of being
    // dropped.
    QTest::newRow("timing line last keeps an empty cue")
        << "1\n00:00:01,000 --> 00:00:02,000\n\n2\n00:00:03,000 --> 00:00:04,000\nB"
        << "a.srt"
        << QStringList{"1|00:00:01,000 --> 00:00:02,000||1000|2000",
                       "2|00:00:03,000 --> 00:00:04,000|B|3000|4000"};
    // Lines between a counter and its timing line are dropped, and the timing line itself is
    // trimmed; the indentation of text lines is kept.
    QTest::newRow("lines before the timing line dropped, text lines kept")
        << "1\nstray\n 00:00:01,000 --> 00:00:02,000 \nline one\n  line two"
        << "a.srt"
        << QStringList{"1|00:00:01,000 --> 00:00:02,000|line one\n  line two|1000|2000"};
    // Blocks with no timing line, or with one holding two arrows, are skipped. One cue stays
    // readable, so there is no plain-text fallback here.
    QTest::newRow("blocks without a usable timing line skipped")
        << "1\nno timing\n\n2\n00:00:01,000 --> 00:00:02,000 --> 00:00:03,000\nX\n\n3\n00:00:04,000 --> 00:00:05,000\nY"
        << "a.srt" << QStringList{"1|00:00:04,000 --> 00:00:05,000|Y|4000|5000"};
    // The .VTT extension is recognised in upper case. Timing lines are stored as written, with
    // full stops, the hour-less form and settings, while start and end are still read.
    QTest::newRow("webvtt without identifiers, full stops and settings kept")
        << "WEBVTT\n\n00:01.000 --> 00:02.000 align:start\nA\n\n00:00:03.000 --> 00:00:04.500\nB"
        << "clip.VTT"
        << QStringList{"1|00:01.000 --> 00:02.000 align:start|A|1000|2000",
                       "2|00:00:03.000 --> 00:00:04.500|B|3000|4500"};
    // The WEBVTT header selects the WebVTT reader even when the file name ends in .txt.
    QTest::newRow("webvtt recognised by its header")
        << "WEBVTT - title\n\n1\n00:00:01.000 --> 00:00:02.000\nA" << "notes.txt"
        << QStringList{"1|00:00:01.000 --> 00:00:02.000|A|1000|2000"};
    // In the fallback, cue n runs from (n−1)×3 s to n×3 s, each line is trimmed and blank lines
    // are skipped: "third" is cue 3, 6 s to 9 s.
    QTest::newRow("plain text fallback, three-second cues")
        << "  first \n\n second\n\t\nthird\n" << "notes.txt"
        << QStringList{"1|00:00:00,000 --> 00:00:03,000|first|0|3000",
                       "2|00:00:03,000 --> 00:00:06,000|second|3000|6000",
                       "3|00:00:06,000 --> 00:00:09,000|third|6000|9000"};
    // Unlike the row above with one usable block, no block here is usable, so the whole text
    // becomes one fallback cue.
    QTest::newRow("arrows that never split into two give the fallback")
        << "a --> b --> c" << "x.srt"
        << QStringList{"1|00:00:00,000 --> 00:00:03,000|a --> b --> c|0|3000"};
    // Text holding only white space and a byte-order mark gives no cues at all, not one empty
    // fallback cue.
    QTest::newRow("empty") << " \n\ufeff\n " << "x.srt" << QStringList{};
    QTest::newRow("null") << QString() << "x.srt" << QStringList{};
    QTest::newRow("header only") << "WEBVTT\n\n" << "x.vtt" << QStringList{};
    // A timing line starts a new cue even without a blank line before it.
    QTest::newRow("webvtt timing line right after text")
        << "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nyeah\n00:00:02.000 --> 00:00:03.000\nwhat\n" << "a.vtt"
        << QStringList{"1|00:00:01.000 --> 00:00:02.000|yeah|1000|2000",
                       "2|00:00:02.000 --> 00:00:03.000|what|2000|3000"};
    // In SRT, a counter directly above such a timing line is taken as the counter, not as text of
    // the previous cue; a timing line with no counter works the same.
    QTest::newRow("srt timing line right after text, with and without counter")
        << "1\n00:00:01,000 --> 00:00:02,000\nyeah\n2\n00:00:02,000 --> 00:00:03,000\nwhat\n00:00:04,000 --> 00:00:05,000\nso"
        << "a.srt"
        << QStringList{"1|00:00:01,000 --> 00:00:02,000|yeah|1000|2000",
                       "2|00:00:02,000 --> 00:00:03,000|what|2000|3000",
                       "3|00:00:04,000 --> 00:00:05,000|so|4000|5000"};
    // Inside a cue, a line with an arrow or a colon stays text when it does not read as a timing
    // line.
    QTest::newRow("a text line holding an arrow stays text")
        << "1\n00:00:01,000 --> 00:00:02,000\nleft --> right\n10:00 is late" << "a.srt"
        << QStringList{"1|00:00:01,000 --> 00:00:02,000|left --> right\n10:00 is late|1000|2000"};
    QTest::newRow("badly formed setting leaves the end time")
        << "WEBVTT\n\n00:00:00.000 --> 00:00:01.000 align: center\nA" << "a.vtt"
        << QStringList{"1|00:00:00.000 --> 00:00:01.000 align: center|A|0|1000"};
    // A lone carriage return ends a line even in a file that otherwise uses CRLF, so "up\rdown"
    // becomes two text lines.
    QTest::newRow("lone carriage returns, also inside a crlf file")
        << "1\r\n00:00:01,000 --> 00:00:02,000\r\nup\rdown\r\n\r\n2\r00:00:03,000 --> 00:00:04,000\rB" << "a.srt"
        << QStringList{"1|00:00:01,000 --> 00:00:02,000|up\ndown|1000|2000",
                       "2|00:00:03,000 --> 00:00:04,000|B|3000|4000"};
    // Text after a blank line belongs to the same cue until a timing line appears; that later line
    // is trimmed, so "  B  " becomes B.
    QTest::newRow("blank line inside a cue keeps the rest")
        << "1\n00:00:01,000 --> 00:00:02,000\nA\n\n  B  \n\n2\n00:00:03,000 --> 00:00:04,000\nC" << "a.srt"
        << QStringList{"1|00:00:01,000 --> 00:00:02,000|A\nB|1000|2000",
                       "2|00:00:03,000 --> 00:00:04,000|C|3000|4000"};
    // A counter separated from its timing line by a blank line is dropped, not appended to cue A.
    QTest::newRow("counter apart from its timing line is not text")
        << "1\n00:00:01,000 --> 00:00:02,000\nA\n\n2\n\n00:00:03,000 --> 00:00:04,000\nB" << "a.srt"
        << QStringList{"1|00:00:01,000 --> 00:00:02,000|A|1000|2000",
                       "2|00:00:03,000 --> 00:00:04,000|B|3000|4000"};
    // A WebVTT NOTE block is skipped with all its lines.
    QTest::newRow("webvtt note between cues is not cue text")
        << "WEBVTT\n\n00:01.000 --> 00:02.000\nA\n\nNOTE a comment\nover two lines\n\n00:03.000 --> 00:04.000\nB"
        << "a.vtt"
        << QStringList{"1|00:01.000 --> 00:02.000|A|1000|2000", "2|00:03.000 --> 00:04.000|B|3000|4000"};
    // Text after an unreadable cue, even past a blank line, is dropped with that cue instead of
    // joining another.
    QTest::newRow("text after an unreadable cue is dropped with it")
        << "1\n00:00:01,000 --> 00:00:02,000 --> 00:00:03,000\nX\n\nmore X\n\n2\n00:00:04,000 --> 00:00:05,000\nY"
        << "a.srt" << QStringList{"1|00:00:04,000 --> 00:00:05,000|Y|4000|5000"};
    // The spaced arrow "-- >" is read and written back as "-->", and the coordinates after it are
    // kept.
    QTest::newRow("arrow variant written back with the usual arrow")
        << "1\n00:00:01,000 -- > 00:00:02,000 X1:40\nA" << "a.srt"
        << QStringList{"1|00:00:01,000 --> 00:00:02,000 X1:40|A|1000|2000"};
    // In plain text "->" does not make a timing line, so the fallback gives one cue per line.
    QTest::newRow("an arrow variant in plain text is no timing line")
        << "a -> b\nc" << "notes.txt"
        << QStringList{"1|00:00:00,000 --> 00:00:03,000|a -> b|0|3000", "2|00:00:03,000 --> 00:00:06,000|c|3000|6000"};
    // Cue text is normalised on reading: the two code points swap places and the trailing
    // byte-order mark goes.
    QTest::newRow("cue text normalised")
        << "1\n00:00:01,000 --> 00:00:02,000\n\u1031\u1000\ufeff" << "x.srt"
        << QStringList{"1|00:00:01,000 --> 00:00:02,000|\u1000\u1031|1000|2000"};
    // Zero-width spaces and the spaces that end a cue are the file's.
    QTest::newRow("zero-width space and trailing spaces kept")
        << "1\n00:00:01,000 --> 00:00:02,000\nက\u200bခ  \n\n" << "x.srt"
        << QStringList{"1|00:00:01,000 --> 00:00:02,000|က\u200bခ  |1000|2000"};
}

void TstSubtitleFormat::parseDocument()
{
    QFETCH(QString, content);
    QFETCH(QString, fileName);
    QFETCH(QStringList, cues);
    // Compares the whole document as a list of described lines, so a mismatch shows the first
    // differing cue.
    QCOMPARE(describe(parseSubtitleDocument(content, fileName)), cues);
}

// A freshly read cue has sourceText equal to its normalised translated text, and no custom
// position, font size or box width.
void TstSubtitleFormat::parsedCueFields()
{
    const SubtitleList list = parseSubtitleDocument(
        QStringLiteral("1\n00:00:01,000 --> 00:00:02,000\n\u1031\u1000"), QStringLiteral("a.srt"));
    QCOMPARE(list.size(), 1);
    QCOMPARE(list[0].sourceText, list[0].translated);
    QVERIFY(!list[0].customPosition && !list[0].customFontSize && !list[0].customBoxWidth);
}

// These rows read files from the fixtures folder. The expected cues for the ASS and SSA files use
// SRT-style timestamps with a comma and three millisecond digits: 62340 ms reads as 00:01:02,340.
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
    // Inline timestamps and <c> class tags inside the text are kept exactly as written.
    QTest::newRow("downloaded captions, timing lines right after text")
        << "youtube_captions.vtt"
        << QStringList{"1|00:00:01.000 --> 00:00:02.000 align:start position:0%|yeah|1000|2000",
                       "2|00:00:02.000 --> 00:00:03.000 align:start position:0%|what|2000|3000",
                       "3|00:00:03.000 --> 00:00:05.500 align:start position:0%|"
                       "so<00:00:03.500><c> we</c><00:00:04.000><c> went</c>|3000|5500",
                       "4|00:00:05.500 --> 00:00:07.000 align:start position:0%|<c.colorE5E5E5>to the</c> market|5500|7000"};
    QTest::newRow("old mac editor, carriage returns only")
        << "mac_classic.srt"
        << QStringList{"1|00:00:01,000 --> 00:00:02,500|Old Mac editor|1000|2500",
                       "2|00:00:03,000 --> 00:00:04,000|Second cue,\ntwo lines|3000|4000",
                       "3|00:00:05,000 --> 00:00:06,000|Third|5000|6000"};
    QTest::newRow("italics and font colours kept as written")
        << "italics_colors.srt"
        << QStringList{"1|00:00:01,000 --> 00:00:03,000|<i>Where are you going?</i>|1000|3000",
                       "2|00:00:03,500 --> 00:00:05,000|<font color=\"#ffff00\">Nowhere.</font> <b>Really</b>|3500|5000",
                       "3|00:00:05,500 --> 00:00:07,000|{\\an8}<I>Upper-case</I> and <u>underlined</u>|5500|7000",
                       "4|00:00:07,500 --> 00:00:09,000|<font color=red><i>Red italic</i></font>|7500|9000"};
    // Malformed settings stay in the stored timing line, and each end time is still read.
    QTest::newRow("badly formed cue settings")
        << "bad_cue_setting.vtt"
        << QStringList{"1|00:00:00.000 --> 00:00:01.000 align: center|Setting with a space|0|1000",
                       "2|00:00:01.500 --> 00:00:03.000 position:10%,line-left size: 50%|Another one|1500|3000",
                       "3|00:00:03.500 --> 00:00:04.000 line:0|Well formed|3500|4000"};
    // Four arrow spellings are all stored with the usual "-->".
    QTest::newRow("arrow variants")
        << "arrow_variants.srt"
        << QStringList{"1|00:00:01,000 --> 00:00:02,000|Space in the arrow|1000|2000",
                       "2|00:00:03,000 --> 00:00:04,000|Short arrow|3000|4000",
                       "3|00:00:05,000 --> 00:00:06,000|Em dash|5000|6000",
                       "4|00:00:07,000 --> 00:00:08,000|Usual arrow|7000|8000"};
    QTest::newRow("blank line inside a cue, counter without blank line")
        << "blank_line_in_cue.srt"
        << QStringList{"1|00:00:01,000 --> 00:00:03,000|First line of the cue\nsecond line after a blank line|1000|3000",
                       "2|00:00:04,000 --> 00:00:05,000|Next cue|4000|5000",
                       "3|00:00:06,000 --> 00:00:07,000|No blank line before this counter|6000|7000"};
    QTest::newRow("ass as an ordinary editor writes it")
        << "aegisub.ass"
        << QStringList{"1|00:00:01,000 --> 00:00:03,500|Hello, world.\nSecond line|1000|3500",
                       "2|00:00:04,000 --> 00:00:06,250|<i>Italic</i> and <b>bold</b>|4000|6250",
                       "3|00:00:07,000 --> 00:00:09,000|Town Hall|7000|9000",
                       "4|00:00:10,000 --> 00:00:11,000|<i>Never closed\u00a0end</i>|10000|11000",
                       "5|00:01:02,340 --> 01:00:00,000|Last|62340|3600000"};
    QTest::newRow("ssa with its own event format")
        << "classic.ssa"
        << QStringList{"1|00:00:02,000 --> 00:00:04,000|First SSA line|2000|4000",
                       "2|00:00:05,000 --> 00:00:07,000|<i>Second</i>\nline|5000|7000"};
}

void TstSubtitleFormat::fixtures()
{
    QFETCH(QString, file);
    QFETCH(QStringList, cues);
    // The fixture's name doubles as the file name, so its extension takes part in choosing the
    // reader.
    QCOMPARE(describe(parseSubtitleDocument(fixture(file), file)), cues);
}

// Unknown format names write SRT. SRT keeps each stored timestamp unchanged, full stops included,
// and VTT turns a comma into a full stop. TXT writes only the text lines; an empty VTT document is
// still its header.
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
        // Counters 9 and 0 are on purpose: the writer numbers from 1 whatever is stored.
        a.index = QStringLiteral("9");
        a.timestamp = QStringLiteral("00:00:01.000 --> 00:00:02.000 align:start");
        a.translated = QStringLiteral("A");
        SubtitleItem b;
        b.index = QStringLiteral("0");
        b.timestamp = QStringLiteral("00:00:03,000 --> 00:00:04,000");
        // Text is normalised on writing: in every expected output the first two code points have
        // swapped and the third is gone.
        b.translated = QStringLiteral("\u1031\u1000\u25cc");  // written normalised
        list << a << b;
    }
    QCOMPARE(generateSubtitleContent(list, format), expected);
    if (!empty)
        QCOMPARE(list[0].index, QStringLiteral("1"));
}

// Each input is already in the writer's exact form, so writing it back must give the same text,
// character for character.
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
    QTest::newRow("srt with tags to srt")
        << "1\n00:00:01,000 --> 00:00:02,500\n<i>Hello</i> <font color=\"#ffff00\">there</font>\n\n"
           "2\n00:00:03,000 --> 00:00:04,000\n{\\an8}<b>top</b>"
        << "a.srt" << "SRT";
    QTest::newRow("vtt with voices and classes to vtt")
        << "WEBVTT\n\n1\n00:01.000 --> 00:02.000\n<v Roger Bingham>We are in New York City\n\n"
           "2\n00:02.000 --> 00:04.000\n<c.yellow>so</c><00:03.000> <lang en>we</lang> &amp; they"
        << "a.vtt" << "VTT";
}

void TstSubtitleFormat::roundTrips()
{
    QFETCH(QString, content);
    QFETCH(QString, fileName);
    QFETCH(QString, format);
    SubtitleList list = parseSubtitleDocument(content, fileName);
    const QString written = generateSubtitleContent(list, format);
    // Writing must reproduce the input exactly, and the written text must read back into the same
    // cues.
    QCOMPARE(written, content);
    SubtitleList again = parseSubtitleDocument(written, fileName);
    QCOMPARE(describe(again), describe(list));
}

void TstSubtitleFormat::tagsInExports()
{
    // SRT export keeps the tags as written, while TXT export strips the HTML-like tags and {\an8}
    // and puts one cue per line.
    SubtitleList list = parseSubtitleDocument(fixture(QStringLiteral("italics_colors.srt")), QStringLiteral("x.srt"));
    const QString srt = generateSubtitleContent(list, QStringLiteral("SRT"));
    QVERIFY(srt.contains(QLatin1String("<font color=\"#ffff00\">Nowhere.</font> <b>Really</b>")));
    QCOMPARE(generateSubtitleContent(list, QStringLiteral("TXT")),
             QStringLiteral("Where are you going?\nNowhere. Really\nUpper-case and underlined\nRed italic"));
}

// Each row gives the cue count and the message the report produces; a file read whole gives an
// empty message.
void TstSubtitleFormat::readReport_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("cues");
    QTest::addColumn<QString>("message");
    QTest::newRow("whole file") << "italics_colors.srt" << 4 << "";
    QTest::newRow("one cue unreadable") << "partly_broken.srt" << 2 << "Read 2 cues; could not read line 6.";
    QTest::newRow("ass styles dropped") << "aegisub.ass" << 5 << "Styles were not imported; the current style applies.";
    QTest::newRow("ssa styles dropped") << "classic.ssa" << 2 << "Styles were not imported; the current style applies.";
}

void TstSubtitleFormat::readReport()
{
    QFETCH(QString, file);
    QFETCH(int, cues);
    QFETCH(QString, message);
    const SubtitleReadResult read = readSubtitleDocument(fixture(file), file);
    QCOMPARE(read.cues.size(), cues);
    QCOMPARE(read.report.cueCount, cues);
    QCOMPARE(read.report.userMessage(), message);

    // Several unreadable parts: the first one's line (counted through blank
    // lines, a leading byte-order mark and lone carriage returns) and how many more.
    const QString several = QStringLiteral("\ufeff\r\r1\r00:00:01,000 --> 00:00:02,000\rA\r\r"
                                           "00:00:03 --> 00:00:04 --> 00:00:05\rB\r\r"
                                           "00:00:06 --> 00:00:07 --> 00:00:08\rC\r\r"
                                           "3\r00:00:09,000 --> 00:00:10,000\rD");
    // Counting lines: the byte-order mark takes no line and each \r ends one, so 1=empty, 2=empty,
    // 3="1", 4=timing, 5=A, 6=empty, 7=first double-arrow line. The second double-arrow block is
    // the "1 more part", and cues A and D make 2.
    QCOMPARE(readSubtitleDocument(several, QStringLiteral("s.srt")).report.userMessage(),
             QStringLiteral("Read 2 cues; could not read line 7 and 1 more part."));
}

void TstSubtitleFormat::trimming()
{
    // The byte-order mark, the no-break space, the em space and the newline all count as white
    // space at either end; the inner space stays.
    QCOMPARE(trimSubtitleText(QStringLiteral("\ufeff \u00a0x y\u2003\n\ufeff")), QStringLiteral("x y"));
    // A zero-width space is not white space, so it stays at the start.
    QCOMPARE(trimSubtitleText(QStringLiteral("\u200bx")), QStringLiteral("\u200bx"));  // not white space
}

// Runs the slots with a core application and no GUI. The .moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TstSubtitleFormat)
#include "tst_subtitle_format.moc"
