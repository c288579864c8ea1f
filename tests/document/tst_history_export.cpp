// History records and text export: names, the save rule, JSON load/store,
// exported file names and the safe write.

#include "document/core/History.h"
#include "document/core/SubtitleFormat.h"
#include "document/core/TextExport.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

class TstHistoryExport : public QObject {
    Q_OBJECT
private slots:
    void videoName_data();
    void videoName();
    void safeName_data();
    void safeName();
    void saveRule();
    void load_data();
    void load();
    void encodeRoundTrip();
    void exportName_data();
    void exportName();
    void writeReplacesWholeFile();
    void failedWriteKeepsOlderExport();
    void writeIntoMissingFolderFails();
};

void TstHistoryExport::videoName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("video");
    for (const char* n : {"a.mp4", "a.MKV", " b.mov ", "c.avi", "d.webm", "e.m4v", ".mp4"})
        QTest::newRow(n) << QString(n) << true;
    for (const char* n : {"a.srt", "mp4", "a.mp4.srt", "a.mpg", ""})
        QTest::newRow(n) << QString(n) << false;
}

void TstHistoryExport::videoName()
{
    QFETCH(QString, name);
    QFETCH(bool, video);
    QCOMPARE(isVideoHistoryName(name), video);
}

void TstHistoryExport::safeName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("subtitleName");
    QTest::addColumn<QString>("expected");  // "<none>" when absent
    QTest::newRow("subtitle name kept, trimmed") << " movie.srt " << "x.srt" << "movie.srt";
    QTest::newRow("empty") << " \t" << "x.srt" << "<none>";
    QTest::newRow("no file selected") << "NO FILE SELECTED" << "NO SUBTITLE SELECTED" << "NO FILE SELECTED";
    QTest::newRow("video takes the subtitle name") << "clip.mp4" << " movie.srt " << "movie.srt";
    QTest::newRow("video, no subtitle") << "clip.mp4" << "NO SUBTITLE SELECTED" << "clip.srt";
    QTest::newRow("video, empty subtitle") << "my.clip.MOV" << "  " << "my.clip.srt";
    QTest::newRow("video, subtitle is a video too") << "clip.mp4" << "other.mkv" << "clip.srt";
    QTest::newRow("only an extension") << ".mp4" << "NO SUBTITLE SELECTED" << "subtitle.srt";
}

void TstHistoryExport::safeName()
{
    QFETCH(QString, name);
    QFETCH(QString, subtitleName);
    QFETCH(QString, expected);
    QCOMPARE(historySafeName(name, subtitleName).value_or(QStringLiteral("<none>")), expected);
}

void TstHistoryExport::saveRule()
{
    auto names = [](const QList<QVariantMap>& l) {
        QStringList out;
        for (const QVariantMap& m : l)
            out << m.value("name").toString() + "=" + m.value("content").toString();
        return out;
    };
    QList<QVariantMap> h;
    QVERIFY(saveHistoryRecord(h, "a.srt", "A1", "x"));
    QVERIFY(saveHistoryRecord(h, "b.srt", "B1", "x"));
    QCOMPARE(names(h), (QStringList{"b.srt=B1", "a.srt=A1"}));
    // Same name again: one record, same place, new content.
    QVERIFY(saveHistoryRecord(h, " a.srt", "A2", "x"));
    QCOMPARE(names(h), (QStringList{"b.srt=B1", "a.srt=A2"}));
    // A video name goes under the subtitle's name.
    QVERIFY(saveHistoryRecord(h, "clip.mp4", "C", "b.srt"));
    QCOMPARE(names(h), (QStringList{"b.srt=C", "a.srt=A2"}));
    // Nothing for empty content or an empty name.
    QVERIFY(!saveHistoryRecord(h, "c.srt", " \n\ufeff", "x"));
    QVERIFY(!saveHistoryRecord(h, "  ", "text", "x"));
    QCOMPARE(h.size(), 2);
}

