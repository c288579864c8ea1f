// The desktop-side services inside a private D-Bus session with an unlocked
// gnome-keyring: the credential store against the real Secret Service, the
// wake lock against a screen saver service on the same bus, the URL opener's
// refusals and the registration order.

#include "platform/DBusWakeLock.h"
#include "platform/DesktopUrlOpener.h"
#include "platform/DialogFilePicker.h"
#include "platform/KeychainCredentialStore.h"
#include "platform/PluginRegistrant.h"
#include "platform/core/Services.h"
#include "platform/core/SettingsPreferences.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QApplication>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>
#include <QStandardPaths>
#include <QtTest>

#include "support/TaskWait.h"

namespace {
// Stands in for the desktop's screen saver on the private session bus.
class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    QList<QStringList> inhibits;
    QList<uint> uninhibits;
public slots:
    uint Inhibit(const QString& app, const QString& reason)
    {
        inhibits << QStringList{app, reason};
        return 4242;
    }
    void UnInhibit(uint cookie) { uninhibits << cookie; }
};

using tessaly_test::awaitTask;
} // namespace

class TestDesktopServices : public QObject {
    Q_OBJECT
private slots:
    void credentialsRoundTrip();
    void credentialsKeepServicesApart();
    void wakeLockWithoutScreenSaverIsQuiet();
    void wakeLockInhibitsOnceWhileHeld();
    void urlOpenerRefusesNonWebAddresses_data();
    void urlOpenerRefusesNonWebAddresses();
    void filterNamesTheExtensions();
    void dialogsOpenWhereThatKindWasPicked();
    void registrantOrderAndIsolation();
};

void TestDesktopServices::credentialsRoundTrip()
{
    QVERIFY2(QDBusConnection::sessionBus().interface()->isServiceRegistered("org.freedesktop.secrets"),
             "gnome-keyring does not serve the Secret Service in this session");
    KeychainCredentialStore store;
    QCOMPARE(store.service(), QCoreApplication::applicationName());

    CredentialResult r = awaitTask(store.read("api_key"));
    QVERIFY2(r.ok, qPrintable(r.error));
    QVERIFY(!r.value.has_value());

    const QString secret = QStringLiteral("sk-test-ကီး-%1").arg(QDateTime::currentMSecsSinceEpoch());
    r = awaitTask(store.write("api_key", secret));
    QVERIFY2(r.ok, qPrintable(r.error));
    r = awaitTask(store.read("api_key"));
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.value, std::optional<QString>(secret));

    r = awaitTask(store.write("api_key", "second"));
    QVERIFY(r.ok);
    QCOMPARE(awaitTask(store.read("api_key")).value, std::optional<QString>("second"));

    QVERIFY(awaitTask(store.remove("api_key")).ok);
    r = awaitTask(store.read("api_key"));
    QVERIFY(r.ok);
    QVERIFY(!r.value.has_value());
    QVERIFY(awaitTask(store.remove("api_key")).ok);  // removing twice is fine
}

void TestDesktopServices::credentialsKeepServicesApart()
{
    KeychainCredentialStore a(QStringLiteral("tessaly-test-a")), b(QStringLiteral("tessaly-test-b"));
    QVERIFY(awaitTask(a.write("api_key", "for-a")).ok);
    QVERIFY(!awaitTask(b.read("api_key")).value.has_value());
    QCOMPARE(awaitTask(a.read("api_key")).value, std::optional<QString>("for-a"));
    QVERIFY(awaitTask(a.remove("api_key")).ok);
}

void TestDesktopServices::wakeLockWithoutScreenSaverIsQuiet()
{
    DBusWakeLock lock;
    lock.acquire("Exporting video");
    QVERIFY(lock.held());
    QTest::qWait(200);
    QCOMPARE(lock.cookie(), 0u);
    lock.release();
    QVERIFY(!lock.held());
    lock.release();  // an extra release does not underflow
    QVERIFY(!lock.held());
}

void TestDesktopServices::wakeLockInhibitsOnceWhileHeld()
{
    // The screen saver lives on its own connection, as a desktop's would.
    QDBusConnection desktop = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "desktop");
    FakeScreenSaver saver;
    QVERIFY(desktop.registerObject("/org/freedesktop/ScreenSaver", &saver, QDBusConnection::ExportAllSlots));
    QVERIFY(desktop.registerService("org.freedesktop.ScreenSaver"));

    {
        DBusWakeLock lock;
        QSignalSpy changes(&lock, &DBusWakeLock::inhibitionChanged);
        lock.acquire("Exporting video");
        lock.acquire("Downloading model");  // nested: no second inhibition
        QTRY_COMPARE(lock.cookie(), 4242u);
        QCOMPARE(saver.inhibits.size(), 1);
        QCOMPARE(saver.inhibits.first().value(1), QStringLiteral("Exporting video"));
        lock.release();
        QTest::qWait(100);
        QVERIFY(saver.uninhibits.isEmpty());
        lock.release();
        QTRY_COMPARE(saver.uninhibits, QList<uint>{4242u});
        QVERIFY(!lock.held());
        QCOMPARE(changes.size(), 2);

        // Released before the screen saver answered: the inhibition is lifted on arrival.
        lock.acquire("short");
        lock.release();
        QTRY_COMPARE(saver.uninhibits.size(), 2);
        QCOMPARE(lock.cookie(), 0u);
    }
    desktop.unregisterService("org.freedesktop.ScreenSaver");
    desktop.unregisterObject("/org/freedesktop/ScreenSaver");
    QDBusConnection::disconnectFromBus("desktop");
}

