// The widget side of transcription and the model download: the "Whisper"
// action's progress dialog with its Cancel (a real process ended), and the
// "Whisper Transcription" dialog downloading the model from a local server
// that answers with and without a length, drops the connection or says 404.

#include "platform/core/MessageWords.h"
#include "platform/core/PreferenceSchema.h"
#include "support/LocalHttpServer.h"
#include "ai/WhisperDialogs.h"
#include "support/WhisperTestSupport.h"
#include "ai/core/AiProviders.h"
#include "ai/core/Transcription.h"
#include "ai/core/WhisperModelDownload.h"
#include "engine/core/FfmpegProcessRunner.h"
#include "platform/core/Services.h"
#include "shell/core/AppContext.h"
#include "support/TaskWait.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <signal.h>
#include <cerrno>

using namespace whisper_test;
using tessaly_test::awaitTask;

namespace {

// Serves the model file in the way the test asks for.
// A user who cancels every file dialog.
class NoPick : public FilePicker {
public:
    // Both picks finish at once with no value, so any code that asks for a file or folder gets the
    // cancel result without a dialog being shown.
    QCoro::Task<std::optional<PickedFile>> pickFile(FilePickRequest) override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> pickFolder(QString) override { co_return std::nullopt; }
};

// Listens on a port the system picks on localhost and answers each connection once, after the
// request headers arrive. mode and pieceDelayMs are read when the answer is built, which is why
// init() resets them before every test.
class ModelServer : public QObject {
public:
    // Length sends an exact Content-Length and NoLength ends with a close. Drop sends half and
    // resets the connection. ChunkedDrop sends three quarters as chunks with no final zero chunk.
    // NotFound is a 404, and Small is a 13-byte page. Wrong is the model's size with one byte
    // changed. Longer is the model plus 4096 bytes with no length.
    enum class Mode { Length, NoLength, Drop, ChunkedDrop, NotFound, Small, Wrong, Longer };
    Mode mode = Mode::Length;
    int pieceDelayMs = 20;
    // 1536 * 1024 = 1,572,864 bytes cycling through the values 0 to 250. makeState builds the
    // expected size and SHA-256 from this same array.
    QByteArray body;
    // Counts answered requests. The "answered" property stops a second count on the same socket.
    int requests = 0;

    ModelServer()
    {
        for (int i = 0; i < 1536 * 1024; ++i)
            body += char(i % 251);
        // One newConnection signal can stand for several pending sockets, so the loop drains them
        // all.
        connect(&_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = _server.nextPendingConnection()) {
                // The socket deletes itself after it disconnects. Delayed writes reach it only
                // through a QPointer, so they skip a socket that is already gone.
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
                connect(s, &QTcpSocket::readyRead, this, [this, s] {
                    // readAll empties the buffer. The server answers only when the blank line that
                    // ends the headers is in the data read, and never twice on one socket.
                    if (!s->readAll().contains("\r\n\r\n") || s->property("answered").toBool())
                        return;
                    s->setProperty("answered", true);
                    ++requests;
                    answer(s);
                });
            }
        });
        // Port 0 lets the system choose a free port. url() reads the port actually bound.
        _server.listen(QHostAddress::LocalHost, 0);
    }
    // The file name here matches the expected file name that makeState sets. The Wrong-mode
    // failure message names it too.
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/ggml-tiny.bin").arg(_server.serverPort()); }

