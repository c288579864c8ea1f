// History records and text export: names, the save rule, the older JSON history,
// exported file names and the safe write.

#include "document/core/DocumentHistory.h"
#include "document/core/History.h"
#include "document/core/SubtitleFormat.h"
#include "document/core/TextExport.h"
#include "support/CueBuilders.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

// Tests the rules for naming, recording and writing subtitle text. The name checks cover which
// names count as video, which name a history record is stored under, and which file name an export
// gets; the record checks drive a DocumentHistory over its own SubtitleDocument and
// RecentDocuments store in a fresh temporary folder per slot, reading records back after flush.
// The older JSON history is read through decodeHistory. The write checks look at the file on disk
// afterwards, including that a failed write leaves the earlier file whole with nothing beside it.
class TstHistoryExport : public QObject {
    Q_OBJECT
private slots:
    void videoName_data();
    void videoName();
    void safeName_data();
    void safeName();
    void saveRule();
    void editsAreRecordedOnAPauseAndBeforeTheNextDocument();
    void load_data();
    void load();
    void decodeKeepsContent();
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
    // Case and surrounding spaces are ignored and ".mp4" alone counts; mpg is not a video here,
    // and only the last extension matters, so a.mp4.srt is not one.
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
    // The placeholder is not a video, so it is kept as the name.
    QTest::newRow("no file selected") << "NO FILE SELECTED" << "NO SUBTITLE SELECTED" << "NO FILE SELECTED";
    // A video gives way to a subtitle name that is set and not a video itself; otherwise its base
    // name takes .srt: my.clip.MOV keeps my.clip, and ".mp4" with no base gives subtitle.srt.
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
    QTemporaryDir dir;
    SubtitleDocument document;
    UserMessages messages;
    RecentDocuments store(dir.path() + "/documents");
    DocumentHistory history(document, store, messages);
    // flush first so pending records are in the store; entries come newest first, and
    // "<unreadable>" marks content the store cannot give back.
    auto records = [&] {
        history.flush();
        QStringList out;
        for (const RecentDocument& e : history.entries())
            out << e.name + "=" + store.content(e.key).value_or("<unreadable>");
        return out;
    };
    auto open = [&](const QString& name, const QString& fileName, const QString& path) {
        document.setIdentity({name, fileName, dir.filePath(path)});
    };
    open("a.srt", "a.srt", "one/a.srt");
    history.recordText("A1");
    open("b.srt", "b.srt", "two/b.srt");
    history.recordText("B1");
    QCOMPARE(records(), (QStringList{"b.srt=B1", "a.srt=A1"}));
    // The same file again: one record, with the new content, now the newest.
    open("a.srt", "a.srt", "one/a.srt");
    history.recordText("A2");
    QCOMPARE(records(), (QStringList{"a.srt=A2", "b.srt=B1"}));
    // The same name in another folder is another document.
    open("a.srt", "a.srt", "two/a.srt");
    history.recordText("A3");
    QCOMPARE(records(), (QStringList{"a.srt=A3", "a.srt=A2", "b.srt=B1"}));
    // A video's record goes under the subtitle's name.
    open("b.srt", " clip.mp4", "two/b.srt");
    history.recordText("C");
    QCOMPARE(records(), (QStringList{"b.srt=C", "a.srt=A3", "a.srt=A2"}));
    // Nothing for empty content or an empty name.
    history.recordText(" \n\ufeff");
    // With a blank second field there is no safe name, as in the "empty" row of safeName, so
    // nothing is recorded.
    open("x", "  ", "three/x.srt");
    history.recordText("text");
    QCOMPARE(records(), (QStringList{"b.srt=C", "a.srt=A3", "a.srt=A2"}));
}

// An edit holds no copy of the cue list: its record is written once the edits
// pause, and the edits of a document being replaced land in its own record.
void TstHistoryExport::editsAreRecordedOnAPauseAndBeforeTheNextDocument()
{
    using tessaly_test::timedCue;
    using namespace std::chrono_literals;
    QTemporaryDir dir;
    SubtitleDocument document;
    UserMessages messages;
    RecentDocuments store(dir.path() + "/documents");
    DocumentHistory history(document, store, messages);
    QStringList told;
    // Every user message is kept so the end can check that none was raised.
    connect(&messages, &UserMessages::message, this, [&](const QString& text) { told << text; });
    // Short delays keep the wait of QTRY_VERIFY, five seconds by default, far from its limit.
    history.setDelays(50ms, 200ms);
    const QString a = dir.filePath("a.srt");
    document.openDocument({timedCue(1s, 2s, "one")}, {"a.srt", "a.srt", a});
    history.recordText("first");
    // Record and flush once so the store holds a known starting content.
    history.flush();

    document.editText(0, QStringLiteral("ပြင်ပြီး"));
    // Straight after the edit the record still holds the old text: an edit is not written at once.
    QCOMPARE(store.content(RecentDocuments::keyForPath(a)).value_or("<none>"), QStringLiteral("first"));
    // QTRY_VERIFY runs the event loop until the pause passes and the edited text reaches a.srt's
    // record.
    QTRY_VERIFY(store.content(RecentDocuments::keyForPath(a)).value_or("").contains(QStringLiteral("ပြင်ပြီး")));

    // An edit, then at once another file: the edit goes to a.srt's record.
    document.editText(0, QStringLiteral("နောက်တစ်ခါ"));
    const QString b = dir.filePath("b.srt");
    // b opens before any pause; the pending edit must still land in a.srt's record, checked below.
    document.openDocument({timedCue(1s, 2s, "bee")}, {"b.srt", "b.srt", b});
    history.recordText("bee text");
    history.flush();
    QVERIFY(store.content(RecentDocuments::keyForPath(a)).value_or("").contains(QStringLiteral("နောက်တစ်ခါ")));
    QCOMPARE(store.content(RecentDocuments::keyForPath(b)).value_or("<none>"), QStringLiteral("bee text"));
    QCOMPARE(told, QStringList());
}

