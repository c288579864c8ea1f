// Faults that lose work elsewhere: a process killed in the middle of an
// autosave, and a disk that fills up during a save. Both run the storage code
// in a real child process (storage_fault_helper).

#include "StorageFixture.h"

#include "document/core/Autosave.h"
#include "document/core/DocumentAutosave.h"
#include "document/core/DocumentHistory.h"
#include "document/core/RecentDocuments.h"

#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "support/TaskWait.h"

#include <csignal>
#include <sys/resource.h>

using namespace storage_fixture;

namespace {
const QString kHelper = QStringLiteral(STORAGE_FAULT_HELPER);
const QString kLegacyFixture = QStringLiteral(TESSALY_FIXTURES_DIR "/document/legacy-preferences.ini");
constexpr rlim_t kFileSizeLimit = 64 * 1024;

// Files other than the expected ones: temporaries left by a write that was
// cut off (none on Linux, where the temporary file has no name until commit).
QStringList leftovers(const QString& folder, const QStringList& expected)
{
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    for (const QString& name : expected)
        names.removeAll(name);
    return names;
}

// Whether the process has a file open for writing in `folder` right now: the
// temporary autosave being filled.
bool isWritingInto(qint64 pid, const QString& folder)
{
    const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString& fd : QDir(fds).entryList(QDir::Files | QDir::System)) {
        const QString target = QFile::symLinkTarget(fds + u'/' + fd);
        if (target.startsWith(folder + u'/') && !target.endsWith(QLatin1String(".lock")))
            return true;
    }
    return false;
}

class AlwaysRestore : public RecoveryQuestion {
public:
    explicit AlwaysRestore(RecoveryChoice choice = RecoveryChoice::Restore) : m_choice(choice) {}
    RecoveryChoice ask(const AutosaveInfo& document) override
    {
        asked << document;
        return m_choice;
    }
    QList<AutosaveInfo> asked;

private:
    RecoveryChoice m_choice;
};

// The autosave file of the one document in `folder`.
QString onlyAutosave(const QString& folder)
{
    const QStringList files = QDir(folder).entryList({"*.json"}, QDir::Files);
    return files.size() == 1 ? folder + u'/' + files.first() : QString();
}

// Runs the helper to set up a state; its output is only shown on failure.
bool runHelper(const QStringList& args)
{
    QProcess helper;
    helper.start(kHelper, args);
    if (helper.waitForFinished(60000) && helper.exitCode() == 0)
        return true;
    qWarning() << args << helper.readAllStandardOutput() << helper.readAllStandardError();
    return false;
}
}  // namespace

class TstStorageFaults : public QObject {
    Q_OBJECT
private slots:
    void killedDuringAutosaveRecoversAWholeVersion();
    void killedWhileEditingRestoresTheLastAutosave();
    void discardingAfterAKillLeavesNothing();
    void fullDiskKeepsOldFiles_data();
    void fullDiskKeepsOldFiles();
};

void TstStorageFaults::killedDuringAutosaveRecoversAWholeVersion()
{
    constexpr int cues = 100'000;
    const QString id = QStringLiteral("crash-test");
    QTemporaryDir dir;
    const QString folder = dir.filePath("autosave");
    // Kill moments spread over the time a write takes (about half a second).
    const int delaysMs[] = {0, 45, 110, 190, 280, 390, 520, 650};
    int cutOffWrites = 0;
    for (int round = 0; round < int(std::size(delaysMs)); ++round) {
        const int firstVersion = round * 1000 + 1;
        QProcess helper;
        helper.setReadChannel(QProcess::StandardOutput);
        helper.start(kHelper, {"autosave-loop", folder, id, QString::number(cues), QString::number(firstVersion)});
        QVERIFY2(helper.waitForStarted(), qPrintable(helper.errorString()));
        int lastSaved = 0;
        auto readSaved = [&] {
            while (helper.canReadLine()) {
                const QByteArray line = helper.readLine().trimmed();
                QVERIFY2(line.startsWith("saved "), line.constData());
                lastSaved = line.mid(6).toInt();
            }
        };
        // One or two whole versions first, then kill while the next is written.
        const int wanted = firstVersion + round % 2;
        while (lastSaved < wanted && helper.state() == QProcess::Running) {
            helper.waitForReadyRead(60000);
            readSaved();
        }
        QVERIFY(lastSaved >= wanted);
        QTest::qSleep(delaysMs[round]);
        if (isWritingInto(helper.processId(), folder))
            ++cutOffWrites;
        helper.kill();
        QVERIFY(helper.waitForFinished(30000));
        QCOMPARE(helper.exitStatus(), QProcess::CrashExit);
        readSaved();
        QCOMPARE(leftovers(folder, {id + ".json", id + ".lock"}), QStringList{});

        Autosave recovery(folder);
        const QList<AutosaveInfo> found = recovery.recoverableDocuments();
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.first().id, id);
        QCOMPARE(found.first().name, QStringLiteral("ဇာတ်ကား.srt"));
        const std::optional<AutosaveContent> recovered = recovery.load(id);
        QVERIFY(recovered);
        // The last version reported, or the one after it if its rename
        // happened just before the kill; never a mix.
        const int version = versionOf(recovered->cues);
        QVERIFY2(version == lastSaved || version == lastSaved + 1,
                 qPrintable(QStringLiteral("recovered v%1, last saved v%2").arg(version).arg(lastSaved)));
        QCOMPARE(found.first().cueCount, recovered->cues.size());
        QCOMPARE(firstDifference(recovered->cues, makeDocument(cues, version)), -1);
    }
    // At least one kill must have landed inside a write, or the test proved little.
    QVERIFY2(cutOffWrites > 0, "no kill interrupted a write");
    qInfo("%d of %d kills cut a write off", cutOffWrites, int(std::size(delaysMs)));
}

