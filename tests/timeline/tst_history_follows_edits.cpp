// The history record of the open document follows its undo stack: after any
// kind of edit, and after undo and redo, reopening the record gives the cues
// the document has now.

#include "document/core/CueEditOps.h"
#include "document/core/DocumentHistory.h"
#include "document/core/SubtitleFormat.h"
#include "support/CueBuilders.h"
#include "timeline/core/TimingEdits.h"

#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// Start, end and text of each cue.
QStringList describe(const SubtitleList& cues)
{
    QStringList out;
    for (const SubtitleItem& c : cues)
        out << QStringLiteral("%1-%2 %3").arg(c.start.count() / 1000).arg(c.end.count() / 1000).arg(c.translated);
    return out;
}

void applyEdit(const QString& edit, SubtitleDocument& document)
{
    CueEditOps keys(document, [] { return std::optional<Duration>(2s); });
    document.setCurrentIndex(0);
    if (edit == QLatin1String("edit text"))
        document.editText(2, QStringLiteral("ပြင်ပြီး"));
    else if (edit == QLatin1String("insert"))
        document.insertCueByStart(3, tessaly_test::timedCue(11s, 12s, QStringLiteral("new")));
    else if (edit == QLatin1String("delete"))
        QVERIFY(keys.deleteCue());
    else if (edit == QLatin1String("split"))
        QVERIFY(keys.splitAtPlayhead());
    else if (edit == QLatin1String("merge"))
        QVERIFY(keys.mergeWithNext());
    else if (edit == QLatin1String("nudge"))
        QVERIFY(keys.nudgeStart(CueEditOps::nudgeStep));
    else if (edit == QLatin1String("timeline drag"))  // as the timeline commits a drag
        QVERIFY(document.retimeCue(2, 8500ms, 10500ms) >= 0);
    else if (edit == QLatin1String("fix overlaps"))
        QCOMPARE(TimingEdits::fixOverlaps(document), 1);
    else if (edit == QLatin1String("shift"))
        QVERIFY(TimingEdits::shift(document, 1, 2, 1500));
    else if (edit == QLatin1String("stretch"))
        QVERIFY(TimingEdits::stretch(document, {1000, 2000}, {8000, 10000}));
    else if (edit == QLatin1String("batch translation"))
        document.changeCues({{0, [&] { SubtitleItem c = document.cue(0); c.translated = "ko"; return c; }()}},
                            QStringLiteral("Batch translation"), SubtitleDocument::newMergeKey());
    else
        QFAIL(qPrintable(QStringLiteral("unknown edit ") + edit));
}

}  // namespace

class TstHistoryFollowsEdits : public QObject {
    Q_OBJECT
private slots:
    void recordFollowsEachEdit_data();
    void recordFollowsEachEdit();
    void undoingAnOpenRewritesNoRecord();
};

void TstHistoryFollowsEdits::recordFollowsEachEdit_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<int>("undos");   // undone after the edit
    QTest::addColumn<int>("redos");   // then redone
    for (const char* edit : {"edit text", "insert", "delete", "split", "merge", "nudge", "timeline drag",
                             "fix overlaps", "shift", "stretch", "batch translation"})
        QTest::newRow(edit) << QString::fromLatin1(edit) << 0 << 0;
    QTest::newRow("undo") << "split" << 1 << 0;
    QTest::newRow("redo") << "merge" << 1 << 1;
}

void TstHistoryFollowsEdits::recordFollowsEachEdit()
{
    QFETCH(QString, edit);
    QFETCH(int, undos);
    QFETCH(int, redos);
    using tessaly_test::timedCue;
    QTemporaryDir dir;
    SubtitleDocument document;
    UserMessages messages;
    RecentDocuments store(dir.filePath(QStringLiteral("documents")));
    DocumentHistory history(document, store, messages);
    const QString path = dir.filePath(QStringLiteral("film.srt"));
    const QString key = RecentDocuments::keyForPath(path);
    document.openDocument({timedCue(1s, 4s, QStringLiteral("one two")), timedCue(3s, 6s, QStringLiteral("three")),
                           timedCue(8s, 10s, QStringLiteral("four"))},
                          {QStringLiteral("film.srt"), QStringLiteral("film.srt"), path});
    // Opening records the file as it was read, not a rewrite of it.
    history.recordText(QStringLiteral("the file as read"));
    history.flush();
    QCOMPARE(store.content(key).value_or(QString()), QStringLiteral("the file as read"));

    const QStringList opened = describe(document.cues());
    applyEdit(edit, document);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(describe(document.cues()) != opened);
    for (int k = 0; k < undos; ++k) {
        history.flush();
        document.undoStack().undo();
    }
    for (int k = 0; k < redos; ++k) {
        history.flush();
        document.undoStack().redo();
    }
    // flush() writes what is waiting for the edits to pause; nothing waits
    // unless the last step marked the record.
    history.flush();
    const std::optional<QString> record = store.content(key);
    QVERIFY(record);
    QCOMPARE(describe(parseSubtitleDocument(*record, QStringLiteral("film.srt"))), describe(document.cues()));
}

// Undoing the opening of a second document brings the first one back as it
// was: its record keeps the text it was read with, and no record is added.
void TstHistoryFollowsEdits::undoingAnOpenRewritesNoRecord()
{
    using tessaly_test::timedCue;
    QTemporaryDir dir;
    SubtitleDocument document;
    UserMessages messages;
    RecentDocuments store(dir.filePath(QStringLiteral("documents")));
    DocumentHistory history(document, store, messages);
    document.openDocument({timedCue(1s, 2s, QStringLiteral("new work"))}, {QStringLiteral("clip.srt"), QStringLiteral("clip.srt"), {}});
    history.recordText(QStringLiteral("transcribed"));
    const QString b = dir.filePath(QStringLiteral("b.srt"));
    document.openDocument({timedCue(3s, 4s, QStringLiteral("bee"))}, {QStringLiteral("b.srt"), QStringLiteral("b.srt"), b});
    history.recordText(QStringLiteral("bee as read"));
    history.flush();
    document.undoStack().undo();
    history.flush();
    QStringList records;
    for (const RecentDocument& e : history.entries())
        records << e.name + QLatin1Char('=') + store.content(e.key).value_or(QString());
    QCOMPARE(records, (QStringList{"b.srt=bee as read", "clip.srt=transcribed"}));
}

QTEST_GUILESS_MAIN(TstHistoryFollowsEdits)
#include "tst_history_follows_edits.moc"
