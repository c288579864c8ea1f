// The whole-file timing tools on a real document: the times typed into their
// dialogs, the sync points they refuse, and each tool as one undo step.

#include "document/core/SubtitleDocument.h"
#include "timeline/core/TimingEdits.h"

#include <QTest>

// Data-driven Qt tests in which each slot reads the rows its _data partner supplies. SyncPoint is
// registered as a metatype so it can serve as a column type. timesOf turns a document into
// millisecond start/end pairs, and toString prints those pairs when a comparison fails. The undo
// test builds the same three-cue document for every row, runs one tool, checks the new times and
// the single undo entry, then undoes and expects the original times back.
Q_DECLARE_METATYPE(SyncPoint)

namespace {

// Casts each cue's start and end to whole milliseconds, keeping document order, so lists can be
// compared with QCOMPARE.
QList<CueTiming> timesOf(const SubtitleDocument& document)
{
    QList<CueTiming> times;
    for (const SubtitleItem& cue : document.cues())
        times.append({std::chrono::duration_cast<std::chrono::milliseconds>(cue.start).count(),
                      std::chrono::duration_cast<std::chrono::milliseconds>(cue.end).count()});
    return times;
}

} // namespace

// How a failed comparison shows a time list.
char* toString(const QList<CueTiming>& times)
{
    QStringList parts;
    for (const CueTiming& t : times)
        parts << QStringLiteral("%1-%2").arg(t.startMs).arg(t.endMs);
    return qstrdup(qPrintable(parts.join(QLatin1Char(' '))));
}

class TimingEditsTest : public QObject {
    Q_OBJECT
private slots:
    void parseTime_data();
    void parseTime();
    void syncPointsProblem_data();
    void syncPointsProblem();
    void eachToolIsOneUndoStep_data();
    void eachToolIsOneUndoStep();
};

void TimingEditsTest::parseTime_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("expected");  // -1 for refused
    // 1 h + 2 min + 3.5 s gives 3600000 + 120000 + 3500 = 3723500 ms.
    QTest::newRow("h:mm:ss,mmm") << QStringLiteral("1:02:03,500") << qint64(3723500);
    QTest::newRow("mm:ss.f") << QStringLiteral("02:03.5") << qint64(123500);
    QTest::newRow("negative seconds") << QStringLiteral("-1.25") << qint64(-1250);
    QTest::newRow("plus whole seconds") << QStringLiteral(" +3 ") << qint64(3000);
    QTest::newRow("negative timecode") << QStringLiteral("-0:00:01,040") << qint64(-1040);
    QTest::newRow("seconds past 59") << QStringLiteral("0:61") << qint64(-1);
    QTest::newRow("minutes past 59") << QStringLiteral("1:60:00") << qint64(-1);
    QTest::newRow("four decimals") << QStringLiteral("1.2345") << qint64(-1);
    QTest::newRow("words") << QStringLiteral("soon") << qint64(-1);
    QTest::newRow("empty") << QString() << qint64(-1);
}

void TimingEditsTest::parseTime()
{
    QFETCH(QString, text);
    QFETCH(qint64, expected);
    const std::optional<qint64> ms = TimingEdits::parseTime(text);
    if (expected == -1) {
        // On failure, the message shows the value that was wrongly accepted.
        QVERIFY2(!ms, qPrintable(QString::number(ms.value_or(0))));
        return;
    }
    QVERIFY(ms);
    QCOMPARE(*ms, expected);
    // What is shown reads back as the same time.
    QCOMPARE(TimingEdits::parseTime(TimingEdits::formatTime(*ms)), ms);
}

void TimingEditsTest::syncPointsProblem_data()
{
    QTest::addColumn<SyncPoint>("a");
    QTest::addColumn<SyncPoint>("b");
    QTest::addColumn<bool>("usable");
    // Rows differ only in the second point, so each refusal is caused by one rule: a repeated old
    // time, a repeated new time, new times whose order is reversed, or a new time below zero.
    QTest::newRow("slower and later") << SyncPoint{1000, 2000} << SyncPoint{5000, 10000} << true;
    QTest::newRow("given in reverse") << SyncPoint{5000, 10000} << SyncPoint{1000, 2000} << true;
    QTest::newRow("same cue twice") << SyncPoint{1000, 2000} << SyncPoint{1000, 3000} << false;
    QTest::newRow("same new time") << SyncPoint{1000, 2000} << SyncPoint{5000, 2000} << false;
    QTest::newRow("order reversed") << SyncPoint{1000, 6000} << SyncPoint{5000, 2000} << false;
    QTest::newRow("before zero") << SyncPoint{1000, -500} << SyncPoint{5000, 2000} << false;
}

void TimingEditsTest::syncPointsProblem()
{
    QFETCH(SyncPoint, a);
    QFETCH(SyncPoint, b);
    QFETCH(bool, usable);
    // An empty problem text means the pair is accepted.
    QCOMPARE(TimingEdits::syncPointsProblem(a, b).isEmpty(), usable);
}

void TimingEditsTest::eachToolIsOneUndoStep_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QList<CueTiming>>("expected");
    QTest::newRow("fix overlaps: the earlier cue ends at the next start")
        << QStringLiteral("fix") << QList<CueTiming>{{1000, 2500}, {2500, 4000}, {5000, 6000}};
    QTest::newRow("shift all by +0.5 s")
        << QStringLiteral("shift all") << QList<CueTiming>{{1500, 3500}, {3000, 4500}, {5500, 6500}};
    QTest::newRow("shift from cue 2 by -0.6 s")
        << QStringLiteral("shift from 2") << QList<CueTiming>{{1000, 3000}, {1900, 3400}, {4400, 5400}};
    QTest::newRow("stretch: 1 s -> 2 s, 5 s -> 10 s")
        << QStringLiteral("stretch") << QList<CueTiming>{{2000, 6000}, {5000, 8000}, {10000, 12000}};
}

void TimingEditsTest::eachToolIsOneUndoStep()
{
    QFETCH(QString, tool);
    QFETCH(QList<CueTiming>, expected);
    SubtitleDocument document;
    SubtitleList cues;
    // The first cue ends at 3000, after the second starts at 2500, so exactly one pair overlaps.
    for (const auto& [s, e] : {std::pair{1000, 3000}, {2500, 4000}, {5000, 6000}}) {
        SubtitleItem cue;
        cue.translated = QStringLiteral("cue at %1").arg(s);
        cue.start = std::chrono::milliseconds(s);
        cue.end = std::chrono::milliseconds(e);
        cues.append(cue);
    }
    document.replaceCues(cues);
    const QList<CueTiming> before = timesOf(document);

    if (tool == QLatin1String("fix"))
        QCOMPARE(TimingEdits::fixOverlaps(document), 1);
    else if (tool == QLatin1String("shift all"))
        QVERIFY(TimingEdits::shift(document, 0, 2, 500));
    else if (tool == QLatin1String("shift from 2"))
        QVERIFY(TimingEdits::shift(document, 1, 2, -600));
    else
        QVERIFY(TimingEdits::stretch(document, {1000, 2000}, {5000, 10000}));

    QCOMPARE(timesOf(document), expected);
    // Every changed cue must fall under a single undo command.
    QCOMPARE(document.undoStack().count(), 1);
    // The texts stay with their times.
    QCOMPARE(document.cue(2).translated, QStringLiteral("cue at 5000"));
    document.undoStack().undo();
    QCOMPARE(timesOf(document), before);
}

QTEST_MAIN(TimingEditsTest)
#include "tst_timing_edits.moc"