void TstHistoryExport::load_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<bool>("logged");
    QTest::newRow("absent key") << "[]" << QStringList{} << false;
    QTest::newRow("not json") << "[{\"name\":" << QStringList{} << true;
    QTest::newRow("not a list") << "{\"name\":\"a.srt\"}" << QStringList{} << false;
    QTest::newRow("non-objects and video names dropped")
        << "[1, \"x\", null, {\"name\":\"clip.MP4\",\"content\":\"v\"}, {\"name\":\"a.srt\",\"content\":\"A\"},"
           " [2], {\"content\":\"nameless\"}, {\"name\":\"b.vtt\",\"content\":\"B\"}]"
        << QStringList{"a.srt", "", "b.vtt"} << false;
}

void TstHistoryExport::load()
{
    QFETCH(QString, json);
    QFETCH(QStringList, names);
    QFETCH(bool, logged);
    if (logged)
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^History load failed: "));
    QStringList got;
    for (const QVariantMap& m : decodeHistory(json))
        got << m.value("name").toString();
    QCOMPARE(got, names);
}

void TstHistoryExport::encodeRoundTrip()
{
    QList<QVariantMap> h;
    putHistoryRecord(h, "b.srt", "1\n00:00:01,000 --> 00:00:02,000\n\u1000\u103b\u1031 \"quoted\"");
    putHistoryRecord(h, "a.srt", "A");
    const QString json = encodeHistory(h);
    QVERIFY(json.startsWith('['));
    QCOMPARE(decodeHistory(json), h);
    QCOMPARE(encodeHistory({}), QStringLiteral("[]"));
}

void TstHistoryExport::exportName_data()
{
    QTest::addColumn<QString>("subtitleName");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("fileName");
    QTest::newRow("vtt") << "movie.en.srt" << "VTT" << "movie_PRO.vtt";
    QTest::newRow("txt") << "movie.en.srt" << "TXT" << "movie_PRO.txt";
    QTest::newRow("no document") << "NO SUBTITLE SELECTED" << "SRT" << "subtitle_PRO.srt";
    QTest::newRow("blank name") << "  " << "SRT" << "subtitle_PRO.srt";
    QTest::newRow("no extension") << "notes" << "srt" << "notes_PRO.srt";
    QTest::newRow("burmese name") << "\u1019\u103c\u1014\u103a.srt" << "SRT" << "\u1019\u103c\u1014\u103a_PRO.srt";
    QTest::newRow("separators stay in the folder") << "sub/dir\\x.srt" << "SRT" << "sub_dir_x_PRO.srt";
}

void TstHistoryExport::exportName()
{
    QFETCH(QString, subtitleName);
    QFETCH(QString, format);
    QFETCH(QString, fileName);
    QCOMPARE(exportFileName(subtitleName, format), fileName);
    QCOMPARE(exportFilePath("/out", subtitleName, format), "/out/" + fileName);
}

void TstHistoryExport::writeReplacesWholeFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("movie_PRO.srt");
    QVERIFY(writeTextExport(path, QString(5000, 'x')));
    SubtitleList list = parseSubtitleDocument("1\n00:00:01,000 --> 00:00:02,000\n\u1031\u1000", "a.srt");
    QVERIFY(writeTextExport(path, exportContent(list, "SRT")));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(f.readAll()), QStringLiteral("1\n00:00:01,000 --> 00:00:02,000\n\u1000\u1031"));
}

void TstHistoryExport::failedWriteKeepsOlderExport()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("movie_PRO.txt");
    QVERIFY(writeTextExport(path, "older export"));

    // A file-size limit makes the write fail part-way, like a full disk.
    rlimit old{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 64 * 1024;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    QString error;
    const bool ok = writeTextExport(path, QString(1024 * 1024, 'y'), &error);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    QVERIFY(!ok);
    QVERIFY(!error.isEmpty());
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("older export"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"movie_PRO.txt"});  // no leftovers
}

void TstHistoryExport::writeIntoMissingFolderFails()
{
    QTemporaryDir dir;
    QString error;
    QVERIFY(!writeTextExport(dir.filePath("missing/x_PRO.srt"), "x", &error));
    QVERIFY(!error.isEmpty());
}

QTEST_GUILESS_MAIN(TstHistoryExport)
#include "tst_history_export.moc"