private:
    // Writes the pieces some time apart, then ends as the mode says.
    void pieces(QTcpSocket* s, QList<QByteArray> parts, std::function<void(QTcpSocket*)> end)
    {
        QPointer<QTcpSocket> guard(s);
        for (int i = 0; i < parts.size(); ++i) {
            QTimer::singleShot(pieceDelayMs * (i + 1), this, [guard, part = parts[i], last = i + 1 == parts.size(), end] {
                if (!guard)
                    return;
                guard->write(part);
                if (last)
                    end(guard);
            });
        }
    }
    // Ceiling division gives at most n equal parts, with a shorter last part. Example: 1,576,960
    // bytes (Longer) over 6 gives size 262,827, so five parts of 262,827 and one of 262,825.
    // 1,572,864 over 6 is six parts of exactly 262,144.
    static QList<QByteArray> split(const QByteArray& data, int n)
    {
        QList<QByteArray> out;
        const qsizetype size = (data.size() + n - 1) / n;
        for (qsizetype at = 0; at < data.size(); at += size)
            out << data.mid(at, size);
        return out;
    }
    // disconnectFromHost closes only after pending writes go out. This graceful close is what
    // marks the end of a body sent without a length.
    static void closeAfterFlush(QTcpSocket* s) { s->disconnectFromHost(); }
    // Pushes out what is buffered, then resets the connection 50 ms later. The client sees data
    // and then an abrupt error before the announced length or a final chunk. The timer's context
    // is the socket, so the abort is skipped if the socket is already destroyed.
    static void cut(QTcpSocket* s)
    {
        s->flush();
        QTimer::singleShot(50, s, [s] { s->abort(); });
    }

    void answer(QTcpSocket* s)
    {
        switch (mode) {
        case Mode::Length:
            s->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                     QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n");
            // The full body in six parts, then a graceful close. This is the only mode whose
            // length and bytes both match the expected file.
            pieces(s, split(body, 6), closeAfterFlush);
            break;
        case Mode::NoLength:
            s->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n");
            pieces(s, split(body, 6), closeAfterFlush);
            break;
        case Mode::Drop:
            s->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n");
            // The header announces 1,572,864 bytes, but only the first 786,432 are sent, in three
            // parts of 262,144.
            pieces(s, split(body.left(body.size() / 2), 3), cut);
            break;
        // Frames each piece as a hex size line, data and CRLF. For example, a 393,216-byte part
        // starts with "60000\r\n". The terminating zero-size chunk is never sent.
        case Mode::ChunkedDrop: {
            s->write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
            QList<QByteArray> chunks;
            for (const QByteArray& part : split(body.left(body.size() * 3 / 4), 3))
                chunks << QByteArray::number(part.size(), 16) + "\r\n" + part + "\r\n";
            pieces(s, chunks, cut);
            break;
        }
        case Mode::NotFound:
            // Content-Length 9 is the length of "Not Found".
            s->write("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nNot Found");
            s->disconnectFromHost();
            break;
        case Mode::Small:
            // Content-Length 13 is the length of "<html></html>". Far shorter than the model, this
            // yields the "sent only" failure.
            s->write("HTTP/1.1 200 OK\r\nContent-Length: 13\r\nConnection: close\r\n\r\n<html></html>");
            s->disconnectFromHost();
            break;
        case Mode::Wrong: {
            // As long as the model, one byte different.
            QByteArray other = body;
            // XOR with 0x20 flips one bit of byte 786,432. The size stays the same, so only the
            // SHA-256 check can reject the file.
            other[other.size() / 2] = char(other[other.size() / 2] ^ 0x20);
            s->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(other.size()) +
                     "\r\nConnection: close\r\n\r\n");
            pieces(s, split(other, 6), closeAfterFlush);
            break;
        }
        case Mode::Longer:
            // With no length the client can learn of the extra 4096 bytes only by counting against
            // the expected size.
            s->write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
            pieces(s, split(body + body.left(4096), 6), closeAfterFlush);
            break;
        }
    }

    QTcpServer _server;
};

// Records every URL passed to open and returns answer. false plays an opener that failed, which
// makes modelLink expect a message with the link.
class FakeUrlOpener : public UrlOpener {
public:
    bool answer = false;
    QList<QUrl> opened;
    QCoro::Task<bool> open(QUrl url) override
    {
        opened << url;
        co_return answer;
    }
};

// One snapshot of what the user sees, taken at each progressChanged during download().
struct Observation {
    QString status;
    double progress = 0;
    bool buttonsVisible = false;
    bool barVisible = false;
    int barMaximum = 0;
    QString actionLabel;
};

bool processGone(qint64 pid)
{
    // Signal 0 only checks that the process exists, and ESRCH means there is no such process. The
    // pid > 0 test keeps kill away from 0 and negative values, which address process groups.
    return pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

} // namespace

// The servers, fake recognisers and URL opener are built once in initTestCase and shared by every
// test. init() puts the per-test state back, so the tests do not depend on their order.
class TestWhisperDialogs : public QObject {
    Q_OBJECT

    QTemporaryDir _work;
    // _fakes and _models are deleted in cleanupTestCase. _cloud has this object as parent and goes
    // with it.
    FakeRecognisers* _fakes = nullptr;
    ModelServer* _models = nullptr;
    LocalHttpServer* _cloud = nullptr;
    std::shared_ptr<FakeUrlOpener> _opener;
    QString _clip;

