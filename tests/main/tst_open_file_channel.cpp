// Files reach the open-file channel from the command line, from a second
// launch of the real host program, and never from a malformed message.

#include "platform/core/OpenFileChannel.h"
#include "platform/core/OpenFileServer.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {
const QString hostProgram = QStringLiteral(TESSALY_BINARY_DIR "/velmar_ai_app");

// Records "openFile" calls while alive.
struct ChannelRecorder {
    QStringList opened;
    QMetaObject::Connection connection;
    ChannelRecorder()
    {
        OpenFileChannel::instance().takePending();
        connection = QObject::connect(&OpenFileChannel::instance(), &OpenFileChannel::methodCall,
                                      [this](const QString& method, const QVariant& argument) {
                                          if (method == "openFile")
                                              opened << argument.toString();
                                      });
    }
    ~ChannelRecorder() { QObject::disconnect(connection); }
};

int runHost(const QStringList& args, const QString& workingDir, int timeoutMs = 20000, QString* out = nullptr)
{
    QProcess host;
    host.setWorkingDirectory(workingDir);
    host.setProcessChannelMode(out ? QProcess::SeparateChannels : QProcess::ForwardedChannels);
    host.start(hostProgram, args);
    if (!host.waitForStarted(5000))
        return -100;
    if (!host.waitForFinished(timeoutMs)) {
        host.kill();
        host.waitForFinished();
        return -200;
    }
    if (out)
        *out = QString::fromUtf8(host.readAllStandardOutput());
    return host.exitStatus() == QProcess::NormalExit ? host.exitCode() : -300;
}

// Sets an environment variable for one scope.
struct ScopedEnv {
    QByteArray name, old;
    bool had;
    ScopedEnv(const char* n, const QByteArray& value) : name(n), old(qgetenv(n)), had(qEnvironmentVariableIsSet(n))
    {
        value.isNull() ? qunsetenv(n) : qputenv(n, value);
    }
    ~ScopedEnv() { had ? qputenv(name, old) : qunsetenv(name); }
};
} // namespace

class TestOpenFileChannel : public QObject {
    Q_OBJECT
private slots:
    void commandLinePathsArrive();
    void secondLaunchForwardsItsPaths();
    void nobodyListeningMeansFirstLaunch();
    void staleSocketIsReplaced();
    void malformedMessageOpensNothing();
    void hostProgramForwardsToItsFirstInstance();
    void socketIsPerUserAndDisplay();
};

void TestOpenFileChannel::commandLinePathsArrive()
{
    const QStringList paths = OpenFileServer::pathsFromArguments(
        {"velmar_ai_app", "clip.srt", "-style", "", "/abs/subs/movie (1).vtt", "sub/notes.txt"});
    QCOMPARE(paths, (QStringList{QDir::current().absoluteFilePath("clip.srt"), "/abs/subs/movie (1).vtt",
                                 QDir::current().absoluteFilePath("sub/notes.txt")}));

    ChannelRecorder recorder;
    OpenFileServer::deliver(paths);
    QCOMPARE(recorder.opened, paths);
}

void TestOpenFileChannel::secondLaunchForwardsItsPaths()
{
    OpenFileServer server;
    QVERIFY(server.listen());
    QSignalSpy activations(&server, &OpenFileServer::activationRequested);
    ChannelRecorder recorder;

    QTemporaryDir dir;
    const QString file = dir.filePath("ကဗျာ subtitles.srt");
    QFile(file).open(QIODevice::WriteOnly);
    // The real host program, started a second time with a relative path, says
    // where the file went.
    QString said;
    QCOMPARE(runHost({"ကဗျာ subtitles.srt"}, dir.path(), 20000, &said), 0);
    QCOMPARE(said, "Tessaly is already running; handed " + file + " to its window\n");
    QTRY_COMPARE(recorder.opened, QStringList{file});
    QCOMPARE(activations.size(), 1);

    // A second launch without files only brings the window forward.
    QCOMPARE(runHost({}, dir.path()), 0);
    QTRY_COMPARE(activations.size(), 2);
    QCOMPARE(recorder.opened.size(), 1);
}

