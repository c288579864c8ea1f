// Autosave: the file format's round trip, the debounced writes, clearing,
// recovery of what was left behind and skipping of damaged files.

#include "StorageFixture.h"

#include "document/core/Autosave.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

using namespace storage_fixture;
using namespace std::chrono_literals;

// Registers SubtitleList with Qt's meta-type system, so QTest::addColumn<SubtitleList> and QFETCH
// can carry whole cue lists as row data.
Q_DECLARE_METATYPE(SubtitleList)

class TstAutosave : public QObject {
    Q_OBJECT
private slots:
    void roundTrip_data();
    void roundTrip();
    void changesAreCoalescedIntoOneWrite();
    void keepsWritingWhileChangesGoOn();
    void sourceIsReadWhenTheWriteIsDue();
    void clearRemovesFileAndPendingChanges();
    void recoveryOffersOnlyDocumentsNotInUse();
    void damagedFilesAreSkipped_data();
    void damagedFilesAreSkipped();
};

// The rows are a generated document, an empty list (the file must still hold a valid header with
// zero cues) and three hand-built cues that test escaping, absent versus zero fields, and numeric
// precision.
void TstAutosave::roundTrip_data()
{
    QTest::addColumn<SubtitleList>("cues");
    QTest::newRow("burmese, placement on some cues") << makeDocument(60, 3);
    QTest::newRow("empty document") << SubtitleList{};

    // The text fields mix a zero-width non-joiner, CRLF, double quotes, a backslash, a tab, an
    // emoji, a Myanmar stacking code point and an embedded NUL. Whatever escaping the writer uses
    // must bring each of them back unchanged. The empty braces leave the placement fields of edge
    // unset, which is what the zeros row is compared against.
    SubtitleItem edge{QStringLiteral("ရှေ့\u200cဆက်\r\n\"quoted\" back\\slash\ttab"),
                      QStringLiteral("😀 ကြ\u1039ပ \u0000 end"),
                      Duration{0}, Duration{std::numeric_limits<qint64>::max() / 1024}, {}, {}, {},
                      QStringLiteral("line:10% \"align\":start")};
    SubtitleItem zeros = edge;  // present but zero differs from absent
    zeros.customPosition = QPointF(0, 0);
    zeros.customFontSize = 0.0;
    zeros.customBoxWidth = 0.0;
    SubtitleItem fractions = edge;
    // A negative start and values with no exact binary form (1/3, 0.1 + 0.2, 1e-300) only compare
    // equal after the read if the format keeps signed times and doubles at full precision.
    fractions.start = Duration{-1'500'000};
    fractions.customPosition = QPointF(1.0 / 3.0, 2.0 / 3.0);
    fractions.customFontSize = 0.1 + 0.2;
    fractions.customBoxWidth = 1e-300;
    QTest::newRow("edge values") << SubtitleList{edge, zeros, fractions};
}

void TstAutosave::roundTrip()
{
    QFETCH(SubtitleList, cues);
    QTemporaryDir dir;
    const QString path = dir.filePath("doc.json");
    // Both name and path are Burmese, to exercise non-ASCII text in the header. The time carries
    // milliseconds and UTC, so the savedAt comparison shows that both survive. 12345 never matches
    // a row's size.
    const AutosaveInfo info{QStringLiteral("id-1"), QStringLiteral("ဇာတ်ကား.srt"),
                            QStringLiteral("/home/user/မြန်မာ/ဇာတ်ကား.srt"),
                            QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9, 321), Qt::UTC), 12345};
    const WriteResult written = writeAutosaveFile(path, info, cues);
    QVERIFY2(written.ok, qPrintable(written.message));

    QString problem;
    const std::optional<AutosaveContent> read = readAutosaveFile(path, &problem);
    QVERIFY2(read, qPrintable(problem));
    QCOMPARE(read->info.id, info.id);
    QCOMPARE(read->info.name, info.name);
    QCOMPARE(read->info.originalPath, info.originalPath);
    QCOMPARE(read->info.savedAt, info.savedAt);
    QCOMPARE(read->info.cueCount, cues.size());  // counted from the cues, not taken from the caller
    // firstDifference returning -1 is read here as "no cue differs", and it is checked against the
    // list that was written.
    QCOMPARE(firstDifference(read->cues, cues), -1);
}