    QString modelPath() const { return Transcription::nativeWhisperModelFile(); }
    // Returns an empty array when the model file is missing or unreadable.
    QByteArray modelBytes() const
    {
        QFile f(modelPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Builds a fresh state for one test. Its messages are appended to the caller's list, which
    // must outlive the returned state.
    std::unique_ptr<AppContext> makeState(QStringList* messages)
    {
        auto state = std::make_unique<AppContext>();
        // The file the stand-in server serves is the one the download expects.
        state->whisperModel.setExpectedFile(
            {QStringLiteral("ggml-tiny.bin"), _models->body.size(),
             QCryptographicHash::hash(_models->body, QCryptographicHash::Sha256).toHex()});
        // The first call points the player at the test clip and keeps the current name. The second
        // keeps that path and sets the name clip.mp4. From that name useWhisperTranscribes expects
        // the document to be shown as clip.srt.
        state->player.setVideo(_clip, state->player.videoName());
        state->player.setVideo(state->player.videoPath(), "clip.mp4");
        state->outputFolder.setPath(_work.filePath("out"));
        // A single earlier cue lets the failure and cancel tests check that the cue list is left
        // untouched.
        SubtitleItem old;
        old.index = "1";
        old.timestamp = "00:00:05,000 --> 00:00:06,000";
        old.sourceText = old.translated = "Earlier cue";
        state->document.replaceCues({old});
        connect(&state.get()->messages, &UserMessages::message, state.get(), [messages](const QString& m) { *messages << m; });
        return state;
    }

    // Runs a download from the dialog's button and records every redraw.
    QList<Observation> download(AppContext& state, WhisperModelDialog* dialog)
    {
        QList<Observation> seen;
        // The lambda captures seen, state and dialog by reference. It is valid only while this
        // call runs, so the connection is cut before returning.
        auto conn = connect(&state.transcription, &JobProgress::progressChanged, this, [&] {
            // The download row counts as visible only when neither the button nor its parent
            // container is hidden, since hiding the container hides the row.
            Observation o{state.transcription.status(), state.whisperModel.download().progress(),
                          !dialog->downloadButton()->isHidden() && !dialog->downloadButton()->parentWidget()->isHidden(),
                          !dialog->progressBar()->isHidden(), dialog->progressBar()->maximum(),
                          videoToSrtActionLabel(state.whisperModel, state.transcription)};
            seen << o;
        });
        dialog->downloadButton()->click();
        // A QTRY macro returns from its function on failure, and that does not compile in a
        // function returning a list. The lambda gives the macro a void function to leave.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!state.whisperModel.download().isRunning(), 15000); }();
        disconnect(conn);
        return seen;
    }

private slots:
    // Points TMPDIR at work/tmp before anything else runs. Temporary files made under the
    // process's temp path then land there, and cancelEndsTheLocalRun checks that folder for
    // leftover WAV files.
    void initTestCase()
    {
        QVERIFY(_work.isValid());
        QVERIFY(QDir().mkpath(_work.filePath("tmp")));
        QVERIFY(QDir().mkpath(_work.filePath("out")));
        qputenv("TMPDIR", _work.filePath("tmp").toUtf8());
        registerCoreServices();
        registerFfmpegRunner();
        _opener = std::make_shared<FakeUrlOpener>();
        Services::setUrlOpener(_opener);
        installLogCapture();
        _fakes = new FakeRecognisers;
        _models = new ModelServer;
        _cloud = new LocalHttpServer(this);
        // The model URL goes to the local ModelServer, and the host for "OpenAI (GPT-4)" goes to
        // the LocalHttpServer. Any cloud upload would then show in _cloud->requests.
        Services::preferences().setString(PreferenceSchema::name(PreferenceKey::WhisperModelUrl), _models->url());
        Services::preferences().setString(aiHostPreferenceKey(*aiProviderByName("OpenAI (GPT-4)")), _cloud->base());
        _clip = _work.filePath("clip.mp4");
        QVERIFY(makeClip(_clip));
        // The picker would open a file dialog; here it brings nothing.
        Services::setFilePicker(std::make_shared<NoPick>());
    }

    void cleanupTestCase()
    {
        delete _fakes;
        delete _models;
        // Puts back the message handler that was active before installLogCapture.
        qInstallMessageHandler(previousHandler());
    }

    void init()
    {
        _fakes->reset();
        _cloud->requests.clear();
        _models->mode = ModelServer::Mode::Length;
        _models->pieceDelayMs = 20;
        debugLog().clear();
        // Every test starts with no model file and no saved model path. The failure test then
        // writes its own previous model.
        QFile::remove(modelPath());
        Services::preferences().remove("native_whisper_model_path");
    }

    // A download with a length: percentages that stop at 99 until the file
    // is complete, no buttons meanwhile, the home screen's action showing the
    // status; then the model in place, the preference, and the dialog
    // reading "RE-DOWNLOAD" and "Whisper model is downloaded.".
    void downloadWithLength()
    {
        QStringList messages;
        auto state = makeState(&messages);
        QPointer<WhisperModelDialog> dialog = showModelDownloader(state->transcriptionParts(), nullptr);
        QCOMPARE(dialog->windowTitle(), QString("Whisper Transcription"));
        QCOMPARE(dialog->downloadButton()->text(), QString("DOWNLOAD MODEL"));
        QVERIFY(dialog->infoLabel()->text().contains("\nLocal: Not downloaded\n"));

        const QList<Observation> seen = download(*state, dialog);

        // Exactly one message, the success one, with no error messages along the way.
        QCOMPARE(messages, QStringList{"Whisper ready: the model is saved as " + MessageWords::shownPath(modelPath())});
        QCOMPARE(modelBytes(), _models->body);
        // At least the starting status, two percentages and the final status.
        QVERIFY(seen.size() >= 4);
        QCOMPARE(seen.first().status, QString("Downloading Whisper model..."));
        QRegularExpression percent("^Downloading\\.\\.\\. (\\d+)%$");
        int percents = 0;
        // Skips the first snapshot (the starting text) and the last (the ready text). Every
        // snapshot in between must be a percentage.
        for (int i = 1; i + 1 < seen.size(); ++i) {
            const auto m = percent.match(seen[i].status);
            QVERIFY2(m.hasMatch(), qPrintable(seen[i].status));
            QVERIFY(m.captured(1).toInt() <= 99);
            QVERIFY(seen[i].progress <= 0.99);
            QVERIFY(!seen[i].buttonsVisible);
            QVERIFY(seen[i].barVisible);
            QCOMPARE(seen[i].actionLabel, seen[i].status);
            ++percents;
        }
        QVERIFY(percents >= 2);
        // The second-to-last snapshot holds at 99%. 100% is never shown as a status, because the
        // last step is "Whisper ready.".
        QCOMPARE(seen[seen.size() - 2].status, QString("Downloading... 99%"));
        QCOMPARE(seen.last().status, QString("Whisper ready."));
        QCOMPARE(seen.last().actionLabel, QString("Video to SRT"));
        QCOMPARE(state->whisperModel.download().progress(), 1.0);
        QVERIFY(state->whisperModel.isReady());
        QCOMPARE(state->whisperModel.path(), std::optional<QString>(modelPath()));
        QCOMPARE(Services::preferences().getString("native_whisper_model_path"), std::optional<QString>(modelPath()));

        QVERIFY(dialog && dialog->isVisible());
        QCOMPARE(dialog->downloadButton()->text(), QString("RE-DOWNLOAD"));
        QVERIFY(!dialog->readinessLabel()->isHidden());
        QCOMPARE(dialog->readinessLabel()->text(), QString("Whisper model is downloaded."));
        QVERIFY(dialog->infoLabel()->text().contains("\nLocal: " + modelPath() + "\n"));
        QVERIFY(!dialog->useWhisperButton()->parentWidget()->isHidden());
        QVERIFY(dialog->progressBar()->isHidden());
        dialog->grab().save(_work.filePath("model-dialog.png"));
        dialog->close();
        // The folder holds only the model itself, so no temporary download file is left beside it.
        QVERIFY(QDir(QFileInfo(modelPath()).path()).entryList(QDir::Files) == QStringList{"ggml-tiny.bin"});
    }

    // Without a length: the size in megabytes with one decimal, an
    // indeterminate bar, and the progress left at 0 until the end.
    void downloadWithoutLength()
    {
        _models->mode = ModelServer::Mode::NoLength;
        QStringList messages;
        auto state = makeState(&messages);
        QPointer<WhisperModelDialog> dialog = showModelDownloader(state->transcriptionParts(), nullptr);
        const QList<Observation> seen = download(*state, dialog);

        QCOMPARE(messages, QStringList{"Whisper ready: the model is saved as " + MessageWords::shownPath(modelPath())});
        QCOMPARE(modelBytes(), _models->body);
        QRegularExpression megabytes("^Downloading\\.\\.\\. \\d+\\.\\d MB$");
        int sizes = 0;
        for (int i = 1; i + 1 < seen.size(); ++i) {
            QVERIFY2(megabytes.match(seen[i].status).hasMatch(), qPrintable(seen[i].status));
            // With no length the progress value stays 0.0 throughout, and only the status text
            // moves.
            QCOMPARE(seen[i].progress, 0.0);
            QCOMPARE(seen[i].barMaximum, 0);  // indeterminate
            ++sizes;
        }
        QVERIFY(sizes >= 2);
        // 1,572,864 / 1,048,576 = 1.5, shown with one decimal.
        QCOMPARE(seen[seen.size() - 2].status, QString("Downloading... 1.5 MB"));
        dialog->close();
    }

    // Failures part-way, before the body or with a body that is no model:
    // the previous model stays byte for byte, no temporary file is left,
    // and the user is sent to the model page.
    void failedDownloadKeepsThePreviousModel_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("logged");
        // The message gives the reason: its start is known for each failure.
        QTest::addColumn<QString>("said");
        // The chunked row checks only the common start of the message, because its reason text is
        // not pinned down here.
        QTest::newRow("dropped with a length") << int(ModelServer::Mode::Drop) << "Whisper model load failed: "
                                               << "Whisper setup failed: the connection to the server was cut off";
        QTest::newRow("dropped, chunked") << int(ModelServer::Mode::ChunkedDrop) << "Whisper model load failed: "
                                          << "Whisper setup failed: ";
        QTest::newRow("404") << int(ModelServer::Mode::NotFound)
                             << "Whisper model load failed: the server answered 404 instead of the model"
                             << "Whisper setup failed: the server answered 404 instead of the model. Open MODEL LINK";
        QTest::newRow("a page, not a model") << int(ModelServer::Mode::Small) << "Whisper model load failed: "
                                             << "Whisper setup failed: the server sent only ";
        QTest::newRow("another file of the same size")
            << int(ModelServer::Mode::Wrong) << "Whisper model load failed: the file sent is not ggml-tiny.bin: its SHA-256 is "
            << "Whisper setup failed: the file sent is not ggml-tiny.bin";
        QTest::newRow("longer than the model, no length")
            << int(ModelServer::Mode::Longer) << "Whisper model load failed: the server sent more than the "
            << "Whisper setup failed: the server sent more than the ";
    }
    void failedDownloadKeepsThePreviousModel()
    {
        QFETCH(int, mode);
        QFETCH(QString, logged);
        QFETCH(QString, said);
        // 1200 * 1024 = 1,228,800 bytes, a different size from the served 1,572,864. Byte 5 is
        // changed so the contents are not uniform. Comparing every byte afterwards proves no
        // failed download overwrote the file.
        QByteArray previous(1200 * 1024, 'p');
        previous[5] = 'x';
        {
            QFile f(modelPath());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(previous);
        }
        _models->mode = ModelServer::Mode(mode);
        QStringList messages;
        auto state = makeState(&messages);
        QPointer<WhisperModelDialog> dialog = showModelDownloader(state->transcriptionParts(), nullptr);
        download(*state, dialog);

        // A single message: the reason and the "Open MODEL LINK and try again." ending, with
        // nothing else added.
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages[0].startsWith(said) && messages[0].endsWith("Open MODEL LINK and try again."),
                 qPrintable(messages[0]));
        QCOMPARE(state->transcription.status(), QString("Whisper setup failed."));
        QVERIFY2(logContains(logged), qPrintable(debugLog().join('\n')));
        QVERIFY(modelBytes() == previous);
        // Only the model file remains, so no failure leaves a partial or temporary file.
        QCOMPARE(QDir(QFileInfo(modelPath()).path()).entryList(QDir::Files), QStringList{"ggml-tiny.bin"});
        QVERIFY(!state->whisperModel.isReady());
        // The download row is shown again after a failure, so the user can retry.
        QVERIFY(!dialog->downloadButton()->parentWidget()->isHidden());
        dialog->close();
    }

