// Interface fonts: resolving a saved choice, the fallback list, the asset
// fonts and a user's font file, with the real font database.

#include "platform/core/FileAssetStore.h"
#include "platform/core/Services.h"
#include "platform/core/AppFonts.h"

#include "support/TaskWait.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QTemporaryDir>
#include <QtTest>

using tessaly_test::awaitTask;

namespace {
// Collects debug-log lines while alive.
class LogCapture {
public:
    // Clears the shared list before installing the handler, because the list is a function-local
    // static that outlives every capture. The handler that was in place is kept so the destructor
    // can put it back.
    LogCapture()
    {
        lines().clear();
        // qInstallMessageHandler takes a plain function pointer, so the lambda cannot capture
        // anything and has to write to the static list. The message type is ignored, so warnings
        // and other kinds are collected along with debug lines.
        _previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
            lines() << text;
        });
    }
    // Collection stops here, but the lines stay in the list until the next capture's constructor
    // clears them.
    ~LogCapture() { qInstallMessageHandler(_previous); }
    static QStringList& lines()
    {
        // Every capture shares this one list, so a nested capture would clear what an outer one
        // had collected.
        static QStringList l;
        return l;
    }

private:
    QtMessageHandler _previous;
};

// If the open fails, nothing is written and the path is still returned, so the caller gets a path
// to a missing file. Empty bytes still create the file, with zero length, which is how the
// zero-byte row gets its file.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    return path;
}
} // namespace

// QtTest runs these slots in the order they are declared, after initTestCase. loadedCustomFontPath
// is global state shared by all of them, so later tests compare against the value they find rather
// than a fixed one.
class TestAppFonts : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void resolveSavedChoice_data();
    void resolveSavedChoice();
    void familiesForTextStyles();
    void bundledFontsLoadOnce();
    void customFontIgnoresNothingToLoad_data();
    void customFontIgnoresNothingToLoad();
    void customFontFailuresAreLogged_data();
    void customFontFailuresAreLogged();
    void customFontRegistersAndIsReadOnce();
};

void TestAppFonts::initTestCase()
{
    // The bundled-font load and the asset read in customFontRegistersAndIsReadOnce both go through
    // this store, so it must be set before any test runs.
    Services::setAssets(std::make_shared<FileAssetStore>());
}

void TestAppFonts::resolveSavedChoice_data()
{
    // Missing, empty and whitespace-only choices fall back to Pyidaungsu. The spaced Noto name
    // maps to the unspaced one, and the four known names pass unchanged. Matching is exact, so a
    // wrong case or a leading space also falls back.
    QTest::addColumn<std::optional<QString>>("saved");
    QTest::addColumn<QString>("family");
    QTest::newRow("nothing saved") << std::optional<QString>() << "Pyidaungsu";
    QTest::newRow("empty") << std::optional<QString>("") << "Pyidaungsu";
    QTest::newRow("blank") << std::optional<QString>("  \t") << "Pyidaungsu";
    QTest::newRow("older noto name") << std::optional<QString>("Noto Sans Myanmar") << "NotoSansMyanmar";
    QTest::newRow("pyidaungsu") << std::optional<QString>("Pyidaungsu") << "Pyidaungsu";
    QTest::newRow("noto") << std::optional<QString>("NotoSansMyanmar") << "NotoSansMyanmar";
    QTest::newRow("system default") << std::optional<QString>("System Default") << "System Default";
    QTest::newRow("custom font") << std::optional<QString>("Custom Font") << "Custom Font";
    QTest::newRow("unknown family") << std::optional<QString>("Arial") << "Pyidaungsu";
    QTest::newRow("wrong case") << std::optional<QString>("custom font") << "Pyidaungsu";
    QTest::newRow("padded name") << std::optional<QString>(" Custom Font") << "Pyidaungsu";
}

void TestAppFonts::resolveSavedChoice()
{
    QFETCH(std::optional<QString>, saved);
    QFETCH(QString, family);
    QCOMPARE(resolveSavedAppFontFamily(saved), family);
}

