// Saving a document back to its own file: the format follows the file name,
// what is written reads back as the same cues, and permissions are respected.

#include "StorageFixture.h"

#include "document/core/DocumentFile.h"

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
};

void TstDocumentFile::savedFileReadsBack_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("inBackground");
    QTest::newRow("srt") << "ဇာတ်ကား.srt" << false;
    QTest::newRow("vtt") << "captions.VTT" << false;
    QTest::newRow("srt, worker thread") << "big.srt" << true;
}

void TstDocumentFile::savedFileReadsBack()
{
    QFETCH(QString, fileName);
    QFETCH(bool, inBackground);
    QTemporaryDir dir;
    const QString path = dir.filePath(fileName);
    SubtitleList cues = makeDocument(inBackground ? 3000 : 40, 1);
    // The user's document, readable as the umask allows (a colleague, a shared folder).
    const mode_t oldMask = ::umask(022);
    const WriteResult result = inBackground ? saveDocumentInBackground(path, cues).result() : saveDocument(path, cues);
    ::umask(oldMask);
    QVERIFY2(result.ok, qPrintable(result.message));
    QCOMPARE(modeOf(path), 0644);
    // The last line ends like every other.
    const QByteArray bytes = readAll(path);
    QVERIFY2(bytes.endsWith('\n') && !bytes.endsWith("\n\n"), bytes.right(60).constData());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{fileName});

    const SubtitleList read = parseSubtitleDocument(QString::fromUtf8(readAll(path)), fileName);
    QCOMPARE(read.size(), cues.size());
    for (qsizetype i = 0; i < cues.size(); ++i) {
        QCOMPARE(read[i].translated, cues[i].translated);
        // The file keeps milliseconds.
        QCOMPARE(read[i].start.count() / 1000, cues[i].start.count() / 1000);
        QCOMPARE(read[i].end.count() / 1000, cues[i].end.count() / 1000);
    }
}

void TstDocumentFile::formatFollowsFileName_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("startsWith");  // empty: refused
    QTest::newRow("srt") << "a.srt" << "1\n00:00:00,000 --> 00:00:02,000\n";
    QTest::newRow("vtt") << "a.vtt" << "WEBVTT\n\n";
    QTest::newRow("txt, text only") << "a.TxT" << "မင်္ဂလာပါ ကျောင်းသားများ v1\n";
    QTest::newRow("ass, in the style given") << "a.ass" << "[Script Info]";
    QTest::newRow("ssa is read, not written") << "a.ssa" << "";
    QTest::newRow("no extension") << "subtitle" << "";
}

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

void TstDocumentFile::keepsPermissionsOfExistingFile()
{
    // The user's own file: a shared 0664 subtitle stays shared after Save.
    QTemporaryDir dir;
    const QString path = dir.filePath("shared.srt");
    QVERIFY(saveDocument(path, makeDocument(2, 1)).ok);
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0664), 0);
    QVERIFY(saveDocument(path, makeDocument(4, 2)).ok);
    QCOMPARE(modeOf(path), 0664);
    QCOMPARE(parseSubtitleDocument(QString::fromUtf8(readAll(path)), path).size(), makeDocument(4, 2).size());
}

QTEST_GUILESS_MAIN(TstDocumentFile)
#include "tst_document_file.moc"
