// Transcription end to end: the local recogniser (stand-in scripts on PATH that
// only read 16 kHz mono WAV, fed by real ffmpeg from a real clip), the route
// choice, the cloud upload against a local server, and the conversions of the
// verbose JSON answer and of times.

#include "support/LocalHttpServer.h"
#include "support/WhisperTestSupport.h"
#include "ai/core/AiProviders.h"
#include "ai/core/Transcription.h"
#include "engine/core/FfmpegProcessRunner.h"
#include "platform/core/Services.h"
#include "shell/core/AppContext.h"
#include "shell/core/SettingsStore.h"
#include "support/TaskWait.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

using namespace whisper_test;
using tessaly_test::awaitTask;

namespace {
// The SRT text the whisper-cli script writes; the history check requires the stored content to
// begin with exactly this text, unchanged.
const QString kCue = QStringLiteral("1\n00:00:00,000 --> 00:00:01,500\nHello from whisper-cli\n");

// Splits a multipart/form-data body into (headers, content) parts.
QList<QPair<QByteArray, QByteArray>> multipartParts(const RecordedRequest& req)
{
    // The boundary follows "boundary=", whose 9 characters are skipped; surrounding quotes, if
    // any, are removed next.
    const QByteArray type = req.header("Content-Type");
    const qsizetype at = type.indexOf("boundary=");
    QByteArray boundary = type.mid(at + 9);
    if (boundary.startsWith('"'))
        boundary = boundary.mid(1, boundary.size() - 2);
    const QByteArray delimiter = "--" + boundary;
    QList<QPair<QByteArray, QByteArray>> parts;
    // Each part starts after a delimiter and its CRLF and ends at the CRLF before the next
    // delimiter; a delimiter followed by "--" closes the body. For "--B\r\nH\r\n\r\nC\r\n--B--"
    // the loop yields one part, headers "H" and content "C".
    qsizetype pos = req.body.indexOf(delimiter);
    while (pos >= 0) {
        pos += delimiter.size();
        if (req.body.mid(pos, 2) == "--")
            break;
        pos += 2;  // CRLF
        const qsizetype next = req.body.indexOf("\r\n" + delimiter, pos);
        if (next < 0)
            break;
        const QByteArray part = req.body.mid(pos, next - pos);
        // Headers and content are split at the first blank line, and the 4 bytes of CRLF CRLF are
        // skipped.
        const qsizetype split = part.indexOf("\r\n\r\n");
        parts.append({part.left(split), part.mid(split + 4)});
        // Moving 2 bytes past the CRLF leaves pos on the next delimiter, which the next pass steps
        // over.
        pos = next + 2;
    }
    return parts;
}
} // namespace

// The tests share one work directory, one clip, the recogniser scripts and one local server; init
// resets the scripts, the server's requests and handler, the log, the model file and the output
// folder before each test.
class TestTranscription : public QObject {
    Q_OBJECT

    QTemporaryDir _work;
    // _fakes is deleted in cleanupTestCase; _server is parented to the test object.
    FakeRecognisers* _fakes = nullptr;
    LocalHttpServer* _server = nullptr;
    QString _clip;      // clip.final.mp4
    QString _outDir;
    QString _tmpDir;

    // Every test uses the same model path, so setModel and modelCheck overwrite one file.
    QString modelPath() const { return Transcription::nativeWhisperModelFile(); }
    void setModel(bool present)
    {
        // The old file is removed first, so the absent case leaves no model at all.
        QFile::remove(modelPath());
        // 1 MiB plus 4096 bytes is above the size limit that modelCheck shows: a file of exactly 1
        // MiB counts as missing.
        if (present)
            QVERIFY(writeFilled(modelPath(), 1048576 + 4096, 'm'));
    }

