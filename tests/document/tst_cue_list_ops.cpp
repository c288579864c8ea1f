// The home screen's operations on its cue list: following playback, reading
// a document in, inserting and editing cues, and the history they leave.

#include "preview/core/CueTracker.h"
#include "document/core/History.h"
#include "document/core/MyanmarUnicodeInputFormatter.h"
#include "document/core/SubtitleDocumentOps.h"
#include "document/core/SubtitleFormat.h"
#include "document/core/SubtitleTextMetrics.h"
#include "platform/core/Services.h"
#include "shell/core/AppContext.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include "support/CueBuilders.h"

using namespace std::chrono_literals;

namespace {
using tessaly_test::timedCue;

// Three cues at 1–5 s, 8–10 s and 12–14 s, so the search cases can fall inside a cue, on either
// inclusive edge, or in the 5–8 s and 10–12 s gaps.
SubtitleList threeCues()
{
    SubtitleList cues{timedCue(1s, 5s, "one"), timedCue(8s, 10s, "two"), timedCue(12s, 14s, "three")};
    renumberSubtitleList(cues);
    return cues;
}

// The history's records once its writes are done: name and stored content.
QList<QPair<QString, QString>> storedHistory(AppContext& state)
{
    // Flushed first so that pending writes have landed before the entries are read; reading them
    // earlier could miss the record a case just caused.
    state.history.flush();
    QList<QPair<QString, QString>> records;
    for (const RecentDocument& r : state.history.entries())
        records << qMakePair(r.name, state.recentDocuments.content(r.key).value_or(QStringLiteral("<unreadable>")));
    return records;
}
} // namespace

// Drives the document, the cue tracker, the document operations, the text metrics and the input
// formatter through an AppContext, with no window.
class TstCueListOps : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void searches_data();
    void searches();
    void updateRedrawsOnlyWhenActiveCueChanges();
    void seekSelectsWithoutVideo();
    void parseSelectsFirstCue();
    void parseTellsWhatWasNotRead();
    void proposal_data();
    void proposal();
    void insertRefusesInvalidInput_data();
    void insertRefusesInvalidInput();
    void insertSortsAndSelectsNewCue();
    void editMovesCueToItsPlaceAndSavesNumbered();
    void unreadableTimingLineIsRefused_data();
    void unreadableTimingLineIsRefused();
    void lineHeight_data();
    void lineHeight();
    void formatter_data();
    void formatter();
};

void TstCueListOps::initTestCase()
{
    // Runs once before every case, so each AppContext built later finds the core services
    // registered.
    registerCoreServices();
}

void TstCueListOps::init()
{
    // Every case starts with an empty history.
    QVERIFY(QDir(AppContext::defaultDataFolder() + QStringLiteral("/documents")).removeRecursively());
}

// "active" is the cue whose span holds the time, both ends included, or -1. "nearest" is that cue,
// else the next one, else the last one, or -1 on an empty list. For example, 5001 ms is 1 ms past
// cue 0, so active is -1 and nearest is cue 1 at 8 s.
void TstCueListOps::searches_data()
{
    QTest::addColumn<bool>("empty");
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<int>("active");
    QTest::addColumn<int>("nearest");
    QTest::newRow("empty list") << true << qint64(3000) << -1 << -1;
    QTest::newRow("before first cue") << false << qint64(0) << -1 << 0;
    QTest::newRow("start inclusive") << false << qint64(1000) << 0 << 0;
    QTest::newRow("inside") << false << qint64(3000) << 0 << 0;
    QTest::newRow("end inclusive") << false << qint64(5000) << 0 << 0;
    QTest::newRow("just after end: gap") << false << qint64(5001) << -1 << 1;
    QTest::newRow("gap gives next cue") << false << qint64(11000) << -1 << 2;
    QTest::newRow("last cue end") << false << qint64(14000) << 2 << 2;
    QTest::newRow("after last cue") << false << qint64(60000) << -1 << 2;
}

