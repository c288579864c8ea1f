// Every command ends: the real velmar_ai_app run as a process for each way a
// command fails, and stopped by SIGTERM or SIGINT while its child works.
// Each must end (a generous bound, not a speed check) with one line of error
// and a non-zero exit, leave no output file, no child and no temporary file,
// and the commands that only read settings create none of the window's
// folders in a fresh HOME.

#include "support/LocalHttpServer.h"
#include "support/WhisperTestSupport.h"
#include "platform/core/SettingsPreferences.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cerrno>

using namespace whisper_test;

namespace {

// The program under test, built next to these tests; each test starts it as a separate process and
// never links it.
const QString program = QStringLiteral(TESSALY_BINARY_DIR "/velmar_ai_app");
// Far above any of these runs; a command that hangs is caught, not timed.
constexpr int kBoundMs = 120000;

// Outcome of one run: whether it finished within kBoundMs, its exit code (-1 after a crash or a
// kill), all it wrote to stderr, and the seconds it took.
struct Ended {
    bool ended = false;
    int exitCode = -1;
    QString err;
    double seconds = 0;
};

// kill with signal 0 only probes whether the pid exists, so ESRCH means gone, and any other
// failure such as EPERM counts as still alive; a pid of zero or less never counts as gone, since
// kill would then address a process group.
bool processGone(qint64 pid)
{
    if (pid <= 0)
        return false;
    if (::kill(pid_t(pid), 0) != 0)
        return errno == ESRCH;
    // A zombie waiting for a reaper has ended too.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // A process that still exists is gone only if /proc/PID/stat shows state Z after the closing
    // parenthesis of its name; an unreadable stat file gives false.
    return stat.open(QIODevice::ReadOnly) && stat.readAll().contains(") Z ");
}

// Reads the first line of a pid file; a missing file or non-numeric text gives 0, which callers
// read as "no child yet", and when several pids were appended the first one wins.
qint64 pidIn(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().split('\n').value(0).toLongLong() : 0;
}

// Every file and folder under `root`, relative to it.
QStringList entriesUnder(const QString& root)
{
    QStringList found;
    // Hidden entries are listed too, so leftover dot-files count, and the walk descends into every
    // subfolder.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(root).relativeFilePath(it.next());
    return found;
}

// The lines that are errors: "velmar_ai_app: …" (progress lines name the command).
QStringList errorLines(const QString& err)
{
    QStringList lines;
    // Only lines that begin with the bare program prefix count, so progress lines such as
    // "velmar_ai_app transcribe: …" and warnings carrying the same prefix are left out.
    for (const QString& line : err.split(u'\n', Qt::SkipEmptyParts))
        if (line.startsWith(QLatin1String("velmar_ai_app: ")) && !line.contains(QLatin1String(": warning: ")))
            lines << line;
    return lines;
}

} // namespace

class TstCommandEndings : public QObject {
    Q_OBJECT

    QTemporaryDir _work;
    // Parented to the test object, so Qt deletes it; settingsFile points the app's OpenAI host at
    // its base address.
    LocalHttpServer* _server = nullptr;
    // Not parented; deleted by hand in cleanupTestCase.
    FakeRecognisers* _fakes = nullptr;
    // Clip with sound and clip without sound (makeClip with false), both made once in
    // initTestCase.
    QString _clip;
    QString _silent;
    // The 40-second video used only where a run must be stopped part-way through.
    QString _long;
    QString _ffmpegWrapper;

    QString path(const QString& name) const { return _work.filePath(name); }