    // A state with the clip open, two cues already loaded and the messages collected.
    std::unique_ptr<AppContext> makeState(QStringList* messages, const QString& key = {},
                                               const QString& provider = QStringLiteral("OpenAI (GPT-4)"))
    {
        auto state = std::make_unique<AppContext>();
        // The first call sets the clip path and keeps the current name; the second keeps that path
        // and sets the name to "clip.final.mp4".
        state->player.setVideo(_clip, state->player.videoName());
        state->player.setVideo(state->player.videoPath(), QFileInfo(_clip).fileName());
        state->outputFolder.setPath(_outDir);
        state->ai.setApiKey(key);
        state->ai.setProvider(provider);
        // The document begins with one cue, "Earlier cue" at 5 to 6 seconds, so failing runs can
        // be shown to leave it untouched.
        SubtitleItem old;
        old.index = "1";
        old.timestamp = "00:00:05,000 --> 00:00:06,000";
        old.sourceText = old.translated = "Earlier cue";
        state->document.replaceCues({old});
        // The lambda writes through the messages pointer, so callers declare the list before the
        // state; it is then destroyed after the state, and with it the connection.
        QObject::connect(&state.get()->messages, &UserMessages::message, state.get(),
                         [messages](const QString& m) { *messages << m; });
        return state;
    }

    QStringList wavsLeft() const
    {
        // TMPDIR points at _tmpDir, so the local route's temporary WAVs land here; an empty list
        // shows they were deleted after the run.
        return QDir(_tmpDir).entryList({"tessaly_whisper_*"}, QDir::Files);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(_work.isValid());
        _tmpDir = _work.filePath("tmp");
        _outDir = _work.filePath("out");
        QVERIFY(QDir().mkpath(_tmpDir));
        QVERIFY(QDir().mkpath(_outDir));
        // TMPDIR is set before any run, so both the WAV check and the tessaly_upload_ check look
        // in this folder.
        qputenv("TMPDIR", _tmpDir.toUtf8());
        registerCoreServices();
        registerFfmpegRunner();
        installLogCapture();
        _fakes = new FakeRecognisers;
        _server = new LocalHttpServer(this);
        // The host preference of each of the three providers points at the local server, so every
        // cloud request goes to it and is recorded.
        for (const char* name : {"OpenAI (GPT-4)", "Groq", "Gemini"})
            Services::preferences().setString(aiHostPreferenceKey(*aiProviderByName(name)), _server->base());
        _clip = _work.filePath("clip.final.mp4");
        QVERIFY(makeClip(_clip));
    }

    void cleanupTestCase()
    {
        delete _fakes;
        // Restores the message handler that was active before installLogCapture.
        qInstallMessageHandler(previousHandler());
    }

    void init()
    {
        _fakes->reset();
        _server->requests.clear();
        // The default reply is a plain SRT with status 200; tests that must not upload also check
        // that no request was recorded.
        _server->setHandler([](const RecordedRequest&) { return CannedReply{200, "1\n00:00:00,000 --> 00:00:01,000\nCloud\n", "text/plain"}; });
        debugLog().clear();
        // Every test starts with a model present; tests that need it absent call setModel(false).
        setModel(true);
        // Emptying the output folder means no SRT from an earlier test is found;
        // nextNameAfterAFailure writes a stale one on purpose.
        QDir(_outDir).removeRecursively();
        QDir().mkpath(_outDir);
    }