void TstCueListOps::searches()
{
    QFETCH(bool, empty);
    QFETCH(qint64, ms);
    QFETCH(int, active);
    QFETCH(int, nearest);
    AppContext state;
    // The empty rows leave the document as a fresh AppContext has it, with no cues.
    if (!empty)
        state.document.replaceCues(threeCues());
    QCOMPARE(state.document.activeIndexAt(std::chrono::milliseconds(ms)), active);
    QCOMPARE(state.document.nearestIndexAt(std::chrono::milliseconds(ms)), nearest);
}

// Both signals must fire only on a real change: in the trace below, 2 s enters cue 0 (one signal
// each), 3 s and 4 s add nothing, and 6 s clears the active cue and moves nearest to 1 (second
// signal each).
void TstCueListOps::updateRedrawsOnlyWhenActiveCueChanges()
{
    AppContext state;
    state.document.replaceCues(threeCues());
    state.document.setCurrentIndex(-1);
    QSignalSpy current(&state.document, &SubtitleDocument::currentIndexChanged);
    QSignalSpy nearest(&state.document, &SubtitleDocument::nearestIndexChanged);
    // The spies are attached before the tracker exists, so every emission the tracker causes is
    // counted.
    CueTracker tracker(state.document, state.player);

    tracker.updateCurrentSubtitle(2s);          // enters cue 0
    QCOMPARE(state.document.currentIndex(), 0);
    QCOMPARE(state.document.nearestIndex(), 0);
    QCOMPARE(current.count(), 1);
    QCOMPARE(nearest.count(), 1);

    tracker.updateCurrentSubtitle(3s);          // same cue: nothing at all
    tracker.updateCurrentSubtitle(4s);
    QCOMPARE(current.count(), 1);
    QCOMPARE(nearest.count(), 1);

    tracker.updateCurrentSubtitle(6s);          // gap: no active cue, nearest is the next one
    QCOMPARE(state.document.currentIndex(), -1);
    QCOMPARE(state.document.nearestIndex(), 1);
    QCOMPARE(current.count(), 2);
    QCOMPARE(nearest.count(), 2);

    // This manual change emits nearestIndexChanged on its own (count 3); at 7 s the tracker then
    // sets nearest back to 1 (count 4) while the active cue stays -1 and emits nothing.
    state.document.setNearestIndex(0);
    tracker.updateCurrentSubtitle(7s);          // only the nearest cue changes
    QCOMPARE(state.document.nearestIndex(), 1);
    QCOMPARE(current.count(), 2);
    QCOMPARE(nearest.count(), 4);
}

void TstCueListOps::seekSelectsWithoutVideo()
{
    AppContext state;
    state.document.replaceCues(threeCues());
    QSignalSpy current(&state.document, &SubtitleDocument::currentIndexChanged);
    CueTracker tracker(state.document, state.player);
    // No video is loaded, yet seeking to a cue still selects it as both current and nearest.
    tracker.seekVideoToSubtitle(2);
    QCOMPARE(state.document.currentIndex(), 2);
    QCOMPARE(state.document.nearestIndex(), 2);
    QCOMPARE(current.count(), 1);
    // Indexes outside 0..2 leave the selection and the signal count as they were.
    tracker.seekVideoToSubtitle(3);             // out of range: nothing
    tracker.seekVideoToSubtitle(-1);
    QCOMPARE(state.document.currentIndex(), 2);
    QCOMPARE(current.count(), 1);
}