void TstAutosave::changesAreCoalescedIntoOneWrite()
{
    QTemporaryDir dir;
    // Neither data nor data/autosave exists yet, so Autosave has to create both levels. The checks
    // at the end require 0700 on each of them.
    const QString folder = dir.filePath("data/autosave");
    Autosave autosave(folder);
    // This sets a 50 ms quiet delay and a 5000 ms longest delay. The five changes below come back
    // to back, well inside 50 ms, so they should end in a single write.
    autosave.setDelays(50ms, 5000ms);
    QSignalSpy saved(&autosave, &Autosave::saved);
    const QString id = Autosave::newId();
    autosave.setDocument({id, QStringLiteral("a.srt"), QStringLiteral("/x/a.srt")});
    for (int version = 1; version <= 5; ++version)
        autosave.documentChanged(makeDocument(30, version));
    // The UI thread only noted the change: nothing is on disk yet.
    QVERIFY(autosave.hasPendingChanges());
    QVERIFY(!QFile::exists(folder + "/" + id + ".json"));

    // After the first saved signal, pending writes are drained. The test then waits a further 100
    // ms, twice the quiet delay, so that a second, late write would still show up in the count.
    QVERIFY(saved.wait(5000));
    autosave.waitForWrites();
    QTest::qWait(100);
    QCOMPARE(saved.count(), 1);
    QCOMPARE(saved.first().at(0).toString(), id);
    const std::optional<AutosaveContent> content = autosave.load(id);
    QVERIFY(content);
    // Only version 5, the last change, is on disk. The versions before it were never written on
    // their own.
    QCOMPARE(firstDifference(content->cues, makeDocument(30, 5)), -1);
    QCOMPARE(content->info.name, QStringLiteral("a.srt"));
    QCOMPARE(modeOf(folder), 0700);
    QCOMPARE(modeOf(dir.filePath("data")), 0700);
    QCOMPARE(modeOf(folder + "/" + id + ".json"), 0600);
}

void TstAutosave::keepsWritingWhileChangesGoOn()
{
    // Changes every 20 ms never leave a quiet second; the longest delay still
    // gets them written.
    QTemporaryDir dir;
    Autosave autosave(dir.path());
    autosave.setDelays(1000ms, 150ms);
    // When the longest delay given is shorter than the quiet delay, it is raised to the quiet
    // delay.
    QCOMPARE(autosave.longestDelay(), 1000ms);  // never shorter than the quiet delay
    autosave.setDelays(1000ms, 2000ms);
    // The last call leaves a 100 ms quiet delay and a 200 ms longest delay. The 20 ms spacing in
    // the loop is under the quiet delay, so only the longest delay can trigger the write. The loop
    // stops at the first saved signal, or after about 2 s.
    autosave.setDelays(100ms, 200ms);
    QSignalSpy saved(&autosave, &Autosave::saved);
    autosave.setDocument({Autosave::newId(), QStringLiteral("b.srt"), {}});
    for (int version = 0; version < 100 && saved.isEmpty(); ++version) {
        autosave.documentChanged(makeDocument(5, version));
        QTest::qWait(20);
    }
    QVERIFY(!saved.isEmpty());
}

void TstAutosave::sourceIsReadWhenTheWriteIsDue()
{
    QTemporaryDir dir;
    Autosave autosave(dir.path());
    autosave.setDelays(20ms, 20ms);
    SubtitleList editorCues = makeDocument(50, 1);
    int taken = 0;
    // The source callback supplies the cues when a write is due. Its counter records how often it
    // is asked. documentChanged() without a list only marks the document as changed.
    autosave.setSource([&] {
        ++taken;
        return editorCues;
    });
    const QString id = Autosave::newId();
    autosave.setDocument({id, QStringLiteral("d.srt"), {}});
    autosave.documentChanged();
    editorCues = makeDocument(50, 2);  // edited again before the write is due
    autosave.documentChanged();
    QCOMPARE(taken, 0);
    QSignalSpy saved(&autosave, &Autosave::saved);
    QVERIFY(saved.wait(5000));
    // Two changes lead to one read of the source, and the file holds version 2. That is the list
    // as it stood at write time, not at the first change.
    QCOMPARE(taken, 1);
    QCOMPARE(versionOf(autosave.load(id).value_or(AutosaveContent{}).cues), 2);
    // The worker made its own copy: the editor's list is its own again, so
    // the next edit does not copy the whole list.
    QVERIFY(editorCues.isDetached());
}