    // Model, recogniser and key all present: the local result wins, the
    // recogniser gets a WAV (never the video), reports its progress, and
    // nothing is uploaded. Names: clip.final.mp4 -> clip.srt / clip_whisper.
    void localResultIsUsedAndNothingUploaded()
    {
        QStringList messages;
        auto state = makeState(&messages, "sk-test");
        QStringList statuses;
        // Recording the status at each progress change keeps the intermediate texts, which are
        // cleared by the end of the run.
        connect(&state->transcription, &JobProgress::progressChanged, this, [&] { statuses << state->transcription.status(); });

        awaitTask(Transcription::transcribeVideoToSrt((*state).aiParts()));

        QCOMPARE(messages, QStringList{"Whisper SRT created."});
        // The run leaves two cues, and the first is the transcribed line.
        QCOMPARE(state->document.cues().size(), 2);
        QCOMPARE(state->document.cues()[0].translated, QString("Hello from whisper-cli"));
        // The shown name comes from the base "clip", cut at the first dot as baseNames shows; the
        // file written to disk is clip_whisper.srt.
        QCOMPARE(state->document.shownFileName(), QString("clip.srt"));
        QVERIFY(QFileInfo::exists(_outDir + "/clip_whisper.srt"));
        // The newest record holds the transcription as it came.
        state->history.flush();
        QCOMPARE(state->history.entries().value(0).name, QString("clip.srt"));
        QVERIFY(state->recentDocuments.content(state->history.entries().value(0).key).value_or(QString()).startsWith(kCue));
        QVERIFY(_server->requests.isEmpty());

        const QStringList calls = _fakes->calls();
        // The help output is read before the run, and it decides whether --print-progress is
        // passed.
        QCOMPARE(calls.size(), 2);  // help probe, then the run
        QCOMPARE(calls[0], QString("whisper-cli --help"));
        const QString input = _fakes->lastInput();
        QVERIFY2(input.startsWith(_tmpDir + "/") && input.endsWith(".wav"), qPrintable(input));
        // -of gives the output path without its extension, and the recogniser adds .srt; the input
        // is the temporary WAV, never the video.
        QCOMPARE(calls[1], QString("whisper-cli -m %1 -f %2 -l auto -osrt -of %3/clip_whisper --print-progress")
                               .arg(modelPath(), input, _outDir));
        QVERIFY(statuses.contains("Running local Whisper..."));
        // The percentage comes from the recogniser's progress output; this script reports 50%.
        QVERIFY(statuses.contains("Running local Whisper... 50%"));
        QVERIFY(wavsLeft().isEmpty());
        QVERIFY(!state->transcription.isRunning());
        QCOMPARE(state->transcription.status(), QString());
        // A successful run keeps the model path both in the state and in the stored preferences.
        QCOMPARE(state->whisperModel.path(), std::optional<QString>(modelPath()));
        QCOMPARE(Services::preferences().getString("native_whisper_model_path"), std::optional<QString>(modelPath()));
    }

    // "whisper-cli" that fails (or ends well without writing the SRT) hands
    // over to "main", which is run without --print-progress (it does not
    // list the flag). A stale SRT from an earlier run is not taken.
    void nextNameAfterAFailure_data()
    {
        QTest::addColumn<QString>("cliMode");
        QTest::newRow("whisper-cli fails") << "fail";
        QTest::newRow("whisper-cli writes no SRT") << "nosrt";
    }
    void nextNameAfterAFailure()
    {
        QFETCH(QString, cliMode);
        FakeRecognisers::setMode("whisper-cli", cliMode);
        // The stale file sits at the exact path whisper-cli would write, so the next recogniser
        // must not accept it as a result.
        QFile stale(_outDir + "/clip_whisper.srt");
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write("1\n00:00:00,000 --> 00:00:01,000\nStale\n");
        stale.close();
        QStringList messages;
        auto state = makeState(&messages);

        awaitTask(Transcription::transcribeVideoToSrt((*state).aiParts()));

        QCOMPARE(messages, QStringList{"Whisper SRT created."});
        QCOMPARE(state->document.cues().value(0).translated, QString("Hello from main"));
        const QStringList calls = _fakes->calls();
        // Four recogniser calls in all, the last being main's run, which gets no progress flag.
        QCOMPARE(calls.size(), 4);
        QVERIFY(calls[3].startsWith("main -m "));
        QVERIFY(!calls[3].contains("--print-progress"));
        QVERIFY(wavsLeft().isEmpty());
    }