    // A fresh HOME, TMPDIR and environment for one run.
    QProcessEnvironment environment(const QString& home, const QString& key) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DBUS_SESSION_BUS_ADDRESS");  // no keyring: the key comes from the environment
        // With the XDG overrides gone, the app falls back to folders under the HOME set below, so
        // everything it creates lands where the test can look.
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            env.remove(name);
        env.insert("HOME", home);
        // Temporary files go inside HOME, so entriesUnder(home + "/tmp") sees any the app leaves
        // behind; freshHome creates that folder.
        env.insert("TMPDIR", home + "/tmp");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        // An empty key removes any inherited TESSALY_API_KEY, so a row without a key cannot pick
        // one up from the shell that runs the tests.
        if (key.isEmpty())
            env.remove("TESSALY_API_KEY");
        else
            env.insert("TESSALY_API_KEY", key);
        return env;
    }

    QString freshHome(const QString& name) const
    {
        const QString home = path(name);
        // Rows reuse the same name, so the previous row's HOME is wiped first.
        QDir(home).removeRecursively();
        QDir().mkpath(home + "/tmp");
        return home;
    }

    QString settingsFile(const QString& name) const
    {
        const QString file = path(name);
        SettingsPreferences prefs(file);
        prefs.setString("selected_ai", "OpenAI (GPT-4)");
        prefs.setString("ai_host_openai", _server->base());
        // An empty path is returned when the settings cannot be written.
        return prefs.sync() ? file : QString();
    }

    // The model where a fresh HOME's data folder keeps it.
    static bool placeModel(const QString& home)
    {
        const QString model = home + "/.local/share/tessaly/whisper_models/ggml-tiny.bin";
        // The parent folders must be created before the file can be filled with 'm' bytes; both
        // steps must succeed.
        return QDir().mkpath(QFileInfo(model).path()) && writeFilled(model, 1048576 + 4096, 'm');
    }

    Ended run(QProcess& app, const QStringList& args)
    {
        Ended e;
        QElapsedTimer clock;
        clock.start();
        // The spy is attached before start so that a very quick finish is still counted.
        QSignalSpy finished(&app, &QProcess::finished);
        app.start(program, args);
        // The stand-in server answers from this process's event loop.
        e.ended = finished.count() > 0 || finished.wait(kBoundMs);
        // On timeout the app is killed and reaped so no process outlives the row; ended stays
        // false and, since a killed process is not NormalExit, exitCode becomes -1.
        if (!e.ended) {
            app.kill();
            app.waitForFinished();
        }
        e.seconds = clock.elapsed() / 1000.0;
        e.exitCode = app.exitStatus() == QProcess::NormalExit ? app.exitCode() : -1;
        // Read only after the process has finished, so it holds the complete stderr.
        e.err = QString::fromUtf8(app.readAllStandardError());
        return e;
    }

    static void report(const char* what, const Ended& e)
    {
        // Prints one table row, e.g. "| convert: no such file | 1 | 0.3 s | velmar_ai_app: cannot
        // read … |", with an empty last cell when there is no error line.
        const QStringList errors = errorLines(e.err);
        qInfo().noquote() << QStringLiteral("| %1 | %2 | %3 s | %4 |")
                                 .arg(QString::fromUtf8(what))
                                 .arg(e.exitCode)
                                 .arg(e.seconds, 0, 'f', 1)
                                 .arg(errors.value(0));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(_work.isValid());
        _server = new LocalHttpServer(this);
        _fakes = new FakeRecognisers;
        _clip = path("talk.mkv");
        QVERIFY(makeClip(_clip));
        _silent = path("silent.mkv");
        QVERIFY(makeClip(_silent, false));
        // Long enough to be stopped half-way; ffmpeg is slowed to the video's
        // own pace by the stand-in below.
        _long = path("long.mkv");
        // 40 s at 10 frames per second gives 400 frames, encoded as fast as possible so setup
        // stays short.
        QProcess make;
        make.start("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                              "testsrc=size=160x90:rate=10:duration=40", "-c:v", "libx264", "-preset", "ultrafast",
                              "-pix_fmt", "yuv420p", _long});
        QVERIFY(make.waitForFinished(60000) && make.exitCode() == 0);
        QVERIFY(QDir().mkpath(path("slow-ffmpeg")));
        _ffmpegWrapper = path("slow-ffmpeg/ffmpeg");
        QFile wrapper(_ffmpegWrapper);
        QVERIFY(wrapper.open(QIODevice::WriteOnly));
        // The script appends its own pid ($$) to the file named by FFMPEG_PIDS, then exec replaces
        // the shell with the real ffmpeg under that same pid, so the recorded pid is the encoder
        // itself; -re makes it read input at its native frame rate.
        wrapper.write(QStringLiteral("#!/bin/sh\necho $$ >> \"$FFMPEG_PIDS\"\nexec %1 -re \"$@\"\n")
                          .arg(QStandardPaths::findExecutable("ffmpeg"))
                          .toUtf8());
        wrapper.close();
        // The owner execute bit lets the wrapper be found and run through PATH.
        QVERIFY(wrapper.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        QFile srt(path("cues.srt"));
        QVERIFY(srt.open(QIODevice::WriteOnly));
        // Two cues, so the translate row expects "failed cues: 1–2"; the burn row also passes this
        // text file as the video.
        srt.write("1\n00:00:00,200 --> 00:00:01,000\nHello\n\n2\n00:00:01,000 --> 00:00:30,000\nThere\n");
        QFile shortSrt(path("short.srt"));
        QVERIFY(shortSrt.open(QIODevice::WriteOnly));
        // One cue from 0.2 s to 1.0 s, so the snapshot at 0.5 s in readOnlyCommandsCreateNoFolders
        // falls inside it.
        shortSrt.write("1\n00:00:00,200 --> 00:00:01,000\nHello\n");
    }

    // _server is parented to this object, so only _fakes is deleted here.
    void cleanupTestCase() { delete _fakes; }

    // The ways a command fails: each ends, says why in one line, exits 1
    // and writes nothing.
    void failures_data()
    {
        QTest::addColumn<QStringList>("args");  // {clip} {silent} {out} {srt} {settings} filled in
        QTest::addColumn<bool>("model");
        QTest::addColumn<QString>("recogniser");  // whisper-cli's mode; empty: none on PATH
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("httpStatus");
        QTest::addColumn<QString>("said");
        // Shared by the transcribe rows, which differ only in model, recogniser, key and HTTP
        // status.
        const QStringList transcribe{"transcribe", "--video", "{clip}", "-o", "{out}.srt", "--settings", "{settings}"};
        QTest::newRow("transcribe: no recogniser, no key")
            << transcribe << true << "" << "" << 0 << "Local whisper-cli was not found";
        QTest::newRow("transcribe: video without sound")
            << QStringList{"transcribe", "--video", "{silent}", "-o", "{out}.srt", "--settings", "{settings}"} << true
            << "ok" << "sk-end-1" << 0 << "This video has no audio track";
        QTest::newRow("transcribe: recogniser exits with an error")
            << transcribe << true << "fail" << "" << 0
            << "whisper-cli ended with exit code 3: error: failed to initialize whisper context";
        // With no model and no recogniser but a key, transcription goes to the cloud; the server's
        // 500 must turn into this message, and a non-zero status also requires that a request
        // reached the server.
        QTest::newRow("transcribe: cloud answers 500") << transcribe << false << "" << "sk-end-1" << 500
                                                       << "Whisper transcription failed: OpenAI Whisper";
        QTest::newRow("transcribe: cloud refuses the key (401)") << transcribe << false << "" << "sk-end-1" << 401
                                                                 << "Whisper transcription failed: OpenAI Whisper";
        QTest::newRow("translate: every batch answers 503")
            << QStringList{"translate", "--subtitles", "{srt}", "-o", "{out}.srt", "--settings", "{settings}"} << false
            << "" << "sk-end-1" << 503 << "failed cues: 1–2";
        QTest::newRow("burn: the video is no video")
            << QStringList{"burn", "--video", "{srt}", "--subtitles", "{srt}", "-o", "{out}.mp4"} << false << ""
            << "" << 0 << "Merge failed";
        QTest::newRow("snapshot: no frame at that time")
            << QStringList{"snapshot", "--video", "{clip}", "--subtitles", "{srt}", "--at", "99", "-o", "{out}.png"}
            << false << "" << "" << 0 << "no frame at 99 s";
        // The missing input starts with "out", so anything made from it would also fail the out*
        // check.
        QTest::newRow("convert: no such file")
            << QStringList{"convert", "{out}.missing.srt", "-o", "{out}.vtt"} << false << "" << "" << 0
            << "cannot read";
    }
    void failures()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, model);
        QFETCH(QString, recogniser);
        QFETCH(QString, key);
        QFETCH(int, httpStatus);
        QFETCH(QString, said);
        const QString home = freshHome("home-failure");
        if (model)
            QVERIFY(placeModel(home));
        _fakes->reset();
        _fakes->onPath(!recogniser.isEmpty());
        if (!recogniser.isEmpty()) {
            FakeRecognisers::setMode("whisper-cli", recogniser);
            FakeRecognisers::setMode("main", recogniser);
        }
        _server->requests.clear();
        // Every request gets the row's status with a JSON error body; rows with status 0 never
        // check the server's requests.
        _server->setHandler([httpStatus](const RecordedRequest&) {
            return CannedReply{httpStatus, R"({"error":{"message":"no"}})"};
        });
        const QString out = path("out");
        // Clears earlier rows' outputs, so the later out* check sees only what this run wrote.
        for (const QString& old : QDir(_work.path()).entryList({"out*"}))
            QFile::remove(path(old));
        // settingsFile rewrites endings.ini on each call, so every row reads the same settings.
        for (QString& a : args)
            a.replace("{clip}", _clip).replace("{silent}", _silent).replace("{out}", out)
                .replace("{srt}", path("cues.srt")).replace("{settings}", settingsFile("endings.ini"));

        QProcess app;
        app.setProcessEnvironment(environment(home, key));
        const Ended e = run(app, args);
        // Reported before the checks, so the row's line appears even when a check fails.
        report(QTest::currentDataTag(), e);

        QVERIFY2(e.ended, qPrintable(e.err));
        QCOMPARE(e.exitCode, 1);
        const QStringList errors = errorLines(e.err);
        // Exactly one error line, and it must carry the row's expected text.
        QVERIFY2(errors.size() == 1 && errors[0].contains(said), qPrintable(e.err));
        if (httpStatus != 0)
            QVERIFY(!_server->requests.isEmpty());
        const QStringList written = QDir(_work.path()).entryList({"out*"});
        QVERIFY2(written.isEmpty(), qPrintable(written.join(", ")));
        // TMPDIR lies inside HOME, so this proves every temporary file was removed.
        QCOMPARE(entriesUnder(home + "/tmp"), QStringList());
        // Resets the recogniser's PATH state so the next row starts without it.
        _fakes->onPath(false);
    }

    // SIGTERM or SIGINT while the child works: the child ends, the
    // temporary files go, nothing is written, the command says so and exits
    // 128 + the signal.
    void stoppedBySignal_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("signal");
        QTest::newRow("transcribe, whisper-cli running, SIGTERM") << "transcribe" << int(SIGTERM);
        QTest::newRow("transcribe, whisper-cli running, SIGINT") << "transcribe" << int(SIGINT);
        QTest::newRow("burn, ffmpeg encoding, SIGTERM") << "burn" << int(SIGTERM);
    }
    void stoppedBySignal()
    {
        QFETCH(QString, command);
        QFETCH(int, signal);
        const QString home = freshHome("home-signal");
        const QString out = path(command == "burn" ? "stopped.mp4" : "stopped.srt");
        const QString pids = path("child.pids");
        QFile::remove(pids);
        QProcessEnvironment env = environment(home, QString());
        QStringList args;
        if (command == "transcribe") {
            QVERIFY(placeModel(home));
            _fakes->reset();
            FakeRecognisers::setMode("whisper-cli", "sleep");
            env.insert("PATH", qEnvironmentVariable("PATH"));
            env.insert("FAKE_WHISPER_CLI_MODE", "sleep");
            // The old pid file is removed so pidIn waits for this run's child, not a previous
            // row's.
            QFile::remove(_fakes->logPath() + ".pid");
            args = {"transcribe", "--video", _clip, "-o", out};
        } else {
            // The wrapper's folder comes first on PATH, so the app's "ffmpeg" resolves to the
            // wrapper.
            env.insert("PATH", QFileInfo(_ffmpegWrapper).path() + ":" + qEnvironmentVariable("PATH"));
            env.insert("FFMPEG_PIDS", pids);
            args = {"burn", "--video", _long, "--subtitles", path("cues.srt"), "-o", out, "--quality", "low"};
        }
        // The file that will hold the pid of the child to watch: the recogniser's log pid for
        // transcribe, the wrapper's list for burn.
        const QString childPids = command == "transcribe" ? _fakes->logPath() + ".pid" : pids;

        QProcess app;
        app.setProcessEnvironment(env);
        QSignalSpy finished(&app, &QProcess::finished);
        app.start(program, args);
        QVERIFY(app.waitForStarted());
        // The child is at work (whisper-cli asleep; ffmpeg encoding at the video's pace).
        QTRY_VERIFY_WITH_TIMEOUT(pidIn(childPids) > 0, 60000);
        const qint64 child = pidIn(childPids);
        QTest::qWait(300);
        QElapsedTimer clock;
        // The timer starts at the signal, so the reported seconds measure how long the app takes
        // to end after it.
        clock.start();
        // The signal goes to the app alone; the app must end its child itself.
        QCOMPARE(::kill(pid_t(app.processId()), signal), 0);
        const bool ended = finished.count() > 0 || finished.wait(kBoundMs);
        Ended e{ended, app.exitStatus() == QProcess::NormalExit ? app.exitCode() : -1,
                QString::fromUtf8(app.readAllStandardError()), clock.elapsed() / 1000.0};
        report(QTest::currentDataTag(), e);

        QVERIFY2(ended, qPrintable(e.err));
        // E.g. SIGTERM (15) must give 143 and SIGINT (2) must give 130, both as a normal exit,
        // which shows the app handled the signal.
        QCOMPARE(e.exitCode, 128 + signal);
        QCOMPARE(errorLines(e.err),
                 QStringList{QStringLiteral("velmar_ai_app: stopped by %1").arg(signal == SIGTERM ? "SIGTERM" : "SIGINT")});
        // Polled because the child may take a moment to die or be reaped; a zombie counts as gone.
        QTRY_VERIFY_WITH_TIMEOUT(processGone(child), 10000);
        QVERIFY(!QFile::exists(out));
        QCOMPARE(entriesUnder(home + "/tmp"), QStringList());
        // No staging folder of the burn beside the output either.
        QCOMPARE(QDir(_work.path()).entryList({".tessaly-burn-*"}, QDir::AllEntries | QDir::Hidden), QStringList());
        _fakes->onPath(false);
    }

    // The window too ends on SIGTERM, during the splash or after it.
    void windowEndsOnSigterm_data()
    {
        QTest::addColumn<int>("afterMs");
        QTest::newRow("during the splash") << 0;
        QTest::newRow("home screen shown") << 4000;
    }
    void windowEndsOnSigterm()
    {
        QFETCH(int, afterMs);
        const QString home = freshHome("home-window");
        QVERIFY(QDir().mkpath(home + "/run"));
        // Owner-only permissions, as a runtime folder is expected to have, so Qt accepts it.
        QFile(home + "/run").setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment env = environment(home, QString());
        env.insert("XDG_RUNTIME_DIR", home + "/run");
        QProcess app;
        app.setProcessEnvironment(env);
        QSignalSpy finished(&app, &QProcess::finished);
        app.start(program, {});
        QVERIFY(app.waitForStarted());
        // Listening for a second launch: the window is being built.
        QTRY_VERIFY_WITH_TIMEOUT(!QDir(home + "/run").entryList({"com.orvane.tessaly.openfile*"}, QDir::System).isEmpty(),
                                 60000);
        // A row with 0 signals at once, while the splash is still up; 4000 waits four seconds for
        // the home screen.
        QTest::qWait(afterMs);
        QCOMPARE(::kill(pid_t(app.processId()), SIGTERM), 0);
        QVERIFY2(finished.count() > 0 || finished.wait(kBoundMs), qPrintable(app.readAllStandardError()));
        // A NormalExit with 128 + SIGTERM shows the window caught the signal and exited by itself,
        // rather than being ended by the default action, which would be a CrashExit.
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 128 + SIGTERM);
    }

    // burn, snapshot and convert only read the settings: a fresh HOME gets
    // none of the window's folders (settings, data, autosave, history).
    void readOnlyCommandsCreateNoFolders()
    {
        const QString home = freshHome("home-readonly");
        // All three share one HOME, so folders from earlier runs are still there and are checked
        // again after each later run.
        const QStringList runs[] = {
            {"burn", "--video", _clip, "--subtitles", path("short.srt"), "-o", path("fresh.mp4"), "--quality", "low"},
            {"snapshot", "--video", _clip, "--subtitles", path("short.srt"), "--at", "0.5", "-o", path("fresh.png")},
            {"convert", path("short.srt"), "-o", path("fresh.vtt")},
        };
        for (const QStringList& args : runs) {
            QProcess app;
            app.setProcessEnvironment(environment(home, QString()));
            const Ended e = run(app, args);
            QVERIFY2(e.ended && e.exitCode == 0, qPrintable(args.first() + ": " + e.err));
            QStringList made;
            // Any path whose name contains either of the application's names counts as made by the
            // app; TMPDIR's own tmp folder does not match.
            for (const QString& entry : entriesUnder(home))
                if (entry.contains("tessaly", Qt::CaseInsensitive) || entry.contains("orvane", Qt::CaseInsensitive))
                    made << entry;
            QVERIFY2(made.isEmpty(), qPrintable(args.first() + " made " + made.join(", ")));
        }
        // All three outputs must exist, which shows each run did its work rather than exiting
        // early.
        QVERIFY(QFile::exists(path("fresh.mp4")) && QFile::exists(path("fresh.png")) && QFile::exists(path("fresh.vtt")));
    }
};

QTEST_GUILESS_MAIN(TstCommandEndings)
#include "tst_command_endings.moc"
