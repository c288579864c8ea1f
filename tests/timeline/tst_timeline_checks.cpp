// Cue timing checks and whole-list timing changes, with Burmese text counted
// the way it is read.

#include "timeline/core/CueChecks.h"

#include <QTest>

// QFETCH and addColumn keep values in QVariant, so each type used as a column, or as the element
// of a QList column, needs a registered metatype.
Q_DECLARE_METATYPE(TimedText)
Q_DECLARE_METATYPE(CueTiming)
Q_DECLARE_METATYPE(SyncPoint)

namespace {

// Builds timings from brace pairs of start and end in milliseconds, keeping their order, so a data
// row fits on one line.
QList<CueTiming> timesOf(std::initializer_list<std::pair<qint64, qint64>> pairs)
{
    QList<CueTiming> list;
    for (const auto& [start, end] : pairs)
        list.append({start, end});
    return list;
}

// Concatenates piece the given number of times; zero or a negative count gives an empty string.
QString repeated(const QString& piece, int times)
{
    QString s;
    for (int i = 0; i < times; ++i)
        s += piece;
    return s;
}

} // namespace

class TimelineChecksTest : public QObject {
    Q_OBJECT
private slots:
    void readingLength_data();
    void readingLength();
    void flags_data();
    void flags();
    void fixOverlaps_data();
    void fixOverlaps();
    void shiftTimes_data();
    void shiftTimes();
    void stretchTimes_data();
    void stretchTimes();
};

// The rows show the counting rules: a run of spaces counts as one, while edge spaces, line breaks
// and CR LF count nothing. Myanmar text counts per written unit, not per code point.
void TimelineChecksTest::readingLength_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected");
    QTest::newRow("latin word") << "Hello" << 5;
    // Two spaces collapse to one: 5 + 1 + 5 = 11.
    QTest::newRow("one space between words") << "Hello  world" << 11;
    // Only the two words count, 5 + 5 = 10: the break, the spaces around it and those at the ends
    // add nothing.
    QTest::newRow("line break and edge spaces") << "  Hello \n world  " << 10;
    QTest::newRow("CRLF") << "ab\r\ncd" << 4;
    QTest::newRow("empty") << "" << 0;
    // မ+ြ | န+် | မ+ာ: six code points, three written units.
    QTest::newRow("Myanmar word") << QStringLiteral("မြန်မာ") << 3;
    // ကျွ | န် | တော်: nine code points.
    QTest::newRow("medials and vowel signs") << QStringLiteral("ကျွန်တော်") << 3;
    // မ | န္တ | လေး: the stacked တ is part of န.
    QTest::newRow("stacked consonant") << QStringLiteral("မန္တလေး") << 3;
    // အ | င်္ဂ | လိ | ပ်: kinzi sits on the following consonant.
    QTest::newRow("kinzi") << QStringLiteral("အင်္ဂလိပ်") << 4;
    // The zero-width space adds nothing: three units in the first word plus one gives 4.
    QTest::newRow("zero-width space between words") << QStringLiteral("မြန်မာ\u200Bစာ") << 4;
    // The line break joins the lines without a counted space, unlike the space between Latin
    // words.
    QTest::newRow("two Myanmar lines") << QStringLiteral("မြန်မာ\nစာ") << 4;
    // Markup is dropped but the space between the tags stays: 2 + 1 + 3 = 6.
    QTest::newRow("tags do not count") << "<i>Hi</i> <b>you</b>" << 6;
    // Each e with its combining accent is one unit, three in all.
    QTest::newRow("combining accent") << QStringLiteral("e\u0301te\u0301") << 3;
    // Three emoji joined by zero-width joiners count as one unit, and the exclamation mark as a
    // second.
    QTest::newRow("emoji sequence") << QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467!") << 2;
}

void TimelineChecksTest::readingLength()
{
    QFETCH(QString, text);
    QFETCH(int, expected);
    QCOMPARE(CueChecks::readingLength(text), expected);
}