void TstHistoryExport::load_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<bool>("logged");
    QTest::newRow("absent key") << "[]" << QStringList{} << false;
    // Truncated JSON is logged and gives an empty list.
    QTest::newRow("not json") << "[{\"name\":" << QStringList{} << true;
    // A lone object is not a list: empty result and no log.
    QTest::newRow("not a list") << "{\"name\":\"a.srt\"}" << QStringList{} << false;
    // Only objects are kept and video names dropped; the nameless object keeps its place with an
    // empty name.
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
    // The debug line is declared before the call; QTest then hides it, and also fails the row if
    // it never comes.
    if (logged)
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^History load failed: "));
    QStringList got;
    for (const QVariantMap& m : decodeHistory(json))
        got << m.value("name").toString();
    QCOMPARE(got, names);
}

void TstHistoryExport::decodeKeepsContent()
{
    const QString json = QString::fromUtf8(
        R"([{"name":"b.srt","content":"1\n00:00:01,000 --> 00:00:02,000\n\u1000\u103b\u1031 \"quoted\""},)"
        R"({"name":"a.srt","content":"A"}])");
    const QList<QVariantMap> h = decodeHistory(json);
    QCOMPARE(h.size(), 2);
    QCOMPARE(h[0].value("content").toString(),
             QStringLiteral("1\n00:00:01,000 --> 00:00:02,000\n\u1000\u103b\u1031 \"quoted\""));
    QCOMPARE(h[1].value("name").toString(), QStringLiteral("a.srt"));
}

void TstHistoryExport::exportName_data()
{
    QTest::addColumn<QString>("subtitleName");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("fileName");
    // Everything from the first dot goes: movie.en.srt becomes movie, then _PRO and the format in
    // lower case, as "srt" in the no-extension row also shows.
    QTest::newRow("vtt") << "movie.en.srt" << "VTT" << "movie_PRO.vtt";
    QTest::newRow("txt") << "movie.en.srt" << "TXT" << "movie_PRO.txt";
    // The placeholder and a blank name both fall back to "subtitle".
    QTest::newRow("no document") << "NO SUBTITLE SELECTED" << "SRT" << "subtitle_PRO.srt";
    QTest::newRow("blank name") << "  " << "SRT" << "subtitle_PRO.srt";
    QTest::newRow("no extension") << "notes" << "srt" << "notes_PRO.srt";
    QTest::newRow("burmese name") << "\u1019\u103c\u1014\u103a.srt" << "SRT" << "\u1019\u103c\u1014\u103a_PRO.srt";
    // Slashes and backslashes become underscores, so the name cannot reach another folder.
    QTest::newRow("separators stay in the folder") << "sub/dir\\x.srt" << "SRT" << "sub_dir_x_PRO.srt";
}

void TstHistoryExport::exportName()
{
    QFETCH(QString, subtitleName);
    QFETCH(QString, format);
    QFETCH(QString, fileName);
    QCOMPARE(exportFileName(subtitleName, format), fileName);
    // The path is the folder, a slash and the same file name.
    QCOMPARE(exportFilePath("/out", subtitleName, format), "/out/" + fileName);
}

void TstHistoryExport::writeReplacesWholeFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("movie_PRO.srt");
    // A long earlier file, so a shorter new content must not leave its tail behind.
    QVERIFY(writeTextExport(path, QString(5000, 'x')));
    SubtitleList list = parseSubtitleDocument("1\n00:00:01,000 --> 00:00:02,000\n\u1031\u1000", "a.srt");
    QVERIFY(writeTextExport(path, exportContent(list, "SRT")));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The expected text has the cue's two characters in swapped order and no final newline, so the
    // output is not the input verbatim.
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
    // Passing the limit would otherwise raise SIGXFSZ and end the test process; ignored, the write
    // gets an error instead.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // A 64 KiB soft limit against a write of 1024*1024 ASCII characters, 1 MiB in UTF-8.
    small.rlim_cur = 64 * 1024;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    QString error;
    const bool ok = writeTextExport(path, QString(1024 * 1024, 'y'), &error);
    // Limit and handler are restored before any check, so a failing check cannot leave them set
    // for later slots.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    QVERIFY(!ok);
    QVERIFY(!error.isEmpty());
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The older export is still there byte for byte.
    QCOMPARE(f.readAll(), QByteArray("older export"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"movie_PRO.txt"});  // no leftovers
}

void TstHistoryExport::writeIntoMissingFolderFails()
{
    QTemporaryDir dir;
    QString error;
    // The missing folder is not created, so the write fails with a message.
    QVERIFY(!writeTextExport(dir.filePath("missing/x_PRO.srt"), "x", &error));
    QVERIFY(!error.isEmpty());
}

QTEST_GUILESS_MAIN(TstHistoryExport)
#include "tst_history_export.moc"