// The window's own path: edits go through the document and its autosave, the
// process dies, and the next start restores the last complete autosave into
// the document as unsaved work.
void TstStorageFaults::killedWhileEditingRestoresTheLastAutosave()
{
    constexpr int cues = 50'000;
    QTemporaryDir dir;
    const int delaysMs[] = {0, 40, 100, 180};
    int cutOffWrites = 0;
    for (int round = 0; round < int(std::size(delaysMs)); ++round) {
        const QString folder = dir.filePath(QStringLiteral("autosave-%1").arg(round));
        const int firstVersion = 1;
        QProcess helper;
        helper.start(kHelper, {"edit-loop", folder, QString::number(cues), QString::number(firstVersion)});
        QVERIFY2(helper.waitForStarted(), qPrintable(helper.errorString()));
        int lastSaved = 0;
        auto readSaved = [&] {
            while (helper.canReadLine()) {
                const QByteArray line = helper.readLine().trimmed();
                QVERIFY2(line.startsWith("saved "), line.constData());
                lastSaved = line.mid(6).toInt();
            }
        };
        while (lastSaved < 2 + round % 2 && helper.state() == QProcess::Running) {
            helper.waitForReadyRead(60000);
            readSaved();
        }
        QVERIFY(lastSaved >= 2);
        QTest::qSleep(delaysMs[round]);
        if (isWritingInto(helper.processId(), folder))
            ++cutOffWrites;
        helper.kill();
        QVERIFY(helper.waitForFinished(30000));
        readSaved();

        SubtitleDocument document;
        UserMessages messages;
        Autosave autosave(folder);
        DocumentAutosave recovery(document, autosave, messages);
        AlwaysRestore question;
        QCOMPARE(tessaly_test::awaitTask(recovery.offerRecovery(question)), 1);
        QCOMPARE(question.asked.size(), 1);
        QCOMPARE(question.asked.first().name, QStringLiteral("ဇာတ်ကား.srt"));
        QCOMPARE(question.asked.first().cueCount, document.count());
        const int version = versionOf(document.cues());
        QVERIFY2(version == lastSaved || version == lastSaved + 1,
                 qPrintable(QStringLiteral("restored v%1, last saved v%2").arg(version).arg(lastSaved)));
        SubtitleList expected = makeDocument(cues, firstVersion);
        expected[0].translated = lines().first() + QStringLiteral(" v") + QString::number(version);
        QCOMPARE(firstDifference(document.cues(), expected), -1);
        QVERIFY(!document.undoStack().isClean());
        QCOMPARE(document.name(), std::optional<QString>(QStringLiteral("ဇာတ်ကား.srt")));
        // Further autosaves go on in the recovered file.
        QCOMPARE(recovery.autosaveId(), question.asked.first().id);
    }
    QVERIFY2(cutOffWrites > 0, "no kill interrupted a write");
    qInfo("%d of %d kills cut a write off", cutOffWrites, int(std::size(delaysMs)));
}

// The killed process left its lock behind with its autosave; discarding the
// document removes both.
void TstStorageFaults::discardingAfterAKillLeavesNothing()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("autosave"));
    QProcess helper;
    helper.start(kHelper, {"edit-loop", folder, QStringLiteral("2000"), QStringLiteral("1")});
    QVERIFY2(helper.waitForStarted(), qPrintable(helper.errorString()));
    while (!helper.canReadLine() && helper.state() == QProcess::Running)
        helper.waitForReadyRead(60000);
    helper.kill();
    QVERIFY(helper.waitForFinished(30000));
    QCOMPARE(QDir(folder).entryList({"*.lock"}, QDir::Files | QDir::Hidden).size(), 1);

    SubtitleDocument document;
    UserMessages messages;
    Autosave autosave(folder);
    DocumentAutosave recovery(document, autosave, messages);
    AlwaysRestore question(RecoveryChoice::Discard);
    QCOMPARE(tessaly_test::awaitTask(recovery.offerRecovery(question)), 0);
    QCOMPARE(question.asked.size(), 1);
    autosave.waitForWrites();
    // Only this process's own lock for the document it has open is left.
    const QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    QVERIFY2(left == QStringList{recovery.autosaveId() + QStringLiteral(".lock")}, qPrintable(left.join(u' ')));
    QVERIFY(recovery.autosaveId() != question.asked.first().id);
    QCOMPARE(document.count(), 0);
}