    // The failure table: what the user sees and what the debug log holds.
    void failures_data()
    {
        QTest::addColumn<bool>("model");
        QTest::addColumn<bool>("recognisers");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("logged");
        // A key of spaces counts as no key; no log line is checked for this row.
        QTest::newRow("no model, no key") << false << true << "  " << "OpenAI (GPT-4)"
                                          << "Download Whisper model or enter OpenAI API key first." << "";
        QTest::newRow("model, no recogniser, no key")
            << true << false << "" << "OpenAI (GPT-4)"
            << "Whisper transcription failed: Local whisper-cli was not found. Add whisper-cli to PATH or enter an "
               "OpenAI/Groq API key."
            << "Whisper transcription failed: Local whisper-cli was not found. Add whisper-cli to PATH or enter an "
               "OpenAI/Groq API key.";
        // whisper-cli is there but fails: its own reason, not "not found".
        QTest::newRow("recogniser fails, no key")
            << true << true << "" << "Groq"
            << "Whisper transcription failed: whisper-cli ended with exit code 3: error: failed to initialize whisper "
               "context"
            << "Local Whisper: whisper-cli failed: exit code 3: error: failed to initialize whisper context";
        // With Gemini selected, a key alone is not enough: the provider is refused even though the
        // key is set.
        QTest::newRow("Gemini with a key") << false << false << "sk-gemini" << "Gemini"
                                           << "Whisper transcription failed: Select OpenAI or Groq for Whisper transcription."
                                           << "Whisper transcription failed: Select OpenAI or Groq for Whisper transcription.";
    }
    void failures()
    {
        QFETCH(bool, model);
        QFETCH(bool, recognisers);
        QFETCH(QString, key);
        QFETCH(QString, provider);
        QFETCH(QString, message);
        QFETCH(QString, logged);
        setModel(model);
        _fakes->onPath(recognisers);
        // Both scripts fail in every row, so a row with recognisers on PATH can only end in a
        // failure.
        FakeRecognisers::setMode("whisper-cli", "fail");
        FakeRecognisers::setMode("main", "fail");
        QStringList messages;
        auto state = makeState(&messages, key, provider);
        // The cues are copied before the run so they can be compared after it.
        const SubtitleList before = state->document.cues();

        awaitTask(Transcription::transcribeVideoToSrt((*state).aiParts()));

        QCOMPARE(messages, QStringList{message});
        if (!logged.isEmpty())
            QVERIFY2(logContains(logged), qPrintable(debugLog().join('\n')));
        QCOMPARE(state->document.cues().size(), before.size());
        QCOMPARE(state->document.cues()[0].translated, before[0].translated);
        QVERIFY(_server->requests.isEmpty());
        QVERIFY(!state->transcription.isRunning());
        QVERIFY(wavsLeft().isEmpty());
    }

    // No video open and the picker brings none: nothing is run.
    void noVideoNoTranscription()
    {
        int picks = 0;
        QStringList messages;
        auto state = makeState(&messages, "k");
        // With no video open, the picker passed to aiParts is called; this one counts the call and
        // returns without choosing anything.
        state->player.setVideo(std::nullopt, std::nullopt);
        awaitTask(Transcription::transcribeVideoToSrt(state->aiParts([&picks]() -> QCoro::Task<void> {
            ++picks;
            co_return;
        })));
        // The picker runs exactly once and no recogniser or upload follows.
        QCOMPARE(picks, 1);
        QCOMPARE(messages, QStringList{"No transcription returned."});
        QVERIFY(_fakes->calls().isEmpty());
        QVERIFY(_server->requests.isEmpty());
    }