    // Closing the dialog does not stop the download; the home screen's
    // action keeps showing its status until it ends.
    void closingTheDialogLetsTheDownloadFinish()
    {
        // Six parts 120 ms apart take about 720 ms. That leaves time to close the dialog while the
        // download is still running.
        _models->pieceDelayMs = 120;
        QStringList messages;
        auto state = makeState(&messages);
        QPointer<WhisperModelDialog> dialog = showModelDownloader(state->transcriptionParts(), nullptr);
        dialog->downloadButton()->click();
        // Waits for a percentage, which shows that body data has already arrived.
        QTRY_VERIFY(state->transcription.status().endsWith("%"));
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(dialog, &escape);
        // The dialog is destroyed after Escape, and the QPointer turns null.
        QTRY_VERIFY(!dialog);
        QVERIFY(state->whisperModel.download().isRunning());
        QVERIFY(videoToSrtActionLabel(state->whisperModel, state->transcription).startsWith("Downloading... "));
        QTRY_VERIFY_WITH_TIMEOUT(!state->whisperModel.download().isRunning(), 15000);
        QCOMPARE(messages, QStringList{"Whisper ready: the model is saved as " + MessageWords::shownPath(modelPath())});
        QCOMPARE(modelBytes(), _models->body);
        QCOMPARE(videoToSrtActionLabel(state->whisperModel, state->transcription), QString("Video to SRT"));
    }

