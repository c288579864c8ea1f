// The window-less commands, run as the real velmar_ai_app program against a
// local stand-in provider: progress on stderr, the translated file, the exit
// status and the failed cues named from 1, the key from TESSALY_API_KEY and
// never printed, and a run killed half-way that a second run finishes.

#include "support/CueRequests.h"
#include "support/WhisperTestSupport.h"
#include "platform/core/SettingsPreferences.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Runs the velmar_ai_app binary as a child process for its translate and transcribe commands,
// while a LocalHttpServer in this test process answers the chat requests through a handler each
// test sets. initTestCase must run first: it creates the server and the 30-cue input file that
// every translate test reads. runApp gives the child a home and XDG directories inside the
// temporary directory, no D-Bus session and the offscreen platform, so the key can come only from
// TESSALY_API_KEY. settingsFile points the OpenAI host at the server with batches of 10. Each test
// clears the server's recorded requests before checking the request count, exit code, stderr text
// and written SRT.
QByteArray chatAnswer(const QString& text)
{
    // Builds the chat-completion shape
    // {"choices":[{"message":{"role":"assistant","content":text}}]} in compact form, which the
    // server then sends back as the body of a reply.
    const QJsonObject choice{{"message", QJsonObject{{"role", "assistant"}, {"content", text}}}};
    return QJsonDocument(QJsonObject{{"choices", QJsonArray{choice}}}).toJson(QJsonDocument::Compact);
}

// The cues a prompt asks for.
QList<QPair<int, QString>> batchLines(const RecordedRequest& req)
{
    return askedCues(req);
}

QByteArray cueListAnswer(QList<QPair<int, QString>> lines, const QString& prefix)
{
    for (auto& line : lines)
        line.second.prepend(prefix);
    return chatAnswer(cueListJson(lines));
}

// Numbers cues from 1 but puts i in the text and the seconds, so i = 3 gives "4\n00:00:03,000 -->
// 00:00:03,900\nLine 3\n\n".
QString srtOf(int cues)
{
    QString out;
    for (int i = 0; i < cues; ++i)
        out += QStringLiteral("%1\n00:00:%2,000 --> 00:00:%2,900\nLine %3\n\n").arg(i + 1).arg(i, 2, 10, QChar('0')).arg(i);
    return out;
}

} // namespace

class TestAiCommands : public QObject {
    Q_OBJECT

    QTemporaryDir _work;
    // Created in initTestCase with this object as parent; every test swaps its handler and clears
    // its requests list.
    LocalHttpServer* _server = nullptr;

    // exitCode stays -1 when the child crashed or had to be killed, so it never matches an
    // expected status.
    struct Run {
        int exitCode = -1;
        QString standardError;
    };