void TstAutosave::clearRemovesFileAndPendingChanges()
{
    QTemporaryDir dir;
    Autosave autosave(dir.path());
    // With 10 ms delays, flush writes version 1 at once. Version 2 is then left pending, so clear
    // has both a file and a pending change to remove.
    autosave.setDelays(10ms, 10ms);
    const QString id = Autosave::newId();
    const QString file = dir.filePath(id + ".json");
    autosave.setDocument({id, QStringLiteral("c.srt"), {}});
    autosave.documentChanged(makeDocument(20, 1));
    autosave.flush();
    // A newer change is pending when the document is saved by the user.
    autosave.documentChanged(makeDocument(20, 2));
    autosave.clear(id);
    QVERIFY(!autosave.hasPendingChanges());
    // The test drains, sleeps past both 10 ms delays and drains again. A write scheduled before
    // clear would therefore have landed by the time the file's absence is checked.
    autosave.waitForWrites();
    QTest::qWait(50);
    autosave.waitForWrites();
    QVERIFY(!QFile::exists(file));

    // Editing on after the save autosaves again under the same id.
    autosave.documentChanged(makeDocument(20, 3));
    autosave.flush();
    autosave.waitForWrites();
    QCOMPARE(versionOf(autosave.load(id).value_or(AutosaveContent{}).cues), 3);
}

void TstAutosave::recoveryOffersOnlyDocumentsNotInUse()
{
    QTemporaryDir dir;
    const QString first = Autosave::newId();
    const QString second = Autosave::newId();
    // Two Autosave objects share one folder. recovery plays a later start of the editor, and
    // running plays the editor that is still open. A file is offered only when no live instance
    // owns it.
    Autosave recovery(dir.path());
    {
        // The inner scope ends running's life at the closing brace. Its destructor writes the
        // change still pending for the second document.
        Autosave running(dir.path());
        running.setDocument({first, QStringLiteral("ပထမ.srt"), QStringLiteral("/films/ပထမ.srt")});
        running.documentChanged(makeDocument(25, 4));
        running.flush();
        running.waitForWrites();
        // Still open in a running editor: not offered.
        QVERIFY(recovery.recoverableDocuments().isEmpty());

        // Switching to another document leaves the first one's file on disk. Both are owned by
        // running until it is destroyed.
        running.setDocument({second, QStringLiteral("untitled"), {}});
        running.documentChanged(makeDocument(7, 1));
        // Closing the editor while a change is pending (the destructor writes it).
    }
    const QList<AutosaveInfo> found = recovery.recoverableDocuments();
    QCOMPARE(found.size(), 2);
    // second was written at destruction, after first was flushed, so newest-first puts it at index
    // 0.
    QCOMPARE(found[0].id, second);  // newest first
    QCOMPARE(found[1].id, first);
    QCOMPARE(found[1].name, QStringLiteral("ပထမ.srt"));
    QCOMPARE(found[1].originalPath, QStringLiteral("/films/ပထမ.srt"));
    QCOMPARE(found[1].cueCount, makeDocument(25, 4).size());
    QVERIFY(found[0].savedAt >= found[1].savedAt && found[1].savedAt.isValid());

    const std::optional<AutosaveContent> loaded = recovery.load(first);
    QVERIFY(loaded);
    QCOMPARE(firstDifference(loaded->cues, makeDocument(25, 4)), -1);
    // An id with a path prefix is refused instead of being resolved outside the autosave folder.
    QVERIFY(!recovery.load(QStringLiteral("../") + first));

    recovery.discard(first);
    // The test waits for pending writes before counting files and checking that first's file is
    // gone.
    recovery.waitForWrites();
    QCOMPARE(recovery.recoverableDocuments().size(), 1);
    QVERIFY(!QFile::exists(dir.filePath(first + ".json")));
}