    void readinessLine_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("cloud");
        QTest::addColumn<QString>("readiness");  // empty: not shown
        QTest::newRow("nothing ready") << "" << "OpenAI (GPT-4)" << "OpenAI Whisper" << "";
        // A key of one space already counts as typed. With Groq the cloud line names Groq Whisper.
        // With Gemini the row expects OpenAI Whisper.
        QTest::newRow("key typed, Groq") << " " << "Groq" << "Groq Whisper" << "Groq Whisper API key is ready.";
        QTest::newRow("key typed, Gemini") << "k" << "Gemini" << "OpenAI Whisper" << "OpenAI Whisper API key is ready.";
    }
    void readinessLine()
    {
        QFETCH(QString, key);
        QFETCH(QString, provider);
        QFETCH(QString, cloud);
        QFETCH(QString, readiness);
        QStringList messages;
        auto state = makeState(&messages);
        state->ai.setApiKey(key);
        state->ai.setProvider(provider);
        QPointer<WhisperModelDialog> dialog = showModelDownloader(state->transcriptionParts(), nullptr);
        QCOMPARE(dialog->introLabel()->text(),
                 QString("Download Whisper Tiny into this app folder. Transcription uses local whisper-cli when "
                         "available, otherwise OpenAI/Groq Whisper with your API key."));
        QCOMPARE(dialog->infoLabel()->text(),
                 "Model: " + _models->url() + "\nLocal: Not downloaded\nCloud: " + cloud);
        QVERIFY(dialog->infoLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
        // The readiness line is hidden exactly when the row expects no text.
        QCOMPARE(dialog->readinessLabel()->isHidden(), readiness.isEmpty());
        if (!readiness.isEmpty())
            QCOMPARE(dialog->readinessLabel()->text(), readiness);
        QCOMPARE(dialog->cancelButton()->text(), QString("CANCEL"));
        QCOMPARE(dialog->modelLinkButton()->text(), QString("MODEL LINK"));
        QCOMPARE(dialog->useWhisperButton()->text(), QString("USE WHISPER"));
        QVERIFY(!dialog->useWhisperButton()->icon().isNull());
        dialog->cancelButton()->click();
        QTRY_VERIFY(!dialog);
    }

    void modelLink()
    {
        QStringList messages;
        auto state = makeState(&messages);
        _opener->opened.clear();
        _opener->answer = true;
        // With the opener succeeding, no message is expected. The second call, with the opener
        // failing, expects the link in a message instead.
        awaitTask(openWhisperModelLink(state->transcriptionParts()));
        QCOMPARE(_opener->opened, QList<QUrl>{QUrl(WhisperModelDownload::defaultModelPageUrl())});
        QVERIFY(messages.isEmpty());
        _opener->answer = false;
        awaitTask(openWhisperModelLink(state->transcriptionParts()));
        QCOMPARE(messages, QStringList{"Whisper model link: " + WhisperModelDownload::defaultModelPageUrl()});
    }

    // "USE WHISPER" closes the dialog and transcribes without the progress dialog.
    void useWhisperTranscribes()
    {
        // Writes 1,048,586 bytes of 'm' at the model path, so a model file exists before the
        // dialog opens.
        QVERIFY(writeFilled(modelPath(), 1048576 + 10, 'm'));
        QStringList messages;
        auto state = makeState(&messages);
        QPointer<WhisperModelDialog> dialog = showModelDownloader(state->transcriptionParts(), nullptr);
        dialog->useWhisperButton()->click();
        QTRY_VERIFY(!dialog);
        QTRY_VERIFY_WITH_TIMEOUT(messages == QStringList{"Whisper SRT created."}, 20000);
        QCOMPARE(state->document.cues().value(0).translated, QString("Hello from whisper-cli"));
        QCOMPARE(state->document.shownFileName(), QString("clip.srt"));
    }

    void alreadyRunningIsRefused()
    {
        QStringList messages;
        auto state = makeState(&messages);
        // Marks a transcription as running without starting any recogniser, so the button must
        // refuse.
        state->transcription.start();
        awaitTask(runWhisperFromButton(state->transcriptionParts(), nullptr));
        QCOMPARE(messages, QStringList{"Whisper is already running."});
        // No progress dialog may be visible after a refused start.
        for (QWidget* w : QApplication::topLevelWidgets())
            QVERIFY(!qobject_cast<TranscriptionProgressDialog*>(w) || !w->isVisible());
    }

    // The progress dialog follows the recogniser's progress, does not close
    // on Escape, and its Cancel ends the process: the cue list stays, nothing
    // is uploaded although a key is entered, the WAV is gone.
    void cancelEndsTheLocalRun()
    {
        QVERIFY(writeFilled(modelPath(), 1048576 + 10, 'm'));
        // The fake whisper-cli sleeps instead of finishing, which keeps the run in progress until
        // Cancel.
        FakeRecognisers::setMode("whisper-cli", "sleep");
        QStringList messages;
        auto state = makeState(&messages);
        // A key and a provider are set so a cloud route would be possible. The empty
        // _cloud->requests later shows that none was taken.
        state->ai.setApiKey("k");
        state->ai.setProvider("OpenAI (GPT-4)");

        // The task is held, not awaited. The search just below expects the progress dialog to
        // exist already when runWhisperFromButton first suspends.
        auto run = runWhisperFromButton(state->transcriptionParts(), nullptr);
        QPointer<TranscriptionProgressDialog> dialog;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<TranscriptionProgressDialog*>(w))
                dialog = d;
        QVERIFY(dialog && dialog->isVisible());
        QCOMPARE(dialog->windowTitle(), QString("Whisper"));
        // Maximum 0 means the bar starts out busy, with no percentage.
        QCOMPARE(dialog->progressBar()->maximum(), 0);
        // Waits until the fake recogniser reports the PID of its sleeping process.
        QTRY_VERIFY_WITH_TIMEOUT(_fakes->sleepingPid() != 0, 20000);
        QTRY_COMPARE(dialog->statusLabel()->text(), QString("Running local Whisper... 50%"));
        dialog->grab().save(_work.filePath("progress-dialog.png"));
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(dialog, &escape);
        // Escape must not close the progress dialog. Only Cancel ends the run.
        QVERIFY(dialog && dialog->isVisible());

        const qint64 pid = _fakes->sleepingPid();
        // The process is alive before Cancel, so the later processGone check shows Cancel ended
        // it.
        QVERIFY(!processGone(pid));
        dialog->cancelButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!state->transcription.isRunning(), 5000);
        // Awaits the run that was held earlier, after the running flag has cleared.
        awaitTask(std::move(run));

        QCOMPARE(messages, QStringList{"Whisper transcription cancelled."});
        QTRY_VERIFY(!dialog);
        QVERIFY(processGone(pid));
        QCOMPARE(state->document.cues().size(), 1);
        QCOMPARE(state->document.cues()[0].translated, QString("Earlier cue"));
        QVERIFY(_cloud->requests.isEmpty());
        QCOMPARE(_fakes->calls().size(), 2);  // no "main" after a cancel
        QVERIFY(QDir(_work.filePath("tmp")).entryList({"tessaly_whisper_*"}, QDir::Files).isEmpty());
        // After a cancel the status is cleared, not left on a failure text.
        QCOMPARE(state->transcription.status(), QString());
        // The cancel request is reset once the run ends, so the next run does not start already
        // cancelled.
        QVERIFY(!state->transcription.isCancelRequested());
    }
};

QTEST_MAIN(TestWhisperDialogs)
#include "tst_whisper_dialogs.moc"
