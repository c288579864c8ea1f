// Atomic private writes: content, permissions on disk (stat), folders made on
// the way, and what a failed write leaves behind.

#include "platform/core/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {
// The permission bits as the file system reports them; -1 when absent.
int modeOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}
}  // namespace

class TstSafeFile : public QObject {
    Q_OBJECT
private slots:
    void writesContentPrivately_data();
    void writesContentPrivately();
    void foldersMadeOnTheWayArePrivate();
    void makePrivateFolderNarrowsOnlyItself();
    void failedProducerKeepsOldFile();
    void unwritableTargetNamesFileAndReason();
};

void TstSafeFile::writesContentPrivately_data()
{
    QTest::addColumn<int>("oldMode");  // 0: no file before
    QTest::addColumn<bool>("keepExisting");
    QTest::addColumn<int>("umask");
    QTest::addColumn<int>("expectedMode");
    QTest::newRow("new file, private") << 0 << false << 022 << 0600;
    // A user's document is made as the user's umask says.
    QTest::newRow("new document, umask 022") << 0 << true << 022 << 0644;
    QTest::newRow("new document, umask 077") << 0 << true << 077 << 0600;
    QTest::newRow("new document, umask 002") << 0 << true << 002 << 0664;
    QTest::newRow("0644 file, private") << 0644 << false << 022 << 0600;
    QTest::newRow("0644 file, keep existing") << 0644 << true << 077 << 0644;
    QTest::newRow("0640 file, keep existing") << 0640 << true << 022 << 0640;
}

void TstSafeFile::writesContentPrivately()
{
    QFETCH(int, oldMode);
    QFETCH(bool, keepExisting);
    QFETCH(int, umask);
    QFETCH(int, expectedMode);
    const mode_t oldMask = ::umask(mode_t(umask));
    const auto restoreMask = qScopeGuard([oldMask] { ::umask(oldMask); });
    QTemporaryDir dir;
    const QString path = dir.filePath("doc.srt");
    if (oldMode) {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old content that is longer than the new one");
        old.close();
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(oldMode)), 0);
    }
    const QByteArray content = QStringLiteral("၁\n00:00:01,000 --> 00:00:02,000\nမင်္ဂလာပါ\n").toUtf8();
    const WriteResult result =
        SafeFile::write(path, content, keepExisting ? SafeFile::Access::KeepExisting : SafeFile::Access::Private);
    QVERIFY2(result.ok, qPrintable(result.message));
    QCOMPARE(readAll(path), content);
    QCOMPARE(modeOf(path), expectedMode);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"doc.srt"});
}

void TstSafeFile::foldersMadeOnTheWayArePrivate()
{
    QTemporaryDir dir;
    QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QString path = dir.filePath("a/b/c/file.json");
    QVERIFY(SafeFile::write(path, "{}").ok);
    QCOMPARE(readAll(path), QByteArray("{}"));
    QCOMPARE(modeOf(dir.path()), 0755);  // an existing folder is not the writer's to change
    for (const char* folder : {"a", "a/b", "a/b/c"})
        QCOMPARE(modeOf(dir.filePath(folder)), 0700);
    QCOMPARE(modeOf(path), 0600);
}

void TstSafeFile::makePrivateFolderNarrowsOnlyItself()
{
    QTemporaryDir dir;
    QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    QVERIFY(QDir(dir.path()).mkdir("open"));
    QCOMPARE(::chmod(QFile::encodeName(dir.filePath("open")).constData(), 0755), 0);

    QVERIFY(SafeFile::makePrivateFolder(dir.filePath("open")).ok);
    QCOMPARE(modeOf(dir.filePath("open")), 0700);
    QVERIFY(SafeFile::makePrivateFolder(dir.filePath("new/deeper")).ok);
    QCOMPARE(modeOf(dir.filePath("new")), 0700);
    QCOMPARE(modeOf(dir.filePath("new/deeper")), 0700);
    QCOMPARE(modeOf(dir.path()), 0755);

    QFile plain(dir.filePath("plain"));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    const WriteResult notFolder = SafeFile::makePrivateFolder(dir.filePath("plain"));
    QVERIFY(!notFolder.ok);
    QVERIFY2(notFolder.message.contains(dir.filePath("plain")), qPrintable(notFolder.message));
}

void TstSafeFile::failedProducerKeepsOldFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("index.json");
    QVERIFY(SafeFile::write(path, "good").ok);
    const WriteResult result = SafeFile::write(path, [](QIODevice& device) {
        device.write(QByteArray(100000, 'x'));
        return false;  // as when serialising stops half-way
    });
    QVERIFY(!result.ok);
    QVERIFY2(result.message.contains(path), qPrintable(result.message));
    QCOMPARE(readAll(path), QByteArray("good"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"index.json"});
}

void TstSafeFile::unwritableTargetNamesFileAndReason()
{
    QTemporaryDir dir;
    // A file where a folder is needed, and a folder one may not write into.
    QFile blocker(dir.filePath("blocker"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const WriteResult underFile = SafeFile::write(dir.filePath("blocker/sub/x.json"), "x");
    QVERIFY(!underFile.ok);
    QVERIFY2(underFile.message.contains(dir.filePath("blocker/sub/x.json")), qPrintable(underFile.message));

    // Root writes anywhere; the permission case needs an ordinary user.
    if (::geteuid() == 0)
        return;
    QVERIFY(QDir(dir.path()).mkdir("locked"));
    const QString locked = dir.filePath("locked/x.json");
    QCOMPARE(::chmod(QFile::encodeName(dir.filePath("locked")).constData(), 0500), 0);
    const WriteResult denied = SafeFile::write(locked, "x");
    ::chmod(QFile::encodeName(dir.filePath("locked")).constData(), 0700);
    QVERIFY(!denied.ok);
    QVERIFY2(denied.message.contains(locked) && denied.message.contains("ermission"), qPrintable(denied.message));
}

QTEST_GUILESS_MAIN(TstSafeFile)
#include "tst_safe_file.moc"
