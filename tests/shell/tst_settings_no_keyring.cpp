// The API key when no Secret Service answers (no session bus): the key is kept
// in memory for the session, the user is told once, and the key is never
// written to the preference file or the log.

#include "support/LogCapture.h"
#include "platform/KeychainCredentialStore.h"
#include "platform/core/SettingsPreferences.h"
#include "shell/core/AppContext.h"
#include "shell/core/SettingsStore.h"

#include <QCoro/QCoroTask>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

namespace {

QByteArray fileText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestSettingsNoKeyring : public QObject {
    Q_OBJECT

private:
    std::shared_ptr<SettingsPreferences> _prefs;
    int _run = 0;

    bool logMentions(const QString& secret) const
    {
        return std::any_of(LogCapture::lines().begin(), LogCapture::lines().end(), [&](const QString& line) { return line.contains(secret); });
    }

private slots:
    void initTestCase()
    {
        registerCoreServices();
        Services::setCredentials(std::make_shared<KeychainCredentialStore>(QStringLiteral("tessaly-nokeyring-test")));
        const CredentialResult probe = QCoro::waitFor(Services::credentials().read(QStringLiteral("probe")));
        QVERIFY2(!probe.ok, "a credential store answered although no session bus is reachable");
        LogCapture::start();
    }

    void init()
    {
        _prefs = std::make_shared<SettingsPreferences>(QDir::homePath() + QStringLiteral("/prefs-%1.ini").arg(++_run));
        Services::setPreferences(_prefs);
        LogCapture::lines().clear();
    }

    void typedKeyIsKeptInMemoryAndToldOnce()
    {
        const QString secret = QStringLiteral("sk-live-0c41d2aa93");
        AppContext s;
        QSignalSpy messages(&s.messages, &UserMessages::message);

        // Nothing stored: nothing to tell at start.
        QCoro::waitFor(SettingsStore(s).loadApiKey());
        QCOMPARE(messages.count(), 0);

        // The drawer keeps the entry's text in the state and saves every change.
        for (int n = 1; n <= secret.size(); n += 6) {
            s.ai.setApiKey(secret.left(n));
            QCoro::waitFor(SettingsStore(s).saveApiKey(s.ai.apiKey()));
        }
        s.ai.setApiKey(secret);
        QCoro::waitFor(SettingsStore(s).saveApiKey(secret));

        QCOMPARE(messages.count(), 1);
        QCOMPARE(messages.first().first().toString(), SettingsStore::keyNotRememberedMessage());
        QCOMPARE(s.ai.apiKey(), secret);
        SettingsStore(s).persistOverlaySettings();
        QVERIFY(!_prefs->contains(QStringLiteral("api_key")));
        _prefs->waitForWrites();
        QVERIFY(!fileText(_prefs->location()).contains("sk-live"));
        QVERIFY(!logMentions(QStringLiteral("sk-live")));
    }

    void keyOfEarlierVersionIsUsedButNotMoved()
    {
        const QString legacy = QStringLiteral("legacy-9e2b77");
        _prefs->setString(QStringLiteral("api_key"), legacy);
        QVERIFY(_prefs->sync().ok);
        AppContext s;
        QSignalSpy messages(&s.messages, &UserMessages::message);
        QCoro::waitFor(SettingsStore(s).loadApiKey());
        QCOMPARE(s.ai.apiKey(), legacy);
        QCOMPARE(messages.count(), 1);
        // Left where it was, so the next start with a keyring can move it.
        QCOMPARE(_prefs->getString(QStringLiteral("api_key")), std::optional<QString>(legacy));
        QVERIFY(!logMentions(legacy));

        // A key the user enters replaces it; the old one does not stay in clear.
        QCoro::waitFor(SettingsStore(s).saveApiKey(QStringLiteral("fresh-key-1")));
        QCOMPARE(messages.count(), 1);
        QVERIFY(!_prefs->contains(QStringLiteral("api_key")));
        _prefs->waitForWrites();
        const QByteArray file = fileText(_prefs->location());
        QVERIFY(!file.contains("legacy-9e2b77"));
        QVERIFY(!file.contains("fresh-key-1"));
    }
};

int main(int argc, char** argv)
{
    // No session bus: the Secret Service cannot be reached.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tessaly-test-bus");
    QCoreApplication app(argc, argv);
    TestSettingsNoKeyring test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_settings_no_keyring.moc"