void TstCueListOps::parseSelectsFirstCue()
{
    AppContext state;
    // A stale selection is set before loading so the test shows the load resets it: current 0,
    // nearest -1, subtitle deselected.
    state.document.setCurrentIndex(5);
    state.document.setNearestIndex(4);
    state.style.setSubtitleSelected(true);
    SubtitleDocumentOps ops = state.documentOps();
    // The cue numbered 2 comes first in the text; after loading, the cue at 1 s with text "a" is
    // row 0.
    ops.loadContent(QStringLiteral("2\n00:00:05,000 --> 00:00:06,000\nb\n\n1\n00:00:01,000 --> 00:00:02,000\na\n"),
                  QStringLiteral("doc.srt"));
    QCOMPARE(state.document.cues().size(), 2);
    QCOMPARE(state.document.cues()[0].translated, QStringLiteral("a"));
    QCOMPARE(state.document.currentIndex(), 0);
    QCOMPARE(state.document.nearestIndex(), -1);
    QCOMPARE(state.document.shownFileName(), QStringLiteral("doc.srt"));
    QCOMPARE(state.document.shownName(), QStringLiteral("doc.srt"));
    QVERIFY(!state.style.isSubtitleSelected());

    // Empty content loads as no cues and no current row.
    ops.loadContent(QString(), QStringLiteral("empty.srt"));
    QVERIFY(state.document.cues().isEmpty());
    QCOMPARE(state.document.currentIndex(), -1);
}

void TstCueListOps::parseTellsWhatWasNotRead()
{
    AppContext state;
    QSignalSpy messages(&state.messages, &UserMessages::message);
    SubtitleDocumentOps ops = state.documentOps();
    ops.loadContent(QStringLiteral("1\n00:00:01,000 --> 00:00:02,000\na\n\n2\n00:00:03 --> 00:00:04 --> 00:00:05\nb\n"),
                  QStringLiteral("doc.srt"));
    QCOMPARE(state.document.cues().size(), 1);
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.takeFirst().at(0).toString(), QStringLiteral("Read 1 cue; could not read line 6."));

    // Dialogue events from a file with a styles section are read as cues, and the dropped styles
    // are reported once.
    ops.loadContent(QStringLiteral("[Script Info]\n\n[V4+ Styles]\nStyle: Default,Arial,20\n\n[Events]\n"
                                 "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,a\n"
                                 "Dialogue: 0,0:00:03.00,0:00:04.00,Default,,0,0,0,,b\n"),
                  QStringLiteral("doc.ass"));
    QCOMPARE(state.document.cues().size(), 2);
    QCOMPARE(messages.size(), 1);   // once for the file, not once per event
    QCOMPARE(messages.takeFirst().at(0).toString(), QStringLiteral("Styles were not imported; the current style applies."));

    // A file read in full raises no message at all.
    ops.loadContent(QStringLiteral("1\n00:00:01,000 --> 00:00:02,000\na\n"), QStringLiteral("doc.srt"));
    QCOMPARE(messages.size(), 0);
}

void TstCueListOps::proposal_data()
{
    // In the rows below, end is the next cue's start and start is two seconds earlier, floored at
    // 0, unless the previous cue ends before the next starts. For example, 26900–28900 followed by
    // 28600 gives 26600–28600, while between 5 s and 8 s the whole gap is proposed. With no next
    // cue, two seconds are proposed after the last end.
    QTest::addColumn<QList<qint64>>("bounds");   // start, end pairs in ms
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("clamped");
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("end");
    // An empty list proposes 0–2 s at position 0.
    QTest::newRow("empty list") << QList<qint64>{} << 0 << 0 << qint64(0) << qint64(2000);
    QTest::newRow("between 5 s and 8 s") << QList<qint64>{1000, 5000, 8000, 10000} << 1 << 1 << qint64(5000) << qint64(8000);
    QTest::newRow("after last cue") << QList<qint64>{1000, 5000, 8000, 10000} << 2 << 2 << qint64(10000) << qint64(12000);
    // Never over the next cue: no room before a cue at 0, the time before one later.
    QTest::newRow("before first at 0") << QList<qint64>{0, 1000} << 0 << 0 << qint64(0) << qint64(0);
    QTest::newRow("before first at 3 s") << QList<qint64>{3000, 5000} << 0 << 0 << qint64(1000) << qint64(3000);
    QTest::newRow("touching cues") << QList<qint64>{0, 5000, 5000, 6000} << 1 << 1 << qint64(3000) << qint64(5000);
    QTest::newRow("overlapping cues") << QList<qint64>{26900, 28900, 28600, 30600} << 1 << 1 << qint64(26600) << qint64(28600);
    // Position 9 is clamped to 1, one past the only cue, so the proposal starts at its 5 s end.
    QTest::newRow("position clamped") << QList<qint64>{1000, 5000} << 9 << 1 << qint64(5000) << qint64(7000);
    QTest::newRow("negative clamped") << QList<qint64>{1000, 5000} << -3 << 0 << qint64(0) << qint64(1000);
}

