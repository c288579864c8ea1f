// Recent documents: keys by full path, what is (not) rewritten on disk,
// reopening the store, and moving the history out of an old preferences file.

#include "StorageFixture.h"

#include "document/core/RecentDocuments.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace storage_fixture;

namespace {
// Inode and modification time: a rewrite through a temporary file changes both.
QString identityOf(const QString& path)
{
    // Zero-initialised so every field has a defined value before stat fills it in.
    struct stat st {};
    // A path that cannot be stat'ed gives a fixed marker instead of failing, so a vanished file
    // compares as changed rather than aborting the test.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("<missing>");
    // Inode, then seconds and nanoseconds of the modification time: inode 42 modified at 10 s and
    // 5 ns gives "42/10.5", and a file replaced by renaming a new one over it gets another inode.
    return QStringLiteral("%1/%2.%3").arg(st.st_ino).arg(st.st_mtim.tv_sec).arg(st.st_mtim.tv_nsec);
}

// Only "*.txt" regular files, hidden ones included, so the count covers content files and leaves
// index.json out.
QStringList contentFiles(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("*.txt")}, QDir::Files | QDir::Hidden);
}

// Keys in the order entries() returns them; the tests expect newest first, so putting first,
// second, unsaved yields {unsaved, second, first}.
QStringList keys(const RecentDocuments& store)
{
    QStringList list;
    for (const RecentDocument& document : store.entries())
        list << document.key;
    return list;
}

// Reads values through QSettings, so two files compare equal by their keys and values whatever
// their layout on disk.
QVariantMap settingsOf(const QString& ini)
{
    QSettings settings(ini, QSettings::IniFormat);
    QVariantMap values;
    for (const QString& key : settings.allKeys())
        values.insert(key, settings.value(key));
    return values;
}

// Built from TESSALY_FIXTURES_DIR; every test copies this file before changing anything, so the
// fixture itself stays as it is.
const QString kLegacyFixture = QStringLiteral(TESSALY_FIXTURES_DIR "/document/legacy-preferences.ini");
}  // namespace

// Each private slot runs as one test case, with its _data slot supplying the rows.
class TstRecentDocuments : public QObject {
    Q_OBJECT
private slots:
    void sameNameInTwoFoldersAreTwoDocuments();
    void onlyChangedContentIsWritten();
    void removeDeletesEntryAndFile();
    void migratesLegacyHistory();
    void failedMigrationLeavesPreferencesAlone_data();
    void failedMigrationLeavesPreferencesAlone();
};

void TstRecentDocuments::sameNameInTwoFoldersAreTwoDocuments()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("data/documents");
    // keyForPath folds "." and ".." segments, so two files named burmese.srt in different folders
    // get two keys.
    const QString first = RecentDocuments::keyForPath(QStringLiteral("/films/one/./burmese.srt"));
    const QString second = RecentDocuments::keyForPath(QStringLiteral("/films/two/x/../burmese.srt"));
    QCOMPARE(first, QStringLiteral("/films/one/burmese.srt"));
    QCOMPARE(second, QStringLiteral("/films/two/burmese.srt"));
    const QString unsaved = RecentDocuments::newUnsavedKey();
    // Each call gives a new key, so two unsaved documents never share an entry.
    QVERIFY(unsaved != RecentDocuments::newUnsavedKey());
    {
        // Scoped so this instance is gone before the reopened one reads index and content back
        // from disk.
        RecentDocuments store(folder);
        QVERIFY(store.put(first, QStringLiteral("burmese.srt"), QStringLiteral("ပထမ")).result().ok);
        QVERIFY(store.put(second, QStringLiteral("burmese.srt"), QStringLiteral("ဒုတိယ")).result().ok);
        QVERIFY(store.put(unsaved, QStringLiteral("transcript"), QStringLiteral("spoken text")).result().ok);
        QCOMPARE(keys(store), (QStringList{unsaved, second, first}));
    }
    // A new instance reads it all back from disk.
    RecentDocuments reopened(folder);
    QCOMPARE(keys(reopened), (QStringList{unsaved, second, first}));
    QCOMPARE(reopened.content(first).value_or("<none>"), QStringLiteral("ပထမ"));
    QCOMPARE(reopened.content(second).value_or("<none>"), QStringLiteral("ဒုတိယ"));
    QCOMPARE(reopened.entry(second)->path, second);
    QCOMPARE(reopened.entry(second)->name, QStringLiteral("burmese.srt"));
    QVERIFY(reopened.entry(unsaved)->path.isEmpty());
    // first was put before second, so its modified time is not later.
    QVERIFY(reopened.entry(first)->modified <= reopened.entry(second)->modified);
    QVERIFY(!reopened.content(QStringLiteral("/films/three/burmese.srt")));

    // The store creates its folder and the folder's parent owner-only, and its files owner
    // read/write only.
    QCOMPARE(modeOf(dir.filePath("data")), 0700);
    QCOMPARE(modeOf(folder), 0700);
    QCOMPARE(modeOf(folder + "/index.json"), 0600);
    const QStringList files = contentFiles(folder);
    // Three puts with three distinct keys leave three content files.
    QCOMPARE(files.size(), 3);
    for (const QString& file : files)
        QCOMPARE(modeOf(folder + "/" + file), 0600);
}