void TimelineChecksTest::flags_data()
{
    QTest::addColumn<QList<TimedText>>("cues");
    QTest::addColumn<QList<int>>("expected");
    using F = CueFlag;
    // Turns flag sets into plain ints so the expected column holds numbers that QCOMPARE prints on
    // failure.
    auto f = [](CueFlags flags) { return int(flags.toInt()); };
    const QString ok = QStringLiteral("Fine");
    QTest::newRow("clean") << QList<TimedText>{{0, 2000, ok}, {2500, 5000, ok}} << QList<int>{0, 0};
    QTest::newRow("touching is no overlap") << QList<TimedText>{{0, 2000, ok}, {2000, 4000, ok}} << QList<int>{0, 0};
    // Both cues of the pair are flagged; the third, starting after 4000, is not.
    QTest::newRow("overlapping pair") << QList<TimedText>{{0, 3000, ok}, {2000, 4000, ok}, {5000, 6000, ok}}
                                      << QList<int>{f(F::Overlap), f(F::Overlap), 0};
    // The first cue runs over both of the next two, which do not touch each other.
    QTest::newRow("one over two") << QList<TimedText>{{0, 5000, ok}, {1000, 2000, ok}, {3000, 4000, ok}, {6000, 7000, ok}}
                                  << QList<int>{f(F::Overlap), f(F::Overlap), f(F::Overlap), 0};
    // 699 ms is flagged and the 700 ms second cue is not, so 700 ms is the shortest length
    // allowed.
    QTest::newRow("short and its limit") << QList<TimedText>{{0, 699, ok}, {1000, 1700, ok}}
                                         << QList<int>{f(F::TooShort), 0};
    // 7001 ms is flagged while the 7000 ms second cue is not, so 7 s is the longest allowed.
    QTest::newRow("long and its limit") << QList<TimedText>{{0, 7001, ok}, {8000, 15000, ok}}
                                        << QList<int>{f(F::TooLong), 0};
    // 41 and 40 characters in two seconds: 20.5 and 20 per second.
    QTest::newRow("reading speed")
        << QList<TimedText>{{0, 2000, QString(41, QLatin1Char('a'))}, {3000, 5000, QString(40, QLatin1Char('a'))}}
        << QList<int>{f(F::TooFast), 0};
    // 21 written units (42 code points): too fast in one second, fine in 1.1 s.
    const QString burmese = repeated(QStringLiteral("မြန်မာ"), 7);
    // 21 units in 1.0 s is 21 per second; in 1.1 s it is about 19.1, under the limit of 20 shown
    // above.
    QTest::newRow("Burmese reading speed") << QList<TimedText>{{0, 1000, burmese}, {2000, 3100, burmese}}
                                           << QList<int>{f(F::TooFast), 0};
    // First cue: 500 ms is too short, 20 characters in 0.5 s is 40 per second, and it ends after
    // the second starts at 400. Second: 8600 ms is too long.
    QTest::newRow("everything at once") << QList<TimedText>{{0, 500, QString(20, QLatin1Char('x'))}, {400, 9000, ok}}
                                        << QList<int>{f(F::Overlap | F::TooShort | F::TooFast),
                                                      f(F::Overlap | F::TooLong)};
    // 800 ms passes the 700 ms minimum, and no text gives no speed, so no flag at all.
    QTest::newRow("empty text is never too fast") << QList<TimedText>{{0, 800, QString()}} << QList<int>{0};
}

// check returns one flag set per cue in list order; comparing as ints checks both the count and
// every set.
void TimelineChecksTest::flags()
{
    QFETCH(QList<TimedText>, cues);
    QFETCH(QList<int>, expected);
    const QList<CueFlags> got = CueChecks::check(cues);
    QList<int> asInts;
    for (CueFlags flags : got)
        asInts.append(int(flags.toInt()));
    QCOMPARE(asInts, expected);
}

// In each row an earlier cue's end is cut back to the start of the first later cue it runs into;
// starts never move.
void TimelineChecksTest::fixOverlaps_data()
{
    QTest::addColumn<QList<CueTiming>>("times");
    QTest::addColumn<QList<CueTiming>>("expected");
    QTest::newRow("pair") << timesOf({{0, 3000}, {2000, 4000}}) << timesOf({{0, 2000}, {2000, 4000}});
    // The long cue stops at the first cue it overlaps (1000), not the last, leaving 2000 to 3000
    // empty.
    QTest::newRow("one over two") << timesOf({{0, 5000}, {1000, 2000}, {3000, 4000}})
                                  << timesOf({{0, 1000}, {1000, 2000}, {3000, 4000}});
    // Each cut uses the next cue's start: 1500 becomes 1000 and 2500 becomes 2000.
    QTest::newRow("chain") << timesOf({{0, 1500}, {1000, 2500}, {2000, 3000}})
                           << timesOf({{0, 1000}, {1000, 2000}, {2000, 3000}});
    QTest::newRow("no overlap unchanged") << timesOf({{0, 1000}, {1000, 2000}, {2500, 3000}})
                                          << timesOf({{0, 1000}, {1000, 2000}, {2500, 3000}});
    // Equal starts are left alone, since cutting would leave the first cue zero long; both stay
    // flagged as overlapping.
    QTest::newRow("same start kept") << timesOf({{1000, 3000}, {1000, 2000}}) << timesOf({{1000, 3000}, {1000, 2000}});
    QTest::newRow("empty") << QList<CueTiming>{} << QList<CueTiming>{};
}