void TstCueListOps::proposal()
{
    QFETCH(QList<qint64>, bounds);
    QFETCH(int, position);
    QFETCH(int, clamped);
    QFETCH(qint64, start);
    QFETCH(qint64, end);
    AppContext state;
    // Pairs are appended in order; an odd trailing value has no partner and is skipped by the k +
    // 1 bound.
    for (int k = 0; k + 1 < bounds.size(); k += 2)
        state.document.insertCue(state.document.count(), timedCue(std::chrono::milliseconds(bounds[k]), std::chrono::milliseconds(bounds[k + 1])));
    const auto p = state.documentOps().proposeInsert(position);
    QCOMPARE(p.position, clamped);
    QCOMPARE(qint64(std::chrono::duration_cast<std::chrono::milliseconds>(p.start).count()), start);
    QCOMPARE(qint64(std::chrono::duration_cast<std::chrono::milliseconds>(p.end).count()), end);
}

void TstCueListOps::insertRefusesInvalidInput_data()
{
    // Unreadable times both read as zero and so count as equal times. Text made only of spaces, a
    // newline, a tab and a byte-order mark counts as blank.
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("text");
    QTest::newRow("equal times") << "00:00:05,000" << "00:00:05,000" << "hello";
    QTest::newRow("end before start") << "00:00:06,000" << "00:00:05,000" << "hello";
    QTest::newRow("unreadable times read as zero") << "five" << "six" << "hello";
    QTest::newRow("blank text") << "00:00:05,000" << "00:00:06,000" << " \n\t\uFEFF";
}

void TstCueListOps::insertRefusesInvalidInput()
{
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(QString, text);
    AppContext state;
    state.document.replaceCues(threeCues());
    QSignalSpy messages(&state.messages, &UserMessages::message);
    // A refused insert returns false, reports one fixed message, leaves the three cues untouched
    // and writes no history record.
    QVERIFY(!state.documentOps().insertSubtitle(1, start, end, text));
    QCOMPARE(messages.count(), 1);
    QCOMPARE(messages[0][0].toString(), QStringLiteral("Enter valid start/end time and subtitle text."));
    QCOMPARE(state.document.cues().size(), 3);
    QVERIFY(storedHistory(state).isEmpty());
}

void TstCueListOps::insertSortsAndSelectsNewCue()
{
    AppContext state;
    state.document.replaceCues(threeCues());
    // Inserted at the front but starting after everything else: it moves to the end.
    QVERIFY(state.documentOps().insertSubtitle(0, QStringLiteral("00:00:20,000"), QStringLiteral("00:00:21,500"),
                                                      QStringLiteral("  \u1031\u1000 late  ")));
    QCOMPARE(state.document.cues().size(), 4);
    // The new cue starts after all others, so it lands at row 3 and becomes current; nearest is
    // cleared to -1.
    QCOMPARE(state.document.currentIndex(), 3);
    QCOMPARE(state.document.nearestIndex(), -1);
    const SubtitleItem& added = state.document.cues()[3];
    QCOMPARE(added.translated, QStringLiteral("\u1000\u1031 late"));    // trimmed and normalised
    // A newly inserted cue has the same source and translated text.
    QCOMPARE(added.sourceText, added.translated);
    QCOMPARE(added.timestamp, QStringLiteral("00:00:20,000 --> 00:00:21,500"));

    // Saved to the history under the initial document name.
    const auto history = storedHistory(state);
    QCOMPARE(history.size(), 1);
    QCOMPARE(history[0].first, QStringLiteral("NO FILE SELECTED"));
    // The stored text numbers the cue 4 and ends with its text, with no trailing blank line.
    QVERIFY(history[0].second.endsWith(QStringLiteral("4\n00:00:20,000 --> 00:00:21,500\n\u1000\u1031 late")));
    // A document without a file is recorded under the key kept for it.
    QCOMPARE(state.history.entries()[0].key, state.history.currentKey());
    QVERIFY(state.history.entries()[0].path.isEmpty());
}