void TestOpenFileChannel::nobodyListeningMeansFirstLaunch()
{
    QVERIFY(!OpenFileServer::forwardToRunningInstance({"/tmp/a.srt"}, 500));
}

void TestOpenFileChannel::staleSocketIsReplaced()
{
    {
        // A socket file left behind by an instance that ended without cleaning up.
        QFile stale(OpenFileServer::socketPath());
        QVERIFY(stale.open(QIODevice::WriteOnly));
    }
    QVERIFY(!OpenFileServer::forwardToRunningInstance({}, 500));
    OpenFileServer server;
    QVERIFY(server.listen());
    QVERIFY(OpenFileServer::socketPath().startsWith(qEnvironmentVariable("XDG_RUNTIME_DIR")));
    QVERIFY(OpenFileServer::socketPath().contains("/com.orvane.tessaly.openfile-"));
}

void TestOpenFileChannel::malformedMessageOpensNothing()
{
    OpenFileServer server;
    QVERIFY(server.listen());
    QSignalSpy activations(&server, &OpenFileServer::activationRequested);
    ChannelRecorder recorder;
    for (const QByteArray& junk : {QByteArray("not a data stream"), QByteArray(3 << 20, 'x')}) {
        QLocalSocket socket;
        socket.connectToServer(OpenFileServer::socketPath());
        QVERIFY(socket.waitForConnected(2000));
        socket.write(junk);
        socket.flush();
        socket.disconnectFromServer();
    }
    // Relative paths are refused as well.
    QVERIFY(OpenFileServer::forwardToRunningInstance({"relative.srt", "/ok/a.srt"}));
    QTRY_COMPARE(activations.size(), 3);
    QCOMPARE(recorder.opened, QStringList{"/ok/a.srt"});
}

void TestOpenFileChannel::hostProgramForwardsToItsFirstInstance()
{
    QTemporaryDir dir;
    QProcess first;
    first.setProcessChannelMode(QProcess::ForwardedChannels);
    first.start(hostProgram, {dir.filePath("first.srt")});
    QVERIFY(first.waitForStarted(5000));
    // Once the first instance listens, a second launch hands over and ends at once.
    QTRY_VERIFY_WITH_TIMEOUT(OpenFileServer::forwardToRunningInstance({}, 500), 15000);
    QCOMPARE(runHost({dir.filePath("second.srt")}, dir.path()), 0);
    QCOMPARE(first.state(), QProcess::Running);
    first.terminate();
    QVERIFY(first.waitForFinished(10000));
}

void TestOpenFileChannel::socketIsPerUserAndDisplay()
{
    QTemporaryDir tmp;
    ScopedEnv tmpdir("TMPDIR", tmp.path().toUtf8());
    const QString privateDir = tmp.path() + QStringLiteral("/tessaly-%1").arg(::getuid());
    {
        // No runtime folder: a private 0700 folder of the user's, never a shared one.
        ScopedEnv runtime("XDG_RUNTIME_DIR", QByteArray());
        const QString path = OpenFileServer::socketPath();
        QVERIFY2(path.startsWith(privateDir + "/"), qPrintable(path));
        QCOMPARE(QFileInfo(privateDir).permissions() & (QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                                        | QFile::ExeOther | QFile::WriteOther),
                 QFile::Permissions());
        // A folder of that name that others can enter is refused: no single instance then.
        QVERIFY(QFile::setPermissions(privateDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                      | QFile::ReadOther | QFile::ExeOther));
        QCOMPARE(OpenFileServer::socketPath(), QString());
        QVERIFY(!OpenFileServer::forwardToRunningInstance({}, 200));
    }
    // Another display gets another socket, so its launch starts its own window.
    OpenFileServer server;
    QVERIFY(server.listen());
    {
        ScopedEnv wayland("WAYLAND_DISPLAY", QByteArray());
        ScopedEnv display("DISPLAY", ":77");
        QVERIFY(!OpenFileServer::forwardToRunningInstance({}, 300));
    }
}

QTEST_MAIN(TestOpenFileChannel)
#include "tst_open_file_channel.moc"
