// The window-less commands, run as the real velmar_ai_app program against a
// local stand-in provider: progress on stderr, the translated file, the exit
// status and the failed cues named from 1, the key from TESSALY_API_KEY and
// never printed.

#include "support/LocalHttpServer.h"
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

QByteArray chatAnswer(const QString& text)
{
    const QJsonObject choice{{"message", QJsonObject{{"role", "assistant"}, {"content", text}}}};
    return QJsonDocument(QJsonObject{{"choices", QJsonArray{choice}}}).toJson(QJsonDocument::Compact);
}

// The tagged lines of the batch part of a prompt.
QList<QPair<int, QString>> batchLines(const RecordedRequest& req)
{
    const QString prompt = QJsonDocument::fromJson(req.body)
                               .object()
                               .value("messages")
                               .toArray()
                               .at(0)
                               .toObject()
                               .value("content")
                               .toString();
    static const QRegularExpression tag("^\\[L:(\\d+)\\] (.*)$");
    QList<QPair<int, QString>> lines;
    for (const QString& line : prompt.mid(prompt.lastIndexOf("CURRENT BATCH TO TRANSLATE")).split('\n')) {
        const auto m = tag.match(line);
        if (m.hasMatch())
            lines << qMakePair(m.captured(1).toInt(), m.captured(2));
    }
    return lines;
}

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
    LocalHttpServer* _server = nullptr;

    struct Run {
        int exitCode = -1;
        QString standardError;
    };

    Run runApp(const QStringList& arguments, const QString& key)
    {
        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DBUS_SESSION_BUS_ADDRESS");  // no keyring: the key comes from the environment
        env.insert("HOME", _work.filePath("home"));
        env.insert("XDG_CONFIG_HOME", _work.filePath("home/.config"));
        env.insert("XDG_DATA_HOME", _work.filePath("home/.local/share"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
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
        return {app.exitStatus() == QProcess::NormalExit ? app.exitCode() : -1,
                QString::fromUtf8(app.readAllStandardError())};
    }

    QString settingsFile()
    {
        const QString path = _work.filePath("settings.ini");
        SettingsPreferences prefs(path);
        prefs.setString("selected_ai", "OpenAI (GPT-4)");
        prefs.setString("target_lang", "Burmese");
        prefs.setString("ai_host_openai", _server->base());
        prefs.setInt("batch_size", 10);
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
        in.write(srtOf(30).toUtf8());
    }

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
            if (secondBatchFails && lines.value(0).first == 10)
                return CannedReply{503, R"({"error":{"message":"overloaded"}})"};
            QStringList out;
            for (const auto& [index, text] : lines)
                out << QStringLiteral("[L:%1] T %2").arg(index).arg(text);
            return CannedReply{200, chatAnswer(out.join('\n'))};
        });
        const QString output = _work.filePath("out.srt");
        QFile::remove(output);

        const Run run = runApp({"translate", "--subtitles", _work.filePath("in.srt"), "-o", output, "--settings",
                                settingsFile()},
                               key);

        QCOMPARE(run.exitCode, exitCode);
        QCOMPARE(_server->requests.size(), requests);
        QVERIFY2(!run.standardError.contains("sk-cli-secret"), qPrintable(run.standardError));
        if (key.isEmpty()) {
            QVERIFY2(run.standardError.contains("Enter the API key for OpenAI (GPT-4) in Settings."),
                     qPrintable(run.standardError));
            QVERIFY(!QFile::exists(output));
            return;
        }
        QCOMPARE(_server->requests.first().header("Authorization"), QByteArray("Bearer sk-cli-secret-77"));
        // Progress lines, cues counted from 1.
        QVERIFY2(run.standardError.contains(QString::fromUtf8("Batch 1: 1 → 10")), qPrintable(run.standardError));
        QVERIFY2(run.standardError.contains(QString::fromUtf8("Batch 3: 21 → 30")) ||
                     run.standardError.contains(QString::fromUtf8("Batch 2: 21 → 30")),
                 qPrintable(run.standardError));

        QFile file(output);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString written = QString::fromUtf8(file.readAll());
        QVERIFY(written.contains("\nT Line 0\n"));
        QVERIFY(written.trimmed().endsWith("\nT Line 29"));
        if (secondBatchFails) {
            QVERIFY2(run.standardError.contains(QString::fromUtf8("failed cues: 11–20 (OpenAI (GPT-4) failed on its "
                                                                  "side (HTTP 503). Try again later.)")),
                     qPrintable(run.standardError));
            QVERIFY(written.contains("\n11\n00:00:10,000 --> 00:00:10,900\nLine 10\n"));
        } else {
            QVERIFY(written.contains("\nT Line 15\n"));
            QVERIFY(!run.standardError.contains("failed"));
        }
    }

    // transcribe: the local recogniser first, told the speech language of the
    // settings; the SRT lands at OUT and nothing is uploaded.
    void transcribeLocallyInTheChosenLanguage()
    {
        whisper_test::FakeRecognisers fakes;
        fakes.reset();
        const QString model = _work.filePath("home/.local/share/tessaly/whisper_models/ggml-tiny.bin");
        QVERIFY(QDir().mkpath(QFileInfo(model).path()));
        QVERIFY(whisper_test::writeFilled(model, 1048576 + 4096, 'm'));
        const QString clip = _work.filePath("talk.mkv");
        QVERIFY(whisper_test::makeClip(clip));
        const QString settings = settingsFile();
        {
            SettingsPreferences prefs(settings);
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
        QCOMPARE(calls.size(), 2);
        QVERIFY2(calls[1].contains(" -l my "), qPrintable(calls[1]));
        QVERIFY(_server->requests.isEmpty());
        QFile::remove(model);
    }

    void usageErrors()
    {
        QCOMPARE(runApp({"translate", "--subtitles", _work.filePath("in.srt")}, "k1234").exitCode, 2);
        const Run missing = runApp({"translate", "--subtitles", _work.filePath("absent.srt"), "-o",
                                    _work.filePath("x.srt")},
                                   "k1234");
        QCOMPARE(missing.exitCode, 1);
        QVERIFY(missing.standardError.contains("absent.srt"));
        QCOMPARE(runApp({"transcribe", "--video", _work.filePath("absent.mp4"), "-o", _work.filePath("x.srt")}, "k1234")
                     .exitCode,
                 1);
    }
};

QTEST_GUILESS_MAIN(TestAiCommands)
#include "tst_ai_commands.moc"