void TstCueListOps::editMovesCueToItsPlaceAndSavesNumbered()
{
    AppContext state;
    state.document.replaceCues(threeCues());
    { SubtitleItem cue_ = state.document.cue(1); cue_.index = QStringLiteral("7"); state.document.setCue(1, cue_); }
    state.document.setFileName(QStringLiteral("doc.srt"));
    QSignalSpy historyChanges(&state.history, &DocumentHistory::entriesChanged);
    QVERIFY(state.documentOps().applyEdit(0, QStringLiteral("00:00:09,000 --> 00:00:09,500"), QStringLiteral("\u1031\u1000")));
    // The history write is signalled later, so the count is awaited rather than read at once.
    QTRY_COMPARE(historyChanges.count(), 1);
    // Starting at 9 s it now comes after the cue at 8 s.
    const SubtitleItem& edited = state.document.cues()[1];
    // Editing changes only the timing and the translated text; the source text "one" is kept.
    QCOMPARE(edited.sourceText, QStringLiteral("one"));
    QCOMPARE(edited.translated, QStringLiteral("\u1000\u1031"));
    QCOMPARE(edited.start, Duration(9s));
    QCOMPARE(edited.end, Duration(9500ms));
    QCOMPARE(state.document.cues()[0].translated, QStringLiteral("two"));

    const auto history = storedHistory(state);
    QCOMPARE(history.size(), 1);
    QCOMPARE(history[0].first, QStringLiteral("doc.srt"));
    // The saved text is numbered by position after the move and has no blank line after the last
    // cue.
    QCOMPARE(history[0].second,
             QStringLiteral("1\n00:00:08,000 --> 00:00:10,000\ntwo\n\n2\n00:00:09,000 --> 00:00:09,500\n\u1000\u1031\n\n"
                            "3\n00:00:12,000 --> 00:00:14,000\nthree"));
}

void TstCueListOps::unreadableTimingLineIsRefused_data()
{
    QTest::addColumn<QString>("line");
    // Each line lacks an arrow, has one side that is not a time, ends before it starts, or has
    // three sides.
    QTest::newRow("no arrow") << "no arrow here";
    QTest::newRow("one side no time") << "garbage --> 00:00:11,000";
    QTest::newRow("ends before it starts") << "00:00:11,000 --> 00:00:10,000";
    QTest::newRow("three sides") << "00:00:01,000 --> 00:00:02,000 --> 00:00:03,000";
}

void TstCueListOps::unreadableTimingLineIsRefused()
{
    QFETCH(QString, line);
    AppContext state;
    state.document.replaceCues(threeCues());
    QSignalSpy messages(&state.messages, &UserMessages::message);
    // A refused edit leaves the cue's text and start as they were, pushes nothing on the undo
    // stack and writes no history.
    QVERIFY(!state.documentOps().applyEdit(1, line, QStringLiteral("changed")));
    QCOMPARE(messages.count(), 1);
    QCOMPARE(messages[0][0].toString(), SubtitleDocumentOps::invalidTimingMessage());
    QCOMPARE(state.document.cues()[1].translated, QStringLiteral("two"));
    QCOMPARE(state.document.cues()[1].start, Duration(8s));
    QCOMPARE(state.document.undoStack().count(), 0);
    QVERIFY(storedHistory(state).isEmpty());
}