void TestDesktopServices::urlOpenerRefusesNonWebAddresses_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("file") << "file:///etc/passwd";
    QTest::newRow("javascript") << "javascript:alert(1)";
    QTest::newRow("custom scheme") << "x-app://do-something";
    QTest::newRow("no host") << "https://";
    QTest::newRow("empty") << "";
}

void TestDesktopServices::urlOpenerRefusesNonWebAddresses()
{
    QFETCH(QString, address);
    DesktopUrlOpener opener;
    QVERIFY(!awaitTask(opener.open(QUrl(address))));
}

void TestDesktopServices::filterNamesTheExtensions()
{
    FilePickRequest subtitles;
    subtitles.kind = FilePickRequest::Kind::Subtitle;
    QCOMPARE(DialogFilePicker::nameFilter(subtitles), "Subtitle files (*.srt *.SRT *.vtt *.VTT *.txt *.TXT)");
    FilePickRequest custom;
    custom.kind = FilePickRequest::Kind::Custom;
    custom.extensions = {"ttf"};
    QCOMPARE(DialogFilePicker::nameFilter(custom), "Files (*.ttf *.TTF)");
    QCOMPARE(DialogFilePicker::nameFilter({}), "All files (*)");

    // A save name typed without an offered extension gets the chosen type's.
    const QStringList types{"SubRip subtitles (*.srt)", "Advanced SubStation Alpha (*.ass)"};
    QCOMPARE(DialogFilePicker::withTypeExtension("/d/film", types[1], types), "/d/film.ass");
    QCOMPARE(DialogFilePicker::withTypeExtension("/d/film.SRT", types[1], types), "/d/film.SRT");
    QCOMPARE(DialogFilePicker::withTypeExtension("/d/film.v2", types[0], types), "/d/film.v2.srt");
    QCOMPARE(DialogFilePicker::withTypeExtension("/d/film", QString(), types), "/d/film");
}

// A kind of file opens where the last one of its kind was picked; before any
// pick, in Videos for videos, else Documents, else the home folder.
void TestDesktopServices::dialogsOpenWhereThatKindWasPicked()
{
    Services::setPreferences(std::make_shared<SettingsPreferences>(QDir::homePath() + "/dialog-folders.ini"));
    const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QDir(videos).removeRecursively();
    QDir(documents).removeRecursively();
    QCOMPARE(DialogFilePicker::startFolder(FilePickRequest::Kind::Video), QDir::homePath());
    QVERIFY(QDir().mkpath(videos) && QDir().mkpath(documents));
    QCOMPARE(DialogFilePicker::startFolder(FilePickRequest::Kind::Video), videos);
    QCOMPARE(DialogFilePicker::startFolder(FilePickRequest::Kind::Subtitle), documents);

    // A real dialog: it opens in Documents, a file elsewhere is chosen.
    QTemporaryDir elsewhere;
    const QString srt = elsewhere.filePath("talk.srt");
    QFile(srt).open(QIODevice::WriteOnly);
    QString shownAt;
    QTimer poll;
    poll.setInterval(20);
    connect(&poll, &QTimer::timeout, this, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            if (!dialog || !dialog->isVisible())
                continue;
            poll.stop();
            shownAt = dialog->directory().absolutePath();
            dialog->selectFile(srt);
            static_cast<QDialog*>(dialog)->accept();  // QFileDialog::accept, as the Open button does
        }
    });
    poll.start();
    DialogFilePicker picker;
    FilePickRequest request;
    request.kind = FilePickRequest::Kind::Subtitle;
    const std::optional<PickedFile> picked = awaitTask(picker.pickFile(request));
    QVERIFY(picked);
    QCOMPARE(picked->path, srt);
    QCOMPARE(shownAt, documents);
    QCOMPARE(DialogFilePicker::startFolder(FilePickRequest::Kind::Subtitle), elsewhere.path());
    QCOMPARE(DialogFilePicker::startFolder(FilePickRequest::Kind::Video), videos);
    // A remembered folder that is gone is passed over.
    elsewhere.remove();
    QCOMPARE(DialogFilePicker::startFolder(FilePickRequest::Kind::Subtitle), documents);
    // Until a subtitle file is picked, subtitles are looked for beside the
    // last video opened.
    Services::setPreferences(std::make_shared<SettingsPreferences>(QDir::homePath() + "/dialog-folders-2.ini"));
    QTemporaryDir videoFolder;
    DialogFilePicker::rememberFolder(FilePickRequest::Kind::Video, videoFolder.filePath("talk.mp4"));
    QCOMPARE(DialogFilePicker::startFolder(FilePickRequest::Kind::Subtitle), videoFolder.path());

}

void TestDesktopServices::registrantOrderAndIsolation()
{
    QCOMPARE(PluginRegistrant::stepNames(),
             (QStringList{"file picker", "application folders", "preference store", "URL opener", "video player",
                          "screen wake lock", "credential store"}));

    QStringList ran;
    QTest::ignoreMessage(QtDebugMsg, "Plugin registration failed: second: no display");
    const int ok = PluginRegistrant::runSteps({
        {"first", [&] { ran << "first"; }},
        {"second", [&] { throw std::runtime_error("no display"); }},
        {"third", [&] { ran << "third"; }},
    });
    QCOMPARE(ok, 2);
    QCOMPARE(ran, (QStringList{"first", "third"}));

    PluginRegistrant::registerAll();
    Services::filePicker();
    Services::folders();
    Services::preferences();
    Services::urlOpener();
    Services::wakeLock();
    Services::credentials();
}

QTEST_MAIN(TestDesktopServices)
#include "tst_desktop_services.moc"
