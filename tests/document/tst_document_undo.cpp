// The document's undoable edits: each one, undone, gives back exactly the cues
// it started from (Burmese text included), and redone, exactly its result;
// cues stay sorted and the view-facing signals describe what happened.

#include "document/core/SubtitleDocument.h"
#include "document/core/SubtitleFormat.h"

#include <QSignalSpy>
#include <QTest>

#include "support/CueBuilders.h"

using namespace std::chrono_literals;

// Registers the std::function type with Qt's meta-type system so it can serve as a QTest data
// column.
Q_DECLARE_METATYPE(std::function<void(SubtitleDocument&)>)

namespace {
using Edit = std::function<void(SubtitleDocument&)>;

using tessaly_test::timedCue;

// Burmese with stacked marks, so a cut inside a syllable would show.
const QString burmese = QStringLiteral("မင်္ဂလာပါ ခင်ဗျာ");

// Four cues at 1–4, 5–7, 8–10 and 11–13 s; cue 1 carries a custom position and cue 2 cue settings,
// so the optional fields take part in every undo check.
SubtitleList fourCues()
{
    SubtitleList cues{timedCue(1s, 4s, burmese), timedCue(5s, 7s, QStringLiteral("two")),
                      timedCue(8s, 10s, QStringLiteral("ကျေးဇူးတင်ပါတယ်")), timedCue(11s, 13s, QStringLiteral("four"))};
    cues[1].customPosition = QPointF(0.3, 0.4);
    cues[2].cueSettings = QStringLiteral("align:start");
    return cues;
}

// Every field a save, an autosave or the picture reads.
QString dump(const SubtitleList& cues)
{
    // One '|'-separated line per cue: settings, source, translation, start and end counts, the
    // position as x,y or nothing, then font size and box width with -1 when absent. Two dumps are
    // equal only when all of these fields are.
    QString out;
    for (const SubtitleItem& c : cues) {
        out += QStringLiteral("%1|%2|%3|%4|%5|").arg(c.cueSettings, c.sourceText, c.translated)
                   .arg(c.start.count()).arg(c.end.count());
        out += c.customPosition ? QStringLiteral("%1,%2").arg(c.customPosition->x()).arg(c.customPosition->y()) : QString();
        out += QStringLiteral("|%1|%2\n").arg(c.customFontSize.value_or(-1)).arg(c.customBoxWidth.value_or(-1));
    }
    return out;
}

bool sortedByStart(const SubtitleList& cues)
{
    // The comparison is strict, so neighbours that share a start pass; only a cue that starts
    // before the one ahead of it fails.
    return std::is_sorted(cues.begin(), cues.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
}
} // namespace

class TstDocumentUndo : public QObject {
    Q_OBJECT
private slots:
    void undoRedoRestoresExactCues_data();
    void undoRedoRestoresExactCues();
    void retimeKeepsOrderAndStableAmongEqualStarts();
    void splitCutsTextWhereAsked_data();
    void splitCutsTextWhereAsked();
    void refusedEditsPushNothing();
    void batchRunIsOneStepAndGesturesMerge();
    void openIsUndoableAndRestoresIdentity();
    void rowSignalsAndCurrentCueFollowTheEdit();
};

// Each row applies one edit to fourCues() and gives the undo text it must push; the cue numbers in
// that text count from 1.
void TstDocumentUndo::undoRedoRestoresExactCues_data()
{
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<QString>("stepText");
    QTest::newRow("edit text") << Edit([](SubtitleDocument& d) { d.editText(2, QStringLiteral("ပြင်ပြီး")); })
                               << "Edit cue 3";
    QTest::newRow("edit text and times, moves") << Edit([](SubtitleDocument& d) {
        // Cue 0 moved to 9–9.5 s sorts after the cues at 5 s and 8 s, so editCue returns its new
        // index, 2.
        QCOMPARE(d.editCue(0, QStringLiteral("x"), 9s, 9500ms), 2);
    }) << "Edit cue 1";
    // Cue 3 moved to 0–0.5 s sorts before all others, so it becomes index 0.
    QTest::newRow("retime to the front") << Edit([](SubtitleDocument& d) { QCOMPARE(d.retimeCue(3, 0s, 500ms), 0); })
                                         << "Retime cue 4";
    // Asked for at index 4, the cue starting at 4.5 s lands at 1, between the cues at 1 s and 5 s;
    // the returned index is where it went.
    QTest::newRow("insert") << Edit([](SubtitleDocument& d) { QCOMPARE(d.insertCueByStart(4, timedCue(4500ms, 4900ms, burmese)), 1); })
                            << "Insert cue 2";
    QTest::newRow("delete") << Edit([](SubtitleDocument& d) { d.deleteCue(1); }) << "Delete cue 2";
    QTest::newRow("split") << Edit([](SubtitleDocument& d) { QVERIFY(d.splitCue(0, 2s)); }) << "Split cue 1";
    // Merging index 1 into index 2 is labelled as cues 2 and 3.
    QTest::newRow("merge") << Edit([](SubtitleDocument& d) { QVERIFY(d.mergeWithNext(1)); }) << "Merge cues 2 and 3";
    QTest::newRow("several cues") << Edit([](SubtitleDocument& d) {
        QList<CueChange> changes;
        for (int i : {0, 2, 3}) {
            SubtitleItem c = d.cue(i);
            c.translated = QStringLiteral("ဘာသာပြန် %1").arg(i);
            c.customFontSize = 30;
            changes.append({i, c});
        }
        d.changeCues(changes, QStringLiteral("Batch translation"));
    }) << "Batch translation";
    // Only cue 0 is shifted, by 6.5 s, from 1–4 s to 7.5–10.5 s, which puts it after the cue at 5
    // s and so reorders the list.
    QTest::newRow("shift part, reorders") << Edit([](SubtitleDocument& d) { d.shiftTimes(0, 0, 6500ms); })
                                          << "Shift timings";
    // All four cues move back 2 s; cue 0's start of 1 s would fall below zero and is held at 0.
    QTest::newRow("shift all, clamps at zero") << Edit([](SubtitleDocument& d) { d.shiftTimes(0, 3, -2s); })
                                               << "Shift timings";
}

// Full dumps are compared, so every field must come back. The edit must leave exactly one undo
// step with the row's text and changed, sorted cues; undo, redo and a second undo must then give
// before, after and before.
void TstDocumentUndo::undoRedoRestoresExactCues()
{
    QFETCH(Edit, edit);
    QFETCH(QString, stepText);
    SubtitleDocument document;
    document.replaceCues(fourCues());
    const QString before = dump(document.cues());

    edit(document);
    QCOMPARE(document.undoStack().count(), 1);
    QCOMPARE(document.undoStack().undoText(), stepText);
    const QString after = dump(document.cues());
    QVERIFY(after != before);
    QVERIFY(sortedByStart(document.cues()));

    document.undoStack().undo();
    QCOMPARE(dump(document.cues()), before);
    document.undoStack().redo();
    QCOMPARE(dump(document.cues()), after);
    document.undoStack().undo();
    QCOMPARE(dump(document.cues()), before);
}

// Setting cues[2] to start at 5 s makes cues 1 and 2 share a start. Cues that tie on start keep
// their previous relative order, and retimeCue returns the index where the cue ends up, so cue 0
// stays at 0 and cue 3 stays at 3.
void TstDocumentUndo::retimeKeepsOrderAndStableAmongEqualStarts()
{
    SubtitleDocument document;
    SubtitleList cues = fourCues();
    cues[2].start = 5s;   // cues 1 and 2 start together
    document.replaceCues(cues);
    // Moved to start at 5 s too: it goes after the cue that was before it...
    QCOMPARE(document.retimeCue(0, 5s, 6s), 0);
    QCOMPARE(document.cue(0).translated, burmese);
    // ...and a later cue moved there stays after those equal starts.
    QCOMPARE(document.retimeCue(3, 5s, 6s), 3);
    QVERIFY(sortedByStart(document.cues()));
    // retimeCue reports a refusal as -1 and moves nothing.
    QCOMPARE(document.retimeCue(1, 7s, 7s), -1);   // empty range: refused
}

// A negative position stands for no cursor and becomes std::nullopt. With no cursor, or one at an
// end of the text, the cut goes to a space or line break near the middle: "one two three four"
// splits after "two".
void TstDocumentUndo::splitCutsTextWhereAsked_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    // Position 7 is the space after "two"; that space is in neither half.
    QTest::newRow("at the cursor") << "one two three" << 7 << "one two" << "three";
    QTest::newRow("halves at a space") << "one two three four" << -1 << "one two" << "three four";
    QTest::newRow("halves at a line break") << "first line\nsecond" << -1 << "first line" << "second";
    QTest::newRow("cursor at an end: halves") << "aa bb" << 0 << "aa" << "bb";
    // No space: cut between syllables as seen, never between a consonant and its marks.
    QTest::newRow("Burmese without spaces") << "ကျေးဇူးတင်" << -1 << "ကျေးဇူး" << "တင်";
}