    Run runApp(const QStringList& arguments, const QString& key)
    {
        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DBUS_SESSION_BUS_ADDRESS");  // no keyring: the key comes from the environment
        // Keeps the child's config and data inside the temporary directory; the transcribe test
        // relies on XDG_DATA_HOME to place the model where the app looks.
        env.insert("HOME", _work.filePath("home"));
        env.insert("XDG_CONFIG_HOME", _work.filePath("home/.config"));
        env.insert("XDG_DATA_HOME", _work.filePath("home/.local/share"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        // An empty key removes the variable so one inherited from the developer's shell cannot
        // satisfy the no-key case.
        if (key.isEmpty())
            env.remove("TESSALY_API_KEY");
        else
            env.insert("TESSALY_API_KEY", key);
        app.setProcessEnvironment(env);
        QSignalSpy finished(&app, &QProcess::finished);
        app.start(QStringLiteral(TESSALY_BINARY_DIR "/velmar_ai_app"), arguments);
        // The stand-in server answers from this process's event loop.
        if (!finished.wait(120000))
            app.kill();
        // A crash or a kill after the two-minute wait reports -1 instead of whatever exit code
        // QProcess holds.
        return {app.exitStatus() == QProcess::NormalExit ? app.exitCode() : -1,
                QString::fromUtf8(app.readAllStandardError())};
    }

    // Rewrites the same INI on each call, so a language changed by an earlier test goes back to
    // Burmese; batch_size 10 turns the 30 cues into 3 requests.
    QString settingsFile()
    {
        const QString path = _work.filePath("settings.ini");
        SettingsPreferences prefs(path);
        prefs.setString("selected_ai", "OpenAI (GPT-4)");
        prefs.setString("target_lang", "Burmese");
        prefs.setString("ai_host_openai", _server->base());
        prefs.setInt("batch_size", 10);
        // An unsaved file yields an empty path, which the child then gets as the --settings value.
        return prefs.sync() ? path : QString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(_work.isValid());
        QVERIFY(QDir().mkpath(_work.filePath("home")));
        _server = new LocalHttpServer(this);
        QFile in(_work.filePath("in.srt"));
        QVERIFY(in.open(QIODevice::WriteOnly));
        // Thirty cues with batch_size 10 give the three batches the translate rows count on.
        in.write(srtOf(30).toUtf8());
    }

    // With three batches, a 503 on one batch still costs four requests; without a key the command
    // stops before any request.
    void translate_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("secondBatchFails");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<int>("requests");
        QTest::newRow("one batch failing") << "sk-cli-secret-77" << true << 1 << 4;
        QTest::newRow("all batches translated") << "sk-cli-secret-77" << false << 0 << 3;
        QTest::newRow("no key") << "" << false << 1 << 0;
    }

    void translate()
    {
        QFETCH(QString, key);
        QFETCH(bool, secondBatchFails);
        QFETCH(int, exitCode);
        QFETCH(int, requests);
        _server->requests.clear();
        _server->setHandler([secondBatchFails](const RecordedRequest& req) {
            const auto lines = batchLines(req);
            // value(0) gives a default pair for an empty prompt, so only a batch starting at
            // zero-based index 10, the second batch, fails.
            if (secondBatchFails && lines.value(0).first == 10)
                return CannedReply{503, R"({"error":{"message":"overloaded"}})"};
            return CannedReply{200, cueListAnswer(lines, "T ")};
        });
        const QString output = _work.filePath("out.srt");
        // Removing the old output makes the no-key check that no file exists mean something.
        QFile::remove(output);

        const Run run = runApp({"translate", "--subtitles", _work.filePath("in.srt"), "-o", output, "--settings",
                                settingsFile()},
                               key);

        QCOMPARE(run.exitCode, exitCode);
        QCOMPARE(_server->requests.size(), requests);
        // Only the prefix is searched so that even a partial echo of the key fails the test.
        QVERIFY2(!run.standardError.contains("sk-cli-secret"), qPrintable(run.standardError));
        if (key.isEmpty()) {
            QVERIFY(!run.standardError.contains("Estimate:"));
            QVERIFY2(run.standardError.contains("Enter the API key for OpenAI (GPT-4) in Settings."),
                     qPrintable(run.standardError));
            QVERIFY(!QFile::exists(output));
            return;
        }
        // The key from the environment must arrive as a Bearer Authorization header.
        QCOMPARE(_server->requests.first().header("Authorization"), QByteArray("Bearer sk-cli-secret-77"));
        QVERIFY2(run.standardError.contains("Estimate: 30 cues in 3 requests, about "), qPrintable(run.standardError));
        // Progress lines, cues counted from 1.
        QVERIFY2(run.standardError.contains(QString::fromUtf8("Batch 1: 1 → 10")), qPrintable(run.standardError));
        // Either batch label is accepted for cues 21–30.
        QVERIFY2(run.standardError.contains(QString::fromUtf8("Batch 3: 21 → 30")) ||
                     run.standardError.contains(QString::fromUtf8("Batch 2: 21 → 30")),
                 qPrintable(run.standardError));

        QFile file(output);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString written = QString::fromUtf8(file.readAll());
        // The first and last cues prove the answers were mapped back by their tags.
        QVERIFY(written.contains("\nT Line 0\n"));
        QVERIFY(written.trimmed().endsWith("\nT Line 29"));
        if (secondBatchFails) {
            // Failed cues are named from 1 as an en-dash range: zero-based 10–19 appears as 11–20,
            // followed by the provider's error text.
            QVERIFY2(run.standardError.contains(QString::fromUtf8("failed cues: 11–20 (OpenAI (GPT-4) failed on its "
                                                                  "side (HTTP 503). Try again later.)")),
                     qPrintable(run.standardError));
            // The failed cues keep their source text and timings in the output.
            QVERIFY(written.contains("\n11\n00:00:10,000 --> 00:00:10,900\nLine 10\n"));
        } else {
            QVERIFY(written.contains("\nT Line 15\n"));
            QVERIFY(!run.standardError.contains("failed"));
        }
    }

    // An answer whose lines carry no cue ids (a preamble, then one line per cue)
    // is never spread over the cues by position: the cues are named and the
    // command fails.
    void untaggedAnswerFailsNamingTheCues()
    {
        _server->requests.clear();
        _server->setHandler([](const RecordedRequest& req) {
            // The preamble line shifts every later line by one, so mapping lines to cues by
            // position would assign every answer to the wrong cue.
            QStringList out{"Here are the translations:"};
            for (const auto& line : batchLines(req))
                out << "T " + line.second;
            return CannedReply{200, chatAnswer(out.join('\n'))};
        });
        const QString output = _work.filePath("untagged.srt");
        const Run run = runApp({"translate", "--subtitles", _work.filePath("in.srt"), "-o", output, "--settings",
                                settingsFile()},
                               "k-untagged");
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.standardError.contains(QString::fromUtf8("failed cues: 1–10, 11–20, 21–30")),
                 qPrintable(run.standardError));
        QFile file(output);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString written = QString::fromUtf8(file.readAll());
        // The output file is still written, but with nothing from the answer.
        QVERIFY(!written.contains("T Line") && !written.contains("Here are"));
    }