void TstRecentDocuments::onlyChangedContentIsWritten()
{
    QTemporaryDir dir;
    RecentDocuments store(dir.path());
    const QString a = QStringLiteral("/films/a.srt");
    const QString b = QStringLiteral("/films/b.srt");
    const QString big = QStringLiteral("မင်္ဂလာပါ\n").repeated(20000);
    QVERIFY(store.put(a, QStringLiteral("a.srt"), big).result().ok);
    QVERIFY(store.put(b, QStringLiteral("b.srt"), QStringLiteral("bee")).result().ok);
    const QString index = dir.filePath("index.json");
    auto contentIdentities = [&] {
        QStringList list;
        for (const QString& file : contentFiles(dir.path()))
            list << identityOf(dir.filePath(file));
        return list;
    };
    const QStringList before = contentIdentities();
    const QString indexBefore = identityOf(index);

    // The same content and name again: no file is touched, order stays.
    QVERIFY(store.put(a, QStringLiteral("a.srt"), QString(big)).result().ok);
    QCOMPARE(contentIdentities(), before);
    QCOMPARE(identityOf(index), indexBefore);
    // An unchanged put does not move a to the front: b, put last, stays first.
    QCOMPARE(keys(store), (QStringList{b, a}));

    // A new name only: the index changes, the content files do not.
    QVERIFY(store.put(b, QStringLiteral("bee.srt"), QStringLiteral("bee")).result().ok);
    // Only the name changed, so the index is rewritten and the content files keep their identity.
    QVERIFY(identityOf(index) != indexBefore);
    QCOMPARE(contentIdentities(), before);
    QCOMPARE(store.entry(b)->name, QStringLiteral("bee.srt"));
    QCOMPARE(keys(store), (QStringList{b, a}));

    // Changed content: a new file, the old version removed, moved to the front.
    const QStringList filesBefore = contentFiles(dir.path());
    // Changed content writes a new file and removes the old one, so the count stays at 2 while the
    // file names differ.
    QVERIFY(store.put(a, QStringLiteral("a.srt"), big + QStringLiteral("x")).result().ok);
    QCOMPARE(contentFiles(dir.path()).size(), 2);
    QVERIFY(contentFiles(dir.path()) != filesBefore);
    QCOMPARE(keys(store), (QStringList{a, b}));
    // A fresh instance shows the new content reached disk.
    QCOMPARE(RecentDocuments(dir.path()).content(a).value_or("<none>"), big + QStringLiteral("x"));
}

void TstRecentDocuments::removeDeletesEntryAndFile()
{
    QTemporaryDir dir;
    RecentDocuments store(dir.path());
    QVERIFY(store.put(QStringLiteral("/x/a.srt"), QStringLiteral("a.srt"), QStringLiteral("A")).result().ok);
    QVERIFY(store.put(QStringLiteral("/x/b.srt"), QStringLiteral("b.srt"), QStringLiteral("B")).result().ok);
    QVERIFY(store.remove(QStringLiteral("/x/a.srt")).result().ok);
    // Removing a key the store does not hold still reports success.
    QVERIFY(store.remove(QStringLiteral("/x/unknown.srt")).result().ok);
    QCOMPARE(keys(store), QStringList{QStringLiteral("/x/b.srt")});
    QCOMPARE(contentFiles(dir.path()).size(), 1);
    // A fresh instance shows the removal persisted.
    QCOMPARE(keys(RecentDocuments(dir.path())), QStringList{QStringLiteral("/x/b.srt")});
}

