// Saving a document back to its own file: the format follows the file name,
// what is written reads back as the same cues, and permissions are respected.
// Which cues hold a translation (and of which source) travels beside the
// file and comes back on reading it, cue by cue as long as the file matches.

#include "StorageFixture.h"

#include "document/core/DocumentFile.h"
#include "document/core/TranslationRecord.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace storage_fixture;

class TstDocumentFile : public QObject {
    Q_OBJECT
private slots:
    void savedFileReadsBack_data();
    void savedFileReadsBack();
    void formatFollowsFileName_data();
    void formatFollowsFileName();
    void keepsPermissionsOfExistingFile();
    void translationStateTravelsWithTheFile_data();
    void translationStateTravelsWithTheFile();
};

// Rows cover a file name in Burmese script, an upper-case extension, and a save done off the GUI
// thread with a larger document.
void TstDocumentFile::savedFileReadsBack_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("inBackground");
    QTest::newRow("srt") << "ဇာတ်ကား.srt" << false;
    QTest::newRow("vtt") << "captions.VTT" << false;
    QTest::newRow("srt, worker thread") << "big.srt" << true;
}

// Saves under the row's name, then checks the new file's mode, that the folder holds just the file
// and its translation record, and that parsing the written text gives back every cue's translated
// text and times.
void TstDocumentFile::savedFileReadsBack()
{
    QFETCH(QString, fileName);
    QFETCH(bool, inBackground);
    QTemporaryDir dir;
    const QString path = dir.filePath(fileName);
    SubtitleList cues = makeDocument(inBackground ? 3000 : 40, 1);
    // The worker-thread row waits on result() before any check, so both branches hand the same
    // WriteResult to the checks below.
    const WriteResult result = inBackground ? saveDocumentInBackground(path, cues).result() : saveDocument(path, cues);
    QVERIFY2(result.ok, qPrintable(result.message));
    // A file the save creates gets owner-only read and write; an existing file keeps its mode, as
    // keepsPermissionsOfExistingFile checks.
    QCOMPARE(modeOf(path), 0600);
    // The file, and beside it the record of its translated cues: nothing left over.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             (QStringList{fileName, fileName + ".translation.json"}));

    // The file name is passed so the parser chooses the format from the extension, as the save
    // did.
    const SubtitleList read = parseSubtitleDocument(QString::fromUtf8(readAll(path)), fileName);
    QCOMPARE(read.size(), cues.size());
    for (qsizetype i = 0; i < cues.size(); ++i) {
        QCOMPARE(read[i].translated, cues[i].translated);
        // The file keeps milliseconds.
        QCOMPARE(read[i].start.count() / 1000, cues[i].start.count() / 1000);
        QCOMPARE(read[i].end.count() / 1000, cues[i].end.count() / 1000);
    }
}

// Each row pairs a name with the start its written file must have. "a.TxT" shows that the
// extension is matched regardless of case, and the text-only row expects the first cue's text with
// no number or timing line.
void TstDocumentFile::formatFollowsFileName_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("startsWith");  // empty: refused
    QTest::newRow("srt") << "a.srt" << "1\n00:00:00,000 --> 00:00:02,000\n";
    QTest::newRow("vtt") << "a.vtt" << "WEBVTT\n\n";
    QTest::newRow("txt, text only") << "a.TxT" << "မင်္ဂလာပါ ကျောင်းသားများ v1\n";
    QTest::newRow("ass is read, not written") << "a.ass" << "";
    QTest::newRow("no extension") << "subtitle" << "";
}

// A refused name must fail, name the full path in its message and leave no file behind; accepted
// names are checked only by how the written text begins.
void TstDocumentFile::formatFollowsFileName()
{
    QFETCH(QString, fileName);
    QFETCH(QString, startsWith);
    QTemporaryDir dir;
    const QString path = dir.filePath(fileName);
    const WriteResult result = saveDocument(path, makeDocument(3, 1));
    if (startsWith.isEmpty()) {
        QVERIFY(!result.ok);
        QVERIFY2(result.message.contains(path), qPrintable(result.message));
        QVERIFY(!QFile::exists(path));
        return;
    }
    QVERIFY2(result.ok, qPrintable(result.message));
    const QString written = QString::fromUtf8(readAll(path));
    QVERIFY2(written.startsWith(startsWith), qPrintable(written.left(80)));
}