// Cuts the single 1–5 s cue at 3 s: the first half ends and the second starts exactly there, and
// the second keeps the old end of 5 s.
void TstDocumentUndo::splitCutsTextWhereAsked()
{
    QFETCH(QString, text);
    QFETCH(int, position);
    QFETCH(QString, first);
    QFETCH(QString, second);
    SubtitleDocument document;
    document.replaceCues({timedCue(1s, 5s, text)});
    QVERIFY(document.splitCue(0, 3s, position < 0 ? std::nullopt : std::optional<int>(position)));
    QCOMPARE(document.count(), 2);
    QCOMPARE(document.cue(0).translated, first);
    QCOMPARE(document.cue(1).translated, second);
    QCOMPARE(document.cue(0).end, 3s);
    QCOMPARE(document.cue(1).start, 3s);
    QCOMPARE(document.cue(1).end, 5s);
}

// Each call below is refused, out of range or changes nothing, and none may leave a step on the
// undo stack.
void TstDocumentUndo::refusedEditsPushNothing()
{
    SubtitleDocument document;
    document.replaceCues(fourCues());
    QVERIFY(!document.splitCue(0, 1s));      // at the start: not inside
    // 4 s is cue 0's end, so this point is not inside the cue either.
    QVERIFY(!document.splitCue(0, 4s));
    QVERIFY(!document.mergeWithNext(3));     // no next cue
    // Only four cues exist, so index 7 deletes nothing.
    document.deleteCue(7);
    document.editText(0, burmese);           // unchanged
    // An end of 2 s before a start of 3 s makes editCue report -1.
    QCOMPARE(document.editCue(0, QStringLiteral("x"), 3s, 2s), -1);
    QCOMPARE(document.undoStack().count(), 0);
}

