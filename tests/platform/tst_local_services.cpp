// The preference store, the well-known folders and the asset store, on the
// test's private HOME.

#include "platform/core/FileAssetStore.h"
#include "platform/core/SettingsPreferences.h"
#include "platform/core/StandardFolders.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QThread>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

#include <limits>

namespace {
// The permission bits as the system reports them.
int modeOf(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}
}  // namespace

class TestLocalServices : public QObject {
    Q_OBJECT
private slots:
    void preferencesKeepTypes_data();
    void preferencesKeepTypes();
    void preferencesSurviveReopen();
    void preferencesKeyChangesType();
    void preferencesLiveInConfigHome();
    void preferencesKeepOtherKeys();
    void changeDuringBackgroundWriteIsKept();
    void preferencesArePrivate_data();
    void preferencesArePrivate();
    void foldersUnderHome();
    void assetsFoundInOrder();
    void assetsRefuseEscapes_data();
    void assetsRefuseEscapes();
};

// kind: "text", "int", "real", "flag"
void TestLocalServices::preferencesKeepTypes_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QVariant>("value");
    QTest::newRow("plain text") << "text" << QVariant(QStringLiteral("Gemini"));
    QTest::newRow("empty text") << "text" << QVariant(QString());
    QTest::newRow("text that looks like a number") << "text" << QVariant(QStringLiteral("42"));
    QTest::newRow("text that looks like a flag") << "text" << QVariant(QStringLiteral("true"));
    QTest::newRow("quotes, backslashes and separators") << "text" << QVariant(QStringLiteral("a\"b\\c;d=e,f\\"));
    QTest::newRow("outer spaces") << "text" << QVariant(QStringLiteral("  padded  "));
    QTest::newRow("controls before hex digits") << "text" << QVariant(QStringLiteral("\t1\x01" "af\r\n\x7f" "b"));
    QTest::newRow("emoji and Burmese") << "text" << QVariant(QStringLiteral("😀 ကြ 𝄞"));
    QTest::newRow("text starting with @@") << "text" << QVariant(QStringLiteral("@@x"));
    QTest::newRow("json with commas, quotes and lines")
        << "text" << QVariant(QStringLiteral("[{\"name\": \"a, b\",\n \"content\": \"1\\n00:00\"}]"));
    QTest::newRow("myanmar text") << "text" << QVariant(QStringLiteral("မင်္ဂလာပါ"));
    QTest::newRow("text starting with @") << "text" << QVariant(QStringLiteral("@Variant(x)"));
    QTest::newRow("white as argb") << "int" << QVariant(qint64(4294967295LL));
    QTest::newRow("largest int64") << "int" << QVariant(std::numeric_limits<qint64>::max());
    QTest::newRow("negative int") << "int" << QVariant(qint64(-7));
    QTest::newRow("real 0.1") << "real" << QVariant(0.1);
    QTest::newRow("real 16") << "real" << QVariant(16.0);
    QTest::newRow("real tiny") << "real" << QVariant(1e-300);
    QTest::newRow("flag true") << "flag" << QVariant(true);
    QTest::newRow("flag false") << "flag" << QVariant(false);
}

void TestLocalServices::preferencesKeepTypes()
{
    QFETCH(QString, kind);
    QFETCH(QVariant, value);
    const QString key = QStringLiteral("k_%1").arg(QTest::currentDataTag()).replace(' ', '_');
    {
        SettingsPreferences prefs;
        if (kind == "text") prefs.setString(key, value.toString());
        if (kind == "int") prefs.setInt(key, value.toLongLong());
        if (kind == "real") prefs.setDouble(key, value.toDouble());
        if (kind == "flag") prefs.setBool(key, value.toBool());
        QVERIFY(prefs.sync().ok);
    }
    SettingsPreferences prefs;  // read back from the file
    QVERIFY(prefs.contains(key));
    // Exactly the written type answers; every other type reads as absent.
    QCOMPARE(prefs.getString(key).has_value(), kind == "text");
    QCOMPARE(prefs.getInt(key).has_value(), kind == "int");
    QCOMPARE(prefs.getDouble(key).has_value(), kind == "real");
    QCOMPARE(prefs.getBool(key).has_value(), kind == "flag");
    if (kind == "text") QCOMPARE(*prefs.getString(key), value.toString());
    if (kind == "int") QCOMPARE(*prefs.getInt(key), value.toLongLong());
    if (kind == "real") QCOMPARE(*prefs.getDouble(key), value.toDouble());  // bit-exact
    if (kind == "flag") QCOMPARE(*prefs.getBool(key), value.toBool());
}