void TstRecentDocuments::migratesLegacyHistory()
{
    QTemporaryDir dir;
    const QString ini = dir.filePath("preferences.ini");
    QVERIFY(QFile::copy(kLegacyFixture, ini));
    // Looser than owner-only so the check below proves the migration tightened the mode to 0600.
    QCOMPARE(::chmod(QFile::encodeName(ini).constData(), 0644), 0);
    QVariantMap expectedSettings = settingsOf(ini);
    // The expected settings are everything except the history key; a count of 1 confirms the
    // fixture holds that key.
    QVERIFY(expectedSettings.remove(QStringLiteral("text/master_db_final")) == 1);

    RecentDocuments store(dir.filePath("documents"));
    const WriteResult result = store.migrateLegacyHistory(ini);
    QVERIFY2(result.ok, qPrintable(result.message));

    // Video names and empty content were never shown as history: left out.
    QCOMPARE(keys(store), (QStringList{"imported:burmese.srt", "imported:interview.vtt"}));
    QCOMPARE(store.entry("imported:burmese.srt")->name, QStringLiteral("burmese.srt"));
    QCOMPARE(store.content("imported:burmese.srt").value_or("<none>"),
             QStringLiteral("1\n00:00:01,000 --> 00:00:02,500\nမင်္ဂလာပါ\n\n2\n00:00:03,000 --> 00:00:04,000\n"
                            "\"ကျေးဇူးတင်ပါတယ်\", she said; ok=yes \\ done\n"));
    QCOMPARE(store.content("imported:interview.vtt").value_or("<none>"),
             QStringLiteral("WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nHello [music]\n"));

    // Every other preference keeps its value after the history key is taken out.
    QCOMPARE(settingsOf(ini), expectedSettings);
    QVERIFY(!readAll(ini).contains("master_db_final"));
    QCOMPARE(modeOf(ini), 0600);

    // Later starts find nothing more to move.
    const QByteArray migrated = readAll(ini);
    // A second migration finds no history key: the file keeps its bytes and the store still has
    // two entries.
    QVERIFY(store.migrateLegacyHistory(ini).ok);
    QCOMPARE(readAll(ini), migrated);
    QCOMPARE(keys(RecentDocuments(dir.filePath("documents"))).size(), 2);
}

void TstRecentDocuments::failedMigrationLeavesPreferencesAlone_data()
{
    // Empty keeps the fixture's history; anything else overwrites the history key with it.
    QTest::addColumn<QByteArray>("history");  // empty: the fixture's own
    QTest::addColumn<bool>("storeWritable");
    QTest::newRow("store cannot be written") << QByteArray() << false;
    QTest::newRow("history is not JSON") << QByteArray("[{\"name\":\"a.srt\",\"content\":") << true;
}

void TstRecentDocuments::failedMigrationLeavesPreferencesAlone()
{
    QFETCH(QByteArray, history);
    QFETCH(bool, storeWritable);
    QTemporaryDir dir;
    const QString ini = dir.filePath("preferences.ini");
    QVERIFY(QFile::copy(kLegacyFixture, ini));
    QVERIFY(QFile::setPermissions(ini, QFile::ReadOwner | QFile::WriteOwner));
    if (!history.isEmpty()) {
        QSettings settings(ini, QSettings::IniFormat);
        // A JSON array cut off mid-object, so parsing the history fails.
        settings.setValue(QStringLiteral("text/master_db_final"), QString::fromUtf8(history));
    }
    const QByteArray before = readAll(ini);
    // A plain file where the store's folder should be.
    QString folder = dir.filePath("documents");
    // A regular file named blocker makes "blocker/documents" impossible to create as a folder.
    if (!storeWritable) {
        QFile blocker(dir.filePath("blocker"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        folder = dir.filePath("blocker/documents");
    }
    RecentDocuments store(folder);
    const WriteResult result = store.migrateLegacyHistory(ini);
    QVERIFY(!result.ok);
    // For bad JSON the message names the ini; otherwise it names the folder's parent, since
    // section('/', 0, -2) turns ".../blocker/documents" into ".../blocker".
    QVERIFY2(result.message.contains(storeWritable ? ini : folder.section('/', 0, -2)), qPrintable(result.message));
    // A failed migration leaves the preferences file byte for byte as before.
    QCOMPARE(readAll(ini), before);
    QVERIFY(store.entries().isEmpty());
}

// Provides main() without a GUI application, running every slot of the class.
QTEST_GUILESS_MAIN(TstRecentDocuments)
#include "tst_recent_documents.moc"