// The first save creates the file with mode 0600; chmod then widens it, and a second save of a
// different document over it must leave 0664 in place.
void TstDocumentFile::keepsPermissionsOfExistingFile()
{
    // The user's own file: a shared 0664 subtitle stays shared after Save.
    QTemporaryDir dir;
    const QString path = dir.filePath("shared.srt");
    QVERIFY(saveDocument(path, makeDocument(2, 1)).ok);
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0664), 0);
    QVERIFY(saveDocument(path, makeDocument(4, 2)).ok);
    QCOMPARE(modeOf(path), 0664);
    // The count is compared with a fresh makeDocument(4, 2), so the file holds the second save's
    // content, not the first.
    QCOMPARE(parseSubtitleDocument(QString::fromUtf8(readAll(path)), path).size(), makeDocument(4, 2).size());
}

// Runs the cases under a QCoreApplication with no GUI; the moc include is needed because the
// Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TstDocumentFile)
#include "tst_document_file.moc"

void TstDocumentFile::translationStateTravelsWithTheFile_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("change");       // what happens to the files between saving and reading
    QTest::addColumn<QList<int>>("restored");  // cues that come back with their source and state
    // Cues 0 and 2 are the ones the test leaves translated, so an untouched save restores both.
    QTest::newRow("as saved") << "film.srt" << "" << QList<int>{0, 2};
    QTest::newRow("WebVTT") << "film.vtt" << "" << QList<int>{0, 2};
    // Cue index 2 (cue 3 when counted from 1) has its text rewritten in the subtitle file, so only
    // cue 0 still matches its record entry.
    QTest::newRow("one cue edited elsewhere") << "film.srt" << "edit cue 3" << QList<int>{0};
    QTest::newRow("record deleted") << "film.srt" << "delete record" << QList<int>{};
    // A record with another version, cut-off JSON or none at all is ignored as a whole: no cue
    // comes back.
    QTest::newRow("record of another version") << "film.srt" << "other version" << QList<int>{};
    QTest::newRow("record not JSON") << "film.srt" << "garbage" << QList<int>{};
    QTest::newRow("plain text keeps no record") << "film.txt" << "" << QList<int>{};
}

void TstDocumentFile::translationStateTravelsWithTheFile()
{
    QFETCH(QString, fileName);
    QFETCH(QString, change);
    QFETCH(QList<int>, restored);
    QTemporaryDir dir;
    const QString path = dir.filePath(fileName);
    SubtitleList cues = makeDocument(6, 0);
    // Setting translated equal to sourceText marks cues 1, 3, 4 and 5 untranslated, leaving only
    // cues 0 and 2 for the record.
    for (const int untranslated : {1, 3, 4, 5})
        cues[untranslated].translated = cues[untranslated].sourceText;
    QVERIFY(saveDocument(path, cues).ok);
    const QString record = translationRecordPath(path);
    // A record is written beside every format except plain text; the .txt row ends here.
    QCOMPARE(QFile::exists(record), !fileName.endsWith(".txt"));
    if (fileName.endsWith(".txt"))
        return;

    if (change == "edit cue 3") {
        QByteArray content = readAll(path);
        // Rewrites cue 2's translated text in the saved bytes, the way another editor would, so
        // that cue no longer matches the record.
        content.replace(cues[2].translated.toUtf8(), "edited elsewhere");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    } else if (change == "delete record") {
        QVERIFY(QFile::remove(record));
    } else if (change == "other version" || change == "garbage") {
        QByteArray content = readAll(record);
        // "garbage" is a JSON object cut off before it closes; "other version" changes the real
        // record's version field from 1 to 2.
        content = change == "garbage" ? QByteArray("{\"version\":1,\"cues\":[{\"cue\":\"0\"") : content.replace("\"version\":1", "\"version\":2");
        QFile f(record);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }

    SubtitleList read = parseSubtitleDocument(QString::fromUtf8(readAll(path)), fileName);
    // readTranslationRecord returns how many cues it restored into read, which must equal the
    // length of the row's list.
    QCOMPARE(readTranslationRecord(path, read), int(restored.size()));
    for (int i = 0; i < 6; ++i) {
        if (restored.contains(i)) {
            QCOMPARE(read[i].sourceText, cues[i].sourceText);
            QCOMPARE(read[i].translated, cues[i].translated);
            QVERIFY(holdsTranslation(read[i]));
        } else {
            // A cue that was not restored reads back with no separate source: its source text is
            // its translated text.
            QCOMPARE(read[i].sourceText, read[i].translated);
        }
    }
}