void TstCueListOps::lineHeight_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("factor");
    // The factor is 1.22 by default, empty text included, and 1.42 once any character counts as
    // Myanmar. The rows pin the edges: U+109F counts and U+10A0 does not; U+A9FF and U+AA60 count
    // and U+AA00 between them does not.
    QTest::newRow("latin") << QStringLiteral("Hello") << 1.22;
    QTest::newRow("empty") << QString() << 1.22;
    QTest::newRow("myanmar") << QStringLiteral("ok \u1019") << 1.42;
    QTest::newRow("block end U+109F") << QStringLiteral("\u109F") << 1.42;
    QTest::newRow("after block U+10A0") << QStringLiteral("\u10A0") << 1.22;
    QTest::newRow("extended A") << QStringLiteral("\uAA60") << 1.42;
    QTest::newRow("extended B") << QStringLiteral("\uA9FF") << 1.42;
    QTest::newRow("between the extensions") << QStringLiteral("\uAA00") << 1.22;
}

void TstCueListOps::lineHeight()
{
    QFETCH(QString, text);
    QFETCH(double, factor);
    QCOMPARE(subtitleLineHeightForText(text), factor);
    // The detection must agree with the factor: it is true exactly for the 1.42 rows.
    QCOMPARE(containsMyanmarText(text), factor > 1.3);
}

void TstCueListOps::formatter_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("base");
    QTest::addColumn<int>("extent");
    QTest::addColumn<int>("composingStart");
    QTest::addColumn<int>("composingEnd");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("expectedBase");
    QTest::addColumn<int>("expectedExtent");
    // E typed before its consonant: stored after it, cursor unchanged (same length).
    QTest::newRow("reorders, cursor at end") << QStringLiteral("\u1031\u1000") << 2 << 2 << -1 << -1
                                             << QStringLiteral("\u1000\u1031") << 2 << 2;
    // A byte-order mark removed before the cursor: the cursor keeps its distance from the end.
    QTest::newRow("shorter text shifts selection") << QStringLiteral("a\uFEFFbc") << 3 << 4 << -1 << -1
                                                   << QStringLiteral("abc") << 2 << 3;
    QTest::newRow("shift clamps at 0") << QStringLiteral("\uFEFF\uFEFFx") << 0 << 1 << -1 << -1
                                       << QStringLiteral("x") << 0 << 0;
    QTest::newRow("zero-width space kept") << QStringLiteral("a\u200Bb") << 3 << 3 << -1 << -1
                                           << QStringLiteral("a\u200Bb") << 3 << 3;
    // A non-empty composing range 0..2 leaves the text unreordered while it is being composed.
    QTest::newRow("composition untouched") << QStringLiteral("\u1031\u1000") << 2 << 2 << 0 << 2
                                           << QStringLiteral("\u1031\u1000") << 2 << 2;
    // An empty composing range 1..1 counts as no composition, so the text is reordered.
    QTest::newRow("empty composition range is none") << QStringLiteral("\u1031\u1000") << 2 << 2 << 1 << 1
                                                     << QStringLiteral("\u1000\u1031") << 2 << 2;
    QTest::newRow("already normal") << QStringLiteral("Hello") << 1 << 3 << -1 << -1 << QStringLiteral("Hello") << 1 << 3;
}

void TstCueListOps::formatter()
{
    QFETCH(QString, text);
    QFETCH(int, base);
    QFETCH(int, extent);
    QFETCH(int, composingStart);
    QFETCH(int, composingEnd);
    QFETCH(QString, expected);
    QFETCH(int, expectedBase);
    QFETCH(int, expectedExtent);
    const TextEditingValue in{text, base, extent, composingStart, composingEnd};
    // The old value is passed empty; the cases depend only on the new value.
    const TextEditingValue out = MyanmarUnicodeInputFormatter().formatEditUpdate({}, in);
    QCOMPARE(out.text, expected);
    QCOMPARE(out.selectionBase, expectedBase);
    QCOMPARE(out.selectionExtent, expectedExtent);
    // Unchanged input must come back equal in every field, composition included; changed output
    // must carry no composing range.
    if (expected == text)
        QVERIFY(out == in);   // unchanged values pass through as they are
    else
        QVERIFY(!out.hasComposition());
}

// The cases create no widgets, so the runner starts without a GUI application.
QTEST_GUILESS_MAIN(TstCueListOps)
#include "tst_cue_list_ops.moc"