void TstAutosave::damagedFilesAreSkipped_data()
{
    QTest::addColumn<QByteArray>("damaged");
    QTemporaryDir dir;
    const QString id = QStringLiteral("damaged");
    // A good file is written with the id "damaged" to a scratch name. Its bytes are kept in good,
    // and each row below is a damaged variant of them. The file itself goes away with the
    // temporary directory at the end of this function.
    QVERIFY(writeAutosaveFile(dir.filePath("x"), {id, "n", "", QDateTime::currentDateTimeUtc(), 0},
                              makeDocument(10, 1)).ok);
    const QByteArray good = readAll(dir.filePath("x"));
    QList<QByteArray> lines = good.split('\n');
    // Splitting on '\n' leaves an empty last element after the trailing line break. Dropping it
    // leaves only real lines, and joined puts the final break back.
    lines.removeLast();  // after the final line break
    auto joined = [](const QList<QByteArray>& l) { return l.join('\n') + '\n'; };
    auto edited = [](const QByteArray& line, const char* pattern, const char* with) {
        return QString::fromUtf8(line).replace(QRegularExpression(pattern), with).toUtf8();
    };

    QTest::newRow("cut inside a cue line") << good.left(good.size() / 2);
    QTest::newRow("cut after a cue line") << joined(lines.mid(0, 6));
    QTest::newRow("closing line missing") << joined(lines.mid(0, lines.size() - 1));
    QTest::newRow("no final line break") << good.chopped(1);
    // The closing line is replaced with an extra cue-like line. The header's count then no longer
    // matches the cues, even though the file ends properly.
    QTest::newRow("count larger than cues") << joined(lines.mid(0, lines.size() - 1) << "{\"end\":99}");
    QList<QByteArray> garbled = lines;
    garbled[4] = "{\"text\":5,\"start\":0,\"end\":1}";
    QTest::newRow("cue of the wrong type") << joined(garbled);
    garbled[4] = lines[4];
    garbled[4].replace("\"start\":", "\"start\":0.5+");
    QTest::newRow("cue not JSON") << joined(garbled);
    QList<QByteArray> fractional = lines;
    // The regex turns "start":N into "start":N.5. The QVERIFY after it makes sure the pattern
    // matched, so the row really differs from the good file. The same guard follows the position
    // edit.
    fractional[3] = edited(lines[3], "\"start\":(\\d+)", "\"start\":\\1.5");
    QVERIFY(fractional[3] != lines[3]);
    QTest::newRow("time not a whole number") << joined(fractional);
    QList<QByteArray> position = lines;
    position[2] = edited(lines[2], "\"position\":\\[[^\\]]*\\]", "\"position\":[0.5]");
    QVERIFY(position[2] != lines[2]);
    QTest::newRow("position with one number") << joined(position);
    // The file is named damaged.json but declares another id inside, so the name and the content
    // disagree.
    QTest::newRow("other id inside") << QByteArray(good).replace("\"id\":\"damaged\"", "\"id\":\"other\"");
    QTest::newRow("empty file") << QByteArray();
    // The length is given explicitly because QByteArray(const char*) would stop at the embedded
    // NUL, leaving only three bytes.
    QTest::newRow("binary") << QByteArray("\x00\xff\xfe{\n}", 6);
}

void TstAutosave::damagedFilesAreSkipped()
{
    QFETCH(QByteArray, damaged);
    QTemporaryDir dir;
    {
        // The writer's destructor writes the pending change. This leaves an intact file for
        // "intact" next to the damaged one.
        Autosave writer(dir.path());
        writer.setDocument({QStringLiteral("intact"), QStringLiteral("ok.srt"), {}});
        writer.documentChanged(makeDocument(10, 2));
    }
    QFile file(dir.filePath("damaged.json"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(damaged);
    file.close();

    Autosave recovery(dir.path());
    // This declares the warning the scan has to emit for the damaged file. Any other warning, or
    // none, shows up as a test failure instead of passing quietly.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Autosave: skipping .*damaged\\.json"));
    const QList<AutosaveInfo> found = recovery.recoverableDocuments();
    QCOMPARE(found.size(), 1);
    QCOMPARE(found.first().id, QStringLiteral("intact"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Autosave: cannot recover .*damaged\\.json"));
    QVERIFY(!recovery.load(QStringLiteral("damaged")));
    QVERIFY(QFile::exists(file.fileName()));  // left for the user or a later look, never deleted
}

QTEST_GUILESS_MAIN(TstAutosave)
#include "tst_autosave.moc"