// The output must also pass check with no Overlap flag, except in the equal-start row, where every
// cue must still carry it.
void TimelineChecksTest::fixOverlaps()
{
    QFETCH(QList<CueTiming>, times);
    QFETCH(QList<CueTiming>, expected);
    const QList<CueTiming> fixed = CueChecks::fixOverlaps(times);
    QCOMPARE(fixed, expected);
    QList<TimedText> asCues;
    for (const CueTiming& t : fixed)
        asCues.append({t.startMs, t.endMs, QStringLiteral("x")});
    // The row is found by its tag, so renaming "same start kept" in the data function changes what
    // is expected.
    const bool sameStart = QByteArray(QTest::currentDataTag()) == "same start kept";
    for (CueFlags flags : CueChecks::check(asCues))
        QCOMPARE(flags.testFlag(CueFlag::Overlap), sameStart);
}

// Every row shifts the same input, 0–1000 and 3000–6000, built in shiftTimes.
void TimelineChecksTest::shiftTimes_data()
{
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<QList<CueTiming>>("expected");
    QTest::newRow("later") << qint64(1500) << timesOf({{1500, 2500}, {4500, 7500}});
    // 0 - 500 clamps to 0 while 1000 - 500 gives 500, so the first cue gets shorter instead of
    // moving.
    QTest::newRow("earlier") << qint64(-500) << timesOf({{0, 500}, {2500, 5500}});
    // All four times clamp to 0: the cues remain as zero-length entries instead of being dropped.
    QTest::newRow("far before 0") << qint64(-10000) << timesOf({{0, 0}, {0, 0}});
    QTest::newRow("zero") << qint64(0) << timesOf({{0, 1000}, {3000, 6000}});
}

void TimelineChecksTest::shiftTimes()
{
    QFETCH(qint64, offset);
    QFETCH(QList<CueTiming>, expected);
    QCOMPARE(CueChecks::shiftTimes(timesOf({{0, 1000}, {3000, 6000}}), offset), expected);
}

// Each SyncPoint pairs a cue time with the time it should become; times map along the line through
// both points and round to whole ms. With factor 1.0427, 52000 becomes 54220.4, so 54220, and
// 101000 becomes 105312.7, so 105313.
void TimelineChecksTest::stretchTimes_data()
{
    QTest::addColumn<SyncPoint>("a");
    QTest::addColumn<SyncPoint>("b");
    QTest::addColumn<QList<CueTiming>>("expected");
    // stretchTimes builds the same three cues again, and the two unchanged rows below expect this
    // list, so both copies must stay equal.
    const QList<CueTiming> input = timesOf({{0, 1000}, {50000, 52000}, {100000, 101000}});
    // 25 fps timing played at 23.976 fps: every time grows by 4.27 %.
    QTest::newRow("frame rate") << SyncPoint{0, 0} << SyncPoint{100000, 104270}
                                << timesOf({{0, 1043}, {52135, 54220}, {104270, 105313}});
    // Two points both off: 1 s late at 10 s, 1 s early at 110 s.
    QTest::newRow("drift") << SyncPoint{10000, 11000} << SyncPoint{110000, 109000}
                           << timesOf({{1200, 2180}, {50200, 52160}, {99200, 100180}});
    // Slope (109000 - 11000) / (110000 - 10000) = 0.98, so 0 maps to 11000 - 0.98 × 10000 = 1200;
    // swapping the points gives the same line.
    QTest::newRow("points given in reverse order") << SyncPoint{110000, 109000} << SyncPoint{10000, 11000}
                                                   << timesOf({{1200, 2180}, {50200, 52160}, {99200, 100180}});
    // Slope 1 shifted back 1000 ms: 0 would be -1000 and 1000 would be 0, so the first cue clamps
    // to 0–0.
    QTest::newRow("never before 0") << SyncPoint{1000, 0} << SyncPoint{2000, 1000}
                                    << timesOf({{0, 0}, {49000, 51000}, {99000, 100000}});
    // Two points at the same cue time give no slope, so the list comes back unchanged.
    QTest::newRow("same moment twice") << SyncPoint{5000, 6000} << SyncPoint{5000, 7000} << input;
    // A mapping that runs time backwards (slope -1) leaves the list unchanged in the same way.
    QTest::newRow("backwards mapping") << SyncPoint{0, 10000} << SyncPoint{10000, 0} << input;
}

void TimelineChecksTest::stretchTimes()
{
    QFETCH(SyncPoint, a);
    QFETCH(SyncPoint, b);
    QFETCH(QList<CueTiming>, expected);
    const QList<CueTiming> input = timesOf({{0, 1000}, {50000, 52000}, {100000, 101000}});
    QCOMPARE(CueChecks::stretchTimes(input, a, b), expected);
}

// The appless main creates no QApplication, which these calculations on plain lists do not need.
QTEST_APPLESS_MAIN(TimelineChecksTest)
#include "tst_timeline_checks.moc"