    // A run killed with SIGKILL during its third batch keeps the first two in
    // OUT; run again on OUT with --only-untranslated, only the third is sent.
    // OUT's translation record says which cues are done (and gives their
    // source back); without one, Burmese text counts as done by its script.
    void killedRunResumesWhereItStopped_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<bool>("keepRecord");
        QTest::newRow("Thai, by the record") << "Thai" << QString::fromUtf8("แปลแล้ว ") << true;
        QTest::newRow("Burmese, by the record") << "Burmese" << QString::fromUtf8("ဘာသာပြန်ပြီး ") << true;
        QTest::newRow("Burmese, by its script alone") << "Burmese" << QString::fromUtf8("ဘာသာပြန်ပြီး ") << false;
    }

    void killedRunResumesWhereItStopped()
    {
        QFETCH(QString, language);
        QFETCH(QString, prefix);
        QFETCH(bool, keepRecord);
        // settingsFile resets the language to Burmese, so the row's language is written over it.
        const QString settings = settingsFile();
        {
            SettingsPreferences prefs(settings);
            prefs.setString("target_lang", language);
            QVERIFY(prefs.sync().ok);
        }
        const QString output = _work.filePath("resume.srt");
        QFile::remove(output);
        // A record left from an earlier row would mark cues done before this run starts.
        QFile::remove(output + ".translation.json");
        QProcess app;
        // Builds the environment by hand instead of using runApp, because the handler needs this
        // QProcess to kill it mid-request.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        env.insert("HOME", _work.filePath("home"));
        env.insert("XDG_CONFIG_HOME", _work.filePath("home/.config"));
        env.insert("XDG_DATA_HOME", _work.filePath("home/.local/share"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("TESSALY_API_KEY", "k-resume");
        app.setProcessEnvironment(env);
        _server->requests.clear();
        _server->setHandler([&app, prefix](const RecordedRequest& req) {
            const auto lines = batchLines(req);
            // Zero-based index 20 starts the third batch, so the first two answers are already
            // written when the child is killed.
            if (lines.value(0).first == 20) {
                app.kill();  // SIGKILL while the third answer is awaited
                return CannedReply{200, {}, "application/json", 0, true};
            }
            return CannedReply{200, cueListAnswer(lines, prefix)};
        });
        QSignalSpy finished(&app, &QProcess::finished);
        app.start(QStringLiteral(TESSALY_BINARY_DIR "/velmar_ai_app"),
                  {"translate", "--subtitles", _work.filePath("in.srt"), "-o", output, "--settings", settings});
        QVERIFY(finished.wait(120000));
        QCOMPARE(app.exitStatus(), QProcess::CrashExit);
        // Three requests: two answered and the one during which the child was killed.
        QCOMPARE(_server->requests.size(), 3);
        QVERIFY(QFile::exists(output + ".translation.json"));
        if (!keepRecord)
            QVERIFY(QFile::remove(output + ".translation.json"));

        _server->requests.clear();
        _server->setHandler([prefix](const RecordedRequest& req) {
            return CannedReply{200, cueListAnswer(batchLines(req), prefix)};
        });
        // Reads and writes the same file, so the resumed run starts from the first run's partial
        // output.
        const Run second = runApp({"translate", "--subtitles", output, "-o", output, "--settings", settings,
                                   "--only-untranslated"},
                                  "k-resume");
        QCOMPARE(second.exitCode, 0);
        QCOMPARE(_server->requests.size(), 1);
        const auto sent = batchLines(_server->requests.first());
        QCOMPARE(sent.size(), 10);
        QCOMPARE(sent.first(), qMakePair(20, QString("Line 20")));
        // The estimate uses the singular "request" when only one is needed.
        QVERIFY2(second.standardError.contains("Estimate: 10 cues in 1 request,"), qPrintable(second.standardError));
        // With the record, the neighbours are read in their source language again.
        const QString prompt = promptOfRequest(_server->requests.first());
        QCOMPARE(prompt.contains("(19) Line 19"), keepRecord);
        QFile file(output);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString written = QString::fromUtf8(file.readAll());
        // Every one of the 30 cues ends up with the prefix, from the first run or the second.
        QCOMPARE(written.count(prefix), 30);
        QVERIFY(written.contains(prefix + "Line 29"));
    }

    // transcribe: the local recogniser first, told the speech language of the
    // settings; the SRT lands at OUT and nothing is uploaded.
    void transcribeLocallyInTheChosenLanguage()
    {
        whisper_test::FakeRecognisers fakes;
        fakes.reset();
        // This path lies under the XDG_DATA_HOME that runApp sets for the child.
        const QString model = _work.filePath("home/.local/share/tessaly/whisper_models/ggml-tiny.bin");
        QVERIFY(QDir().mkpath(QFileInfo(model).path()));
        QVERIFY(whisper_test::writeFilled(model, 1048576 + 4096, 'm'));
        const QString clip = _work.filePath("talk.mkv");
        QVERIFY(whisper_test::makeClip(clip));
        const QString settings = settingsFile();
        {
            SettingsPreferences prefs(settings);
            // "my" is passed to the recogniser, as the check on the second call's " -l my " shows.
            prefs.setString("speech_language", "my");
            QVERIFY(prefs.sync().ok);
        }
        _server->requests.clear();
        const QString output = _work.filePath("talk.srt");

        const Run run = runApp({"transcribe", "--video", clip, "-o", output, "--settings", settings}, "sk-cli-secret-77");

        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.standardError.contains("Running local Whisper"), qPrintable(run.standardError));
        QVERIFY(run.standardError.contains("Whisper SRT created."));
        QFile file(output);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("Hello from whisper-cli"));
        const QStringList calls = fakes.calls();
        // The recogniser is called twice, and only the second call carries the language option.
        QCOMPARE(calls.size(), 2);
        QVERIFY2(calls[1].contains(" -l my "), qPrintable(calls[1]));
        // An empty request list shows nothing went to the chat server during transcription.
        QVERIFY(_server->requests.isEmpty());
        // Removing the model keeps later tests from finding a local recogniser model.
        QFile::remove(model);
    }

    void usageErrors()
    {
        // Without -o the command ends with exit 2; the later cases give -o and end with 1.
        QCOMPARE(runApp({"translate", "--subtitles", _work.filePath("in.srt")}, "k1234").exitCode, 2);
        const Run missing = runApp({"translate", "--subtitles", _work.filePath("absent.srt"), "-o",
                                    _work.filePath("x.srt")},
                                   "k1234");
        // A missing input file gives exit 1 and is named on stderr.
        QCOMPARE(missing.exitCode, 1);
        QVERIFY(missing.standardError.contains("absent.srt"));
        QCOMPARE(runApp({"transcribe", "--video", _work.filePath("absent.mp4"), "-o", _work.filePath("x.srt")}, "k1234")
                     .exitCode,
                 1);
    }
};

// No GUI application is created, but the event loop still runs, which the server needs to answer
// while tests wait on the child.
QTEST_GUILESS_MAIN(TestAiCommands)
#include "tst_ai_commands.moc"