void TestAppFonts::familiesForTextStyles()
{
    // The order of the fallback list is pinned here because appFontFamiliesFor appends it,
    // unchanged, after the chosen family.
    QCOMPARE(appFontFallbackFamilies,
             (QStringList{"NotoSansMyanmar", "Myanmar Text", "Noto Color Emoji", "Segoe UI Emoji",
                          "Apple Color Emoji", "Noto Sans", "Roboto"}));
    // Only "System Default" yields no family; every other name, known or not, comes back as given.
    QCOMPARE(fontFamilyOrNull("System Default"), std::nullopt);
    for (const QString name : {"Pyidaungsu", "NotoSansMyanmar", "Custom Font", "Anything"})
        QCOMPARE(fontFamilyOrNull(name), std::optional<QString>(name));

    // "Pyidaungsu" gives eight entries: the choice first, then the seven fallbacks.
    QCOMPARE(appFontFamiliesFor("Pyidaungsu"), QStringList{"Pyidaungsu"} + appFontFallbackFamilies);
    // "System Default" names no family of its own: the platform's font leads, the fallbacks follow.
    const QStringList system = appFontFamiliesFor("System Default");
    QCOMPARE(system.mid(1), appFontFallbackFamilies);
    // The leading family is whatever the platform reports, so it is compared with the live
    // database rather than a fixed name.
    QCOMPARE(system.first(), QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
    QVERIFY(!system.contains("System Default"));
}

void TestAppFonts::bundledFontsLoadOnce()
{
    LogCapture log;
    awaitTask(loadBundledAppFonts());
    awaitTask(loadBundledAppFonts());  // shares the finished load
    // One line across two calls shows that the second call logged nothing and did not load again.
    QCOMPARE(LogCapture::lines(), QStringList{"Bundled Myanmar fonts loaded successfully."});

    // "NotoSansMyanmar" (no spaces) now reaches the asset's "Noto Sans Myanmar".
    QFont noto;
    noto.setFamilies({"NotoSansMyanmar"});
    // QFontInfo reports the family that was actually matched, so this checks that the alias
    // resolves, not just that the request was stored.
    QCOMPARE(QFontInfo(noto).family(), QStringLiteral("Noto Sans Myanmar"));
    QFont pyi;
    pyi.setFamilies({"Pyidaungsu"});
    QCOMPARE(QFontInfo(pyi).family(), QStringLiteral("Pyidaungsu"));
    // A Myanmar glyph is there to draw.
    QVERIFY(QFontMetrics(noto).inFontUcs4(0x1000));
}

void TestAppFonts::customFontIgnoresNothingToLoad_data()
{
    QTest::addColumn<std::optional<QString>>("path");
    QTest::addColumn<bool>("zeroByteFile");
    QTest::newRow("no path") << std::optional<QString>() << false;
    QTest::newRow("empty path") << std::optional<QString>("") << false;
    QTest::newRow("blank path") << std::optional<QString>("   ") << false;
    QTest::newRow("zero-byte file") << std::optional<QString>() << true;
}

void TestAppFonts::customFontIgnoresNothingToLoad()
{
    QFETCH(std::optional<QString>, path);
    QFETCH(bool, zeroByteFile);
    QTemporaryDir dir;
    // The zero-byte file is made here because its path lives in this row's temporary directory.
    if (zeroByteFile)
        path = writeFile(dir, "empty.ttf", {});
    // The path is recorded before the call because earlier tests may already have set it; the
    // check is only that it does not change.
    const QString before = loadedCustomFontPath;
    LogCapture log;
    awaitTask(loadCustomFontFromPath(path));
    QCOMPARE(LogCapture::lines(), QStringList());
    QCOMPARE(loadedCustomFontPath, before);
}

void TestAppFonts::customFontFailuresAreLogged_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");  // empty: the file is not created
    QTest::newRow("missing file") << "missing.ttf" << QByteArray();
    // The text is 29 bytes, repeated 40 times to make 1160 bytes of non-font content.
    QTest::newRow("broken font") << "broken.ttf" << QByteArray("this is not a font, just text").repeated(40);
    QTest::newRow("truncated font header") << "short.ttf" << QByteArray("\x00\x01\x00\x00\x00\x0c", 6);
}

void TestAppFonts::customFontFailuresAreLogged()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    // For the missing-file row the path is only built, so no file exists there.
    const QString path = bytes.isEmpty() ? dir.filePath(name) : writeFile(dir, name, bytes);
    const QString before = loadedCustomFontPath;
    LogCapture log;
    awaitTask(loadCustomFontFromPath(path));
    // Each failure gives exactly one line, with the fixed prefix and the file's name, and leaves
    // the loaded path as it was.
    QCOMPARE(LogCapture::lines().size(), 1);
    QVERIFY2(LogCapture::lines().first().startsWith("Custom font load failed: "), qPrintable(LogCapture::lines().first()));
    QVERIFY(LogCapture::lines().first().contains(name));
    QCOMPARE(loadedCustomFontPath, before);
}

void TestAppFonts::customFontRegistersAndIsReadOnce()
{
    QTemporaryDir dir;
    // Copies the bundled bold Pyidaungsu asset under another name, so the family that gets
    // registered must come from the file's content.
    const QString path = writeFile(dir, "MyFont.ttf", Services::assets().load("assets/fonts/Pyidaungsu-Bold.ttf"));
    {
        LogCapture log;
        awaitTask(loadCustomFontFromPath(path));
        QCOMPARE(LogCapture::lines(), QStringList());
    }
    // The path is recorded only after a successful load.
    QCOMPARE(loadedCustomFontPath, path);
    QFont custom;
    custom.setFamilies({"Custom Font"});
    // The "Custom Font" alias resolves to the family held inside the loaded file.
    QCOMPARE(QFontInfo(custom).family(), QStringLiteral("Pyidaungsu"));

    // The same path again is not read: with the file gone there is still no failure.
    QVERIFY(QFile::remove(path));
    {
        LogCapture log;
        // No failure line appears even though the file is gone, which shows that a path equal to
        // the loaded one is skipped.
        awaitTask(loadCustomFontFromPath(path));
        QCOMPARE(LogCapture::lines(), QStringList());
    }

    // A failing new path keeps the font that is loaded.
    {
        LogCapture log;
        // Other.ttf was never created, so this load fails and logs one line.
        awaitTask(loadCustomFontFromPath(dir.filePath("Other.ttf")));
        QCOMPARE(LogCapture::lines().size(), 1);
    }
    // The failed load leaves the path naming MyFont.ttf.
    QCOMPARE(loadedCustomFontPath, path);
}

QTEST_MAIN(TestAppFonts)
#include "tst_app_fonts.moc"