void TestLocalServices::preferencesSurviveReopen()
{
    {
        SettingsPreferences prefs;
        prefs.setDouble("overlay_font_size", 22.5);
        prefs.setString("logo_path", "/x/logo.png");
        prefs.remove("logo_path");
        QVERIFY(prefs.sync().ok);
    }
    SettingsPreferences again;
    QCOMPARE(again.getDouble("overlay_font_size"), std::optional<double>(22.5));
    QVERIFY(!again.contains("logo_path"));
    QVERIFY(!again.getString("never_written").has_value());
}

void TestLocalServices::preferencesKeyChangesType()
{
    SettingsPreferences prefs;
    prefs.setString("api_key", "old");
    prefs.setInt("api_key", 5);
    QVERIFY(!prefs.getString("api_key").has_value());
    QCOMPARE(prefs.getInt("api_key"), std::optional<qint64>(5));
    prefs.remove("api_key");
    QVERIFY(!prefs.contains("api_key"));
}

void TestLocalServices::preferencesLiveInConfigHome()
{
    SettingsPreferences prefs;
    prefs.setBool("subtitle_move_all", true);
    QVERIFY(prefs.sync().ok);
    const QString expected = qEnvironmentVariable("XDG_CONFIG_HOME") + "/tessaly/preferences.ini";
    QCOMPARE(prefs.location(), expected);
    QVERIFY(QFile::exists(expected));
}

// Keys the app no longer declares (the history of older versions, a value
// in [General], a byte array) are left as QSettings wrote them.
void TestLocalServices::preferencesKeepOtherKeys()
{
    const QString path = QDir::homePath() + "/others.ini";
    const QVariantMap others{{"text/master_db_final", QStringLiteral("[{\"name\": \"a.srt\", \"content\": \"ကြ, x\"}]")},
                             {"top_level", QStringLiteral("kept")},
                             {"text/logo_bytes_b64", QByteArray("\x00\x89PNG\r\n\xff", 8)},
                             {"text/folders", QStringList{"a", "b c"}}};
    {
        QSettings ini(path, QSettings::IniFormat);
        for (auto it = others.cbegin(); it != others.cend(); ++it)
            ini.setValue(it.key(), it.value());
    }
    {
        SettingsPreferences prefs(path);
        prefs.setDouble("overlay_font_size", 30);
        QVERIFY(prefs.sync().ok);
    }
    const QSettings ini(path, QSettings::IniFormat);
    for (auto it = others.cbegin(); it != others.cend(); ++it)
        QCOMPARE(ini.value(it.key()), it.value());
    QCOMPARE(ini.value("real/overlay_font_size").toString(), QStringLiteral("30"));
}

// The writer thread takes the changes, then waits for the file's lock (held
// here, as by another program). Meanwhile the window's thread reads and
// changes values without waiting; a value changed after the writer took it
// stays pending and goes with the next write.
void TestLocalServices::changeDuringBackgroundWriteIsKept()
{
    SettingsPreferences prefs;
    QList<PreferencesWrite> heard;
    prefs.setWriteListener([&heard](const PreferencesWrite& write) { heard.append(write); });
    QLockFile otherProgram(prefs.location() + ".lock");
    QVERIFY(otherProgram.lock());

    prefs.setString("target_lang", "Thai");
    prefs.syncInBackground();
    while (!prefs.isWriting())
        QThread::yieldCurrentThread();
    prefs.setString("target_lang", "Shan");
    prefs.setInt("layout_timeline_height", 240);
    QCOMPARE(prefs.getString("target_lang"), std::optional<QString>("Shan"));
    QCOMPARE(prefs.getInt("layout_timeline_height"), std::optional<qint64>(240));
    otherProgram.unlock();

    prefs.waitForWrites();
    {
        const QSettings first(prefs.location(), QSettings::IniFormat);
        QCOMPARE(first.value("text/target_lang").toString(), QStringLiteral("Thai"));
        QVERIFY(!first.contains("int/layout_timeline_height"));
    }
    // The outcome comes back, and the store's own write of what is still
    // pending starts: the changes were not taken for written.
    QCoreApplication::processEvents();
    QCOMPARE(heard.size(), 1);
    QVERIFY2(heard.first().ok, qPrintable(heard.first().message));
    prefs.waitForWrites();
    const QSettings second(prefs.location(), QSettings::IniFormat);
    QCOMPARE(second.value("text/target_lang").toString(), QStringLiteral("Shan"));
    QCOMPARE(second.value("int/layout_timeline_height").toString(), QStringLiteral("240"));
}