// Changes given the same merge key join the step before them, so a run of batches undoes in one
// go; a fresh key from newMergeKey opens a new step.
void TstDocumentUndo::batchRunIsOneStepAndGesturesMerge()
{
    SubtitleDocument document;
    document.replaceCues(fourCues());
    const QString before = dump(document.cues());
    const int run = SubtitleDocument::newMergeKey();
    for (int batch = 0; batch < 2; ++batch) {
        QList<CueChange> changes;
        // Batch 0 changes cues 0 and 1, batch 1 changes cues 2 and 3.
        for (int i = batch * 2; i < batch * 2 + 2; ++i) {
            SubtitleItem c = document.cue(i);
            c.translated += QStringLiteral(" (my)");
            changes.append({i, c});
        }
        document.changeCues(changes, QStringLiteral("Batch translation"), run);
    }
    QCOMPARE(document.undoStack().count(), 1);
    // A second run is a step of its own.
    SubtitleItem c = document.cue(0);
    c.translated = QStringLiteral("again");
    document.changeCues({{0, c}}, QStringLiteral("Batch translation"), SubtitleDocument::newMergeKey());
    QCOMPARE(document.undoStack().count(), 2);
    document.undoStack().undo();
    // The first undo removes the second run and the second removes the merged first run, which
    // brings back the starting cues.
    document.undoStack().undo();
    QCOMPARE(dump(document.cues()), before);
}

// Opening replaces the cues and the identity in one step labelled with the new name; undoing it
// restores the old cues and the old path together.
void TstDocumentUndo::openIsUndoableAndRestoresIdentity()
{
    SubtitleDocument document;
    document.replaceCues(fourCues());
    document.setIdentity({QStringLiteral("a.srt"), QStringLiteral("a.srt"), QStringLiteral("/one/a.srt")});
    document.openDocument({timedCue(1s, 2s, burmese)}, {QStringLiteral("b.srt"), QStringLiteral("b.srt"), QStringLiteral("/two/b.srt")});
    QCOMPARE(document.undoStack().undoText(), QStringLiteral("Open b.srt"));
    QCOMPARE(document.count(), 1);
    QCOMPARE(document.path(), QStringLiteral("/two/b.srt"));
    document.undoStack().undo();
    QCOMPARE(dump(document.cues()), dump(fourCues()));
    QCOMPARE(document.path(), QStringLiteral("/one/a.srt"));
}

// The signals must report only what changed: an insert or a removal names just its own row, and
// rows that only shift down get no cueChanged.
void TstDocumentUndo::rowSignalsAndCurrentCueFollowTheEdit()
{
    SubtitleDocument document;
    document.replaceCues(fourCues());
    document.setCurrentIndex(3);
    QSignalSpy inserted(&document, &SubtitleDocument::cuesInserted);
    QSignalSpy removed(&document, &SubtitleDocument::cuesRemoved);
    QSignalSpy changed(&document, &SubtitleDocument::cueChanged);

    // The cue at 0 s sorts to the top, so the inserted signal carries 0, 0.
    document.insertCueByStart(0, timedCue(0s, 500ms, QStringLiteral("new")));
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(inserted.first(), QVariantList({0, 0}));
    QCOMPARE(changed.count(), 0);   // no renumbering of the rows below

    document.undoStack().undo();
    QCOMPARE(removed.count(), 1);
    QCOMPARE(removed.first(), QVariantList({0, 0}));

    // A split changes its row and adds one after it; the current cue follows.
    document.setCurrentIndex(0);
    // Splitting the 1–4 s cue at 2 s changes row 0 to 1–2 s and inserts row 1 for 2–4 s; the
    // current cue stays at 0.
    QVERIFY(document.splitCue(0, 2s));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(inserted.last(), QVariantList({1, 1}));
    QCOMPARE(document.currentIndex(), 0);
}

QTEST_GUILESS_MAIN(TstDocumentUndo)
#include "tst_document_undo.moc"