    // The cloud route with no local recogniser: the exact multipart request
    // (fields in order, the spoken language when one is chosen), the trimmed
    // key, and only the audio track uploaded, as 16 kHz mono MP3.
    void cloudUpload_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("model");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("firstCue");
        QTest::addColumn<int>("cues");
        QTest::newRow("OpenAI, detected language")
            << "OpenAI (GPT-4)" << "auto" << QByteArray("/v1/audio/transcriptions") << QByteArray("whisper-1")
            << QByteArray(R"({"text":"From OpenAI","segments":[{"start":0,"end":1,"text":" From OpenAI"}]})")
            << "From OpenAI" << 1;
        QTest::newRow("Groq, Burmese")
            << "Groq" << "my" << QByteArray("/openai/v1/audio/transcriptions") << QByteArray("whisper-large-v3")
            << QByteArray(R"({"text":"Hi all","segments":[{"start":0,"end":1.25,"text":" Hi"},{"start":1.25,"end":2,"text":" all "}]})")
            << "Hi" << 2;
    }
    void cloudUpload()
    {
        QFETCH(QString, provider);
        QFETCH(QString, language);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, model);
        QFETCH(QByteArray, reply);
        QFETCH(QString, firstCue);
        QFETCH(int, cues);
        _fakes->onPath(false);
        // The language is reset to "auto" right after the run and before any assertion, so a
        // failing comparison cannot pass the choice on to later tests.
        QVERIFY(SettingsStore::saveSpeechLanguageCode(language).ok);
        _server->setHandler([reply](const RecordedRequest&) { return CannedReply{200, reply, "application/json"}; });
        QStringList messages;
        // The key is given with spaces around it; the Authorization header must carry it trimmed.
        auto state = makeState(&messages, "  sk-key  ", provider);

        awaitTask(Transcription::transcribeVideoToSrt((*state).aiParts()));
        QVERIFY(SettingsStore::saveSpeechLanguageCode("auto").ok);

        QCOMPARE(messages, QStringList{"Whisper SRT created."});
        QCOMPARE(state->document.cues().size(), cues);
        QCOMPARE(state->document.cues()[0].translated, firstCue);
        QCOMPARE(_server->requests.size(), 1);
        const RecordedRequest& req = _server->requests[0];
        QCOMPARE(req.method, QByteArray("POST"));
        QCOMPARE(req.target, path);
        QCOMPARE(req.header("Authorization"), QByteArray("Bearer sk-key"));
        QVERIFY(req.header("Content-Type").startsWith("multipart/form-data; boundary="));
        const auto parts = multipartParts(req);
        QByteArrayList names;
        for (const auto& part : parts)
            names << part.first.split('"').value(1);
        // Field order: model, response_format, timestamp_granularities[], language only when one
        // is chosen, and the file last.
        QByteArrayList expected = {"model", "response_format", "timestamp_granularities[]"};
        if (language != "auto")
            expected << "language";
        expected << "file";
        QCOMPARE(names, expected);
        QCOMPARE(parts[0].second, model);
        QCOMPARE(parts[1].second, QByteArray("verbose_json"));
        QCOMPARE(parts[2].second, QByteArray("segment"));
        if (language != "auto")
            QCOMPARE(parts[3].second, language.toUtf8());
        // The upload is named after the video's base name with .mp3, and it is audio only.
        QVERIFY(parts.last().first.contains("filename=\"clip.mp3\""));
        QVERIFY(parts.last().first.contains("Content-Type: audio/mpeg"));
        verifySpeechMp3(parts.last().second);
        // The temporary upload file is removed once the request is done.
        QVERIFY(QDir(_tmpDir).entryList({"tessaly_upload_*"}, QDir::Files).isEmpty());
    }

    // The uploaded bytes, read back by ffprobe: MP3 audio, mono, 16 kHz, no picture.
    void verifySpeechMp3(const QByteArray& bytes)
    {
        // The bytes are written to a file because probeMedia reads media from a path.
        const QString path = _work.filePath("uploaded.mp3");
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        out.close();
        const QJsonObject probe = awaitTask(Services::ffmpeg().probeMedia(path));
        QCOMPARE(probe.value("format").toObject().value("format_name").toString(), QString("mp3"));
        const QJsonArray streams = probe.value("streams").toArray();
        QCOMPARE(streams.size(), 1);
        const QJsonObject audio = streams.at(0).toObject();
        QCOMPARE(audio.value("codec_type").toString(), QString("audio"));
        QCOMPARE(audio.value("channels").toInt(), 1);
        // ffprobe gives sample_rate as a string, so it is compared as text.
        QCOMPARE(audio.value("sample_rate").toString(), QString("16000"));
        QVERIFY(probe.value("format").toObject().value("duration").toString().toDouble() > 1.0);
    }

    // Errors of the cloud route are told in words; the key never shows.
    void cloudFailures_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("message");
        QTest::newRow("key refused") << "OpenAI (GPT-4)" << 401 << QByteArray("{}")
                                     << "Whisper transcription failed: OpenAI Whisper refused the API key (HTTP 401). "
                                        "Check the key in Settings.";
        // The key inside the server's error text is replaced by "[api key]" before it is shown.
        QTest::newRow("file refused, key in the error text")
            << "OpenAI (GPT-4)" << 400
            << QByteArray(R"({"error":{"message":"Invalid file format for key sk-secret-key"}})")
            << "Whisper transcription failed: OpenAI Whisper rejected the request (HTTP 400): Invalid file format for "
               "key [api key]";
        // A 200 answer that is not JSON is reported as a proxy or portal page, not as an empty
        // transcript.
        QTest::newRow("proxy page") << "Groq" << 200 << QByteArray("<html>")
                                    << "Whisper transcription failed: The answer did not come from the Groq Whisper "
                                       "API (HTTP 200); a proxy or captive portal may be in the way.";
        // A string start is refused even when it holds digits.
        QTest::newRow("non-numeric start") << "Groq" << 200 << QByteArray(R"({"segments":[{"start":"0","text":"x"}]})")
                                           << "Whisper transcription failed: Segment \"start\" is not a number: 0";
        // An empty transcript gets its own message, without the "failed:" prefix.
        QTest::newRow("empty transcript") << "OpenAI (GPT-4)" << 200 << QByteArray(R"({"text":"","segments":[]})")
                                          << "No transcription returned.";
    }
    void cloudFailures()
    {
        QFETCH(QString, provider);
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(QString, message);
        _fakes->onPath(false);
        _server->setHandler([status, reply](const RecordedRequest&) { return CannedReply{status, reply, "application/json"}; });
        QStringList messages;
        auto state = makeState(&messages, "sk-secret-key", provider);

        awaitTask(Transcription::transcribeVideoToSrt((*state).aiParts()));

        QCOMPARE(messages, QStringList{message});
        // No row may put the key into the debug log.
        QVERIFY(!debugLog().join('\n').contains("sk-secret-key"));
        QCOMPARE(state->document.cues().size(), 1);
        QCOMPARE(state->document.cues()[0].translated, QString("Earlier cue"));
    }

    // A QuickTime video over OpenAI's 25 MB whose audio is small: accepted, as the
    // limit applies to the uploaded audio. The file is a real clip followed
    // by a sparse 30 MB "free" box, so the test stays light on disk.
    void largeVideoWithSmallAudioIsAccepted()
    {
        _fakes->onPath(false);
        const QString big = _work.filePath("big.mov");
        QVERIFY(makeClip(big));
        {
            QFile f(big);
            QVERIFY(f.open(QIODevice::ReadWrite));
            const qint64 clipSize = f.size();
            // The box size counts its 8-byte header: 30 * 1048576 + 8 = 31457288, written
            // big-endian as 01 E0 00 08 and then "free".
            const quint32 boxSize = 30u * 1048576u + 8u;
            const char header[8] = {char(boxSize >> 24), char(boxSize >> 16), char(boxSize >> 8), char(boxSize),
                                    'f', 'r', 'e', 'e'};
            QVERIFY(f.seek(clipSize));
            QCOMPARE(f.write(header, 8), qint64(8));
            // resize grows the file to the end of the box without writing its 30 MiB of content.
            QVERIFY(f.resize(clipSize + boxSize));
        }
        // The file is over OpenAI's 25 MiB limit, yet only the extracted audio is measured.
        QVERIFY(QFileInfo(big).size() > 25LL * 1048576);
        _server->setHandler([](const RecordedRequest&) {
            return CannedReply{200, R"({"segments":[],"text":"Whole film"})", "application/json"};
        });

        QStringList messages;
        auto openai = makeState(&messages, "sk-key", "OpenAI (GPT-4)");
        openai->player.setVideo(big, QStringLiteral("big.mov"));
        awaitTask(Transcription::transcribeVideoToSrt((*openai).aiParts()));
        QCOMPARE(messages, QStringList{"Whisper SRT created."});
        QCOMPARE(openai->document.cues().value(0).translated, QString("Whole film"));
        QCOMPARE(_server->requests.size(), 1);
        const auto parts = multipartParts(_server->requests[0]);
        QVERIFY(parts.last().first.contains("filename=\"big.mp3\""));
        // The uploaded audio is under 1 MiB.
        QVERIFY(parts.last().second.size() < 1048576);
        verifySpeechMp3(parts.last().second);
        // The limits are looked up by provider id: 100 MiB for groq and 25 MiB for openai.
        QCOMPARE(cloudWhisperUploadLimitBytes("groq"), 100LL * 1048576);
        QCOMPARE(cloudWhisperUploadLimitBytes("openai"), 25LL * 1048576);
    }

    // A video without sound: said plainly, and neither route is tried.
    void videoWithoutAudioIsSaid()
    {
        const QString silent = _work.filePath("silent.mkv");
        // Passing false makes a clip without an audio track.
        QVERIFY(makeClip(silent, false));
        QStringList messages;
        auto state = makeState(&messages, "sk-key");
        state->player.setVideo(silent, state->player.videoName());
        awaitTask(Transcription::transcribeVideoToSrt((*state).aiParts()));
        QCOMPARE(messages, QStringList{"Whisper transcription failed: This video has no audio track, so there is no "
                                       "speech to transcribe."});
        QCOMPARE(state->document.cues().value(0).translated, QString("Earlier cue"));
        QVERIFY(_server->requests.isEmpty());
        // Not even the help probe runs, since the missing audio track is found first.
        QVERIFY(_fakes->calls().isEmpty());
        QVERIFY(wavsLeft().isEmpty());
    }

    // whisper-cli is told the spoken language: detection by default, or the
    // language chosen in the drawer.
    void localRecogniserIsToldTheLanguage_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("argument");
        // An empty value removes the preference; an unknown code such as "xx" is passed on as
        // auto.
        QTest::newRow("default") << "" << "-l auto";
        QTest::newRow("Burmese") << "my" << "-l my";
        QTest::newRow("English") << "en" << "-l en";
        QTest::newRow("unknown value") << "xx" << "-l auto";
    }
    void localRecogniserIsToldTheLanguage()
    {
        QFETCH(QString, stored);
        QFETCH(QString, argument);
        if (stored.isEmpty())
            Services::preferences().remove("speech_language");
        else
            QVERIFY(SettingsStore::saveSpeechLanguageCode(stored).ok);
        QStringList messages;
        auto state = makeState(&messages);
        awaitTask(Transcription::transcribeVideoToSrt((*state).aiParts()));
        // The preference is removed before the assertions, so a failure does not leave a language
        // behind.
        Services::preferences().remove("speech_language");
        QCOMPARE(messages, QStringList{"Whisper SRT created."});
        const QStringList calls = _fakes->calls();
        QCOMPARE(calls.size(), 2);
        // The language flag sits just before -osrt in the run command.
        QVERIFY2(calls[1].contains(" " + argument + " -osrt "), qPrintable(calls[1]));
    }

    void verboseJson_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("srt");
        // Segments with blank text are skipped; with none left, the trimmed top-level text becomes
        // one cue from 0 to 5 seconds that ends with a newline.
        QTest::newRow("blank segments, top-level text")
            << R"({"text":"  A sentence. ","segments":[{"start":1,"end":2,"text":"  "},{"start":3,"end":4,"text":""}]})"
            << "1\n00:00:00,000 --> 00:00:05,000\nA sentence.\n";
        // Segments without times get 5-second slots by position: 0 to 5, 5 to 10 and 10 to 15;
        // cues are joined by blank lines, with no newline after the last.
        QTest::newRow("5-second slots by position")
            << R"({"segments":[{"text":"a"},{"text":"b"},{"text":"c"}]})"
            << "1\n00:00:00,000 --> 00:00:05,000\na\n\n2\n00:00:05,000 --> 00:00:10,000\nb\n\n"
               "3\n00:00:10,000 --> 00:00:15,000\nc";
        // The blank segment and the non-object "x" are skipped and numbering stays gap-free; the
        // number 7 is shown as text; a missing end is start plus 5, so 2.25 gives 7.25; 10.0004
        // rounds to 10,000.
        QTest::newRow("numbered without gaps, end from start")
            << R"({"segments":[{"start":0.5,"end":1,"text":" "},{"start":2.25,"text":7},"x",{"start":9,"end":10.0004,"text":"z"}]})"
            << "1\n00:00:02,250 --> 00:00:07,250\n7\n\n2\n00:00:09,000 --> 00:00:10,000\nz";
        QTest::newRow("nothing at all") << R"({"segments":[]})" << "";
        // A top level that is not an object is returned unchanged.
        QTest::newRow("top level not an object") << R"(["1"])" << R"(["1"])";
    }
    void verboseJson()
    {
        QFETCH(QString, json);
        QFETCH(QString, srt);
        QCOMPARE(verboseTranscriptionJsonToSrt(json), srt);
    }

    void verboseJsonErrors_data()
    {
        QTest::addColumn<QString>("json");
        // A string start, a bool end or text that is not JSON each throw std::runtime_error.
        QTest::newRow("non-numeric start") << R"({"segments":[{"start":"1.0","end":2,"text":"a"}]})";
        QTest::newRow("non-numeric end") << R"({"segments":[{"start":1,"end":true,"text":"a"}]})";
        QTest::newRow("not JSON") << "1\n00:00:00,000 --> 00:00:01,000\nplain SRT\n";
    }
    void verboseJsonErrors()
    {
        QFETCH(QString, json);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, verboseTranscriptionJsonToSrt(json));
    }

    void srtTime_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        // 59.9996 rounds to 60.000 seconds, which carries into the minute.
        QTest::newRow("rounds up into the minute") << 59.9996 << "00:01:00,000";
        // 3725.5 seconds is 1 hour, 2 minutes and 5.5 seconds.
        QTest::newRow("hours") << 3725.5 << "01:02:05,500";
        // Negative times are clamped to zero.
        QTest::newRow("negative") << -3.0 << "00:00:00,000";
        // Hours do not wrap: 360000.25 seconds is 100 hours and 250 ms.
        QTest::newRow("hours not wrapped") << 360000.25 << "100:00:00,250";
        // 1.0625 seconds is 1062.5 ms, which rounds up to 1063.
        QTest::newRow("half millisecond away from zero") << 1.0625 << "00:00:01,063";
    }
    void srtTime()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(srtTimeFromSeconds(seconds), text);
    }

    void modelCheck_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("exists");
        QTest::newRow("exactly 1 MiB") << qint64(1048576) << false;
        QTest::newRow("one byte more") << qint64(1048577) << true;
    }
    void modelCheck()
    {
        QFETCH(qint64, size);
        QFETCH(bool, exists);
        QVERIFY(writeFilled(modelPath(), size, 'm'));
        // Removing the stored path makes the check look at the file itself; a passing check stores
        // the path again, both in the state and in the preferences.
        Services::preferences().remove("native_whisper_model_path");
        AppContext state;
        QCOMPARE(Transcription::nativeWhisperModelExists(state.aiParts()), exists);
        QCOMPARE(state.whisperModel.path().has_value(), exists);
        QCOMPARE(Services::preferences().contains("native_whisper_model_path"), exists);
        // The model path ends in whisper_models/ggml-tiny.bin.
        QVERIFY(modelPath().endsWith("/whisper_models/ggml-tiny.bin"));
    }

    void baseNames_data()
    {
        QTest::addColumn<QString>("videoName");
        QTest::addColumn<QString>("base");
        // The base name is cut at the first dot, so my.movie.mp4 gives "my".
        QTest::newRow("first dot") << "my.movie.mp4" << "my";
        // A blank name or the placeholder "NO SUBTITLE SELECTED" gives "subtitle".
        QTest::newRow("blank") << "  " << "subtitle";
        QTest::newRow("placeholder") << "NO SUBTITLE SELECTED" << "subtitle";
    }
    void baseNames()
    {
        QFETCH(QString, videoName);
        QFETCH(QString, base);
        QCOMPARE(transcriptionBaseName(videoName), base);
    }
};

// No widget is created, so a GUI-less application is enough.
QTEST_GUILESS_MAIN(TestTranscription)
#include "tst_transcription.moc"