void TestLocalServices::preferencesArePrivate_data()
{
    QTest::addColumn<bool>("ownFile");
    QTest::addColumn<bool>("leftOpen");   // an earlier version made them 0644 / 0755
    QTest::addColumn<int>("fileMode");
    QTest::addColumn<int>("folderMode");
    QTest::newRow("fresh start") << true << false << 0600 << 0700;
    QTest::newRow("left readable by an earlier version") << true << true << 0600 << 0700;
    QTest::newRow("a settings file of the user's") << false << true << 0644 << 0755;
}

void TestLocalServices::preferencesArePrivate()
{
    QFETCH(bool, ownFile);
    QFETCH(bool, leftOpen);
    QFETCH(int, fileMode);
    QFETCH(int, folderMode);
    const QString path = ownFile ? SettingsPreferences::defaultLocation() : QDir::homePath() + "/mine/house.ini";
    const QString folder = QFileInfo(path).absolutePath();
    QDir(folder).removeRecursively();
    if (leftOpen) {
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
        QSettings(path, QSettings::IniFormat).setValue("text/selected_ai", "groq");
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0644) == 0);
    }
    auto prefs = ownFile ? std::make_unique<SettingsPreferences>() : std::make_unique<SettingsPreferences>(path);
    if (leftOpen) {
        // Narrowed on start, before anything is written.
        QCOMPARE(modeOf(path), fileMode);
        QCOMPARE(prefs->getString("selected_ai"), std::optional<QString>("groq"));
    }
    prefs->setString("target_language", "Burmese");
    QVERIFY(prefs->sync().ok);
    QCOMPARE(modeOf(path), fileMode);
    QCOMPARE(modeOf(folder), folderMode);
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(path).fileName()});
}

void TestLocalServices::foldersUnderHome()
{
    StandardFolders folders;
    const QString home = QDir::homePath();
    QCOMPARE(folders.downloads(), std::optional<QString>(home + "/Downloads"));
    QCOMPARE(folders.documents(), home + "/Documents");
    const QString support = folders.applicationSupport();
    QCOMPARE(support, qEnvironmentVariable("XDG_DATA_HOME") + "/tessaly");
    QVERIFY(QDir(support).exists());
    QVERIFY(QDir(folders.applicationDocuments()).exists());
    QVERIFY(folders.applicationDocuments().startsWith(support));
    QVERIFY(QDir(folders.temporary()).exists());
}

void TestLocalServices::assetsFoundInOrder()
{
    QTemporaryDir first, second;
    QDir(first.path()).mkpath("fonts");
    QDir(second.path()).mkpath("fonts");
    auto put = [](const QString& path, const QByteArray& bytes) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    put(first.path() + "/fonts/A.ttf", "first");
    put(second.path() + "/fonts/A.ttf", "second");
    put(second.path() + "/fonts/B.ttf", "only-second");
    FileAssetStore store({first.path(), second.path()});
    QCOMPARE(store.load("assets/fonts/A.ttf"), QByteArray("first"));
    QCOMPARE(store.load("assets/fonts/B.ttf"), QByteArray("only-second"));
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, store.load("assets/fonts/Missing.ttf"));

    // The build's own asset store is found through TESSALY_ASSET_DIR.
    FileAssetStore real;
    QVERIFY(!real.path("assets/fonts/Pyidaungsu.ttf").isEmpty());
    QVERIFY(!real.path("assets/icon/app_icon.png").isEmpty());
    QVERIFY(real.load("assets/fonts/NotoSansMyanmar-Bold.ttf").size() > 10000);
}

void TestLocalServices::assetsRefuseEscapes_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("parent folder") << "assets/../secret.txt";
    QTest::newRow("deeper parent") << "assets/fonts/../../secret.txt";
    QTest::newRow("absolute") << "/etc/passwd";
    QTest::newRow("empty") << "";
}

void TestLocalServices::assetsRefuseEscapes()
{
    QFETCH(QString, name);
    QTemporaryDir outer;
    QDir(outer.path()).mkpath("root");
    QFile secret(outer.path() + "/secret.txt");
    QVERIFY(secret.open(QIODevice::WriteOnly));
    secret.write("x");
    secret.close();
    FileAssetStore store({outer.path() + "/root"});
    QVERIFY(store.path(name).isEmpty());
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, store.load(name));
}

QTEST_GUILESS_MAIN(TestLocalServices)
#include "tst_local_services.moc"