void TstStorageFaults::fullDiskKeepsOldFiles_data()
{
    QTest::addColumn<QString>("operation");
    QTest::newRow("save") << "save";
    QTest::newRow("autosave") << "autosave";
    QTest::newRow("autosave of the open document") << "edit";
    QTest::newRow("recent document") << "recent";
    QTest::newRow("history migration") << "migrate";
}

// The old state is written here without a limit; the helper then tries to
// replace it with something far bigger than the file size limit allows.
void TstStorageFaults::fullDiskKeepsOldFiles()
{
    QFETCH(QString, operation);
    QTemporaryDir dir;
    const QString folder = dir.filePath("store");
    const QString document = dir.filePath("burmese.srt");
    const QString ini = dir.filePath("preferences.ini");
    const QString key = RecentDocuments::keyForPath(document);
    QStringList args{operation};
    QString target;  // the file that must keep its old bytes
    if (operation == "save") {
        QVERIFY(runHelper({"save", document, "3", "1"}));
        args << document << "20000" << "2";
        target = document;
    } else if (operation == "autosave") {
        QVERIFY(runHelper({"autosave", folder, "doc", "3", "1"}));
        args << folder << "doc" << "20000" << "2";
        target = folder + "/doc.json";
    } else if (operation == "edit") {
        // A document restored from its autosave, then replaced by a big one.
        QVERIFY(runHelper({"edit", folder, "3", "1"}));
        args << folder << "20000" << "2";
        target = onlyAutosave(folder);
    } else if (operation == "recent") {
        QVERIFY(runHelper({"recent", folder, document, "3", "1"}));
        args << folder << document << "20000" << "2";
        target = folder + "/index.json";
    } else {
        QVERIFY(QFile::copy(kLegacyFixture, ini));
        QSettings(ini, QSettings::IniFormat).setValue("text/master_db_final", QString::fromUtf8(
            "[{\"name\":\"big.srt\",\"content\":\"" + QByteArray(200000, 'x') + "\"}]"));
        args << folder << ini;
        target = ini;
    }
    QVERIFY(QFile::exists(target));
    const QByteArray before = readAll(target);
    const QStringList filesBefore = QDir(folder).entryList(QDir::Files | QDir::Hidden);

    QProcess helper;
    helper.setChildProcessModifier([] {
        // Past the limit write() fails with EFBIG instead of the signal that
        // would end the process: the same path as a full disk.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{kFileSizeLimit, kFileSizeLimit};
        setrlimit(RLIMIT_FSIZE, &limit);
    });
    helper.start(kHelper, args);
    QVERIFY(helper.waitForFinished(60000));
    const QString message = QString::fromUtf8(helper.readAllStandardOutput()).trimmed();
    QCOMPARE(helper.exitCode(), 1);
    QVERIFY2(message.contains("File too large"), qPrintable(message));
    QVERIFY2(message.contains(dir.path()), qPrintable(message));

    QCOMPARE(readAll(target), before);
    if (operation != "save")
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), filesBefore);
    QCOMPARE(leftovers(dir.path(), {"burmese.srt", "burmese.srt.translation.json", "preferences.ini"}), QStringList{});
    if (operation == "autosave")
        QCOMPARE(versionOf(Autosave(folder).load("doc").value_or(AutosaveContent{}).cues), 1);
    if (operation == "edit") {
        // Told in words, once, and the restored document's copy is still version 1.
        QCOMPARE(message.count(u'\n'), 0);
        QVERIFY2(message.startsWith(DocumentAutosave::failedMessage({}).trimmed()), qPrintable(message));
        QCOMPARE(versionOf(readAutosaveFile(target).value_or(AutosaveContent{}).cues), 1);
    }
    if (operation == "recent") {
        // Told in words, and the record still holds the version before.
        QVERIFY2(message.startsWith(DocumentHistory::failedMessage({}).trimmed()), qPrintable(message));
        const std::optional<QString> content = RecentDocuments(folder).content(key);
        QVERIFY(content);
        QCOMPARE(parseSubtitleDocument(*content, document).size(), makeDocument(3, 1).size());
    }
}

QTEST_GUILESS_MAIN(TstStorageFaults)
#include "tst_storage_faults.moc"
