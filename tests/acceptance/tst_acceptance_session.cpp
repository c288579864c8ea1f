// A user's whole session with the real application window, offscreen: the
// host's MainWindow starts the App library through tessalyAppMain exactly as
// velmar_ai_app does (same TessalyApplication, same ApplicationSetup set-up). Only
// the file dialog (a scripted FilePicker) and the AI provider (a server on
// 127.0.0.1 behind the "ai_host_<id>" preferences) are replaced; ffmpeg,
// the player, the preference file, the keyring and a whisper-cli program on
// PATH are real.
//
// The functions run in order and build on each other like one sitting:
// start, open a video, transcribe, translate, edit, insert, style, export
// text, merge a video, restart. Then the failure journeys. A step whose
// feature is not part of the build is skipped with the reason.
//
// TESSALY_SCREENSHOT_DIR=<dir> saves the screens of the walk-through there.

#include "ApplicationSetup.h"
#include "MainWindow.h"

#include "ai/BatchTranslateDialog.h"
#include "support/LocalHttpServer.h"
#include "ai/core/AiProviders.h"
#include "document/EditorArea.h"
#include "export/ExportDialog.h"
#include "document/SubtitleDialogs.h"
#include "document/SubtitleListView.h"
#include "document/core/MyanmarText.h"
#include "document/core/SubtitleFormat.h"
#include "export/MergeQualityDialog.h"
#include "main/TessalyApplication.h"
#include "platform/PluginRegistrant.h"
#include "platform/core/Services.h"
#include "platform/core/SettingsPreferences.h"
#include "preview/SubtitleOverlayWidget.h"
#include "preview/VideoArea.h"
#include "preview/VideoSurface.h"
#include "shell/HomeScreen.h"
#include "shell/SettingsDrawer.h"
#include "shell/RootView.h"
#include "shell/SplashScreen.h"
#include "shell/core/SettingsStore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <QCoro/QCoroTask>

#include <sys/stat.h>

#include <memory>

namespace {

// Set by the second CTest entry, which runs without any Secret Service.
bool noKeyring() { return qEnvironmentVariableIsSet("TESSALY_ACCEPT_NO_KEYRING"); }

// Stands in for the file dialog. Each pick hands out the path queued in nextFile or nextFolder
// once and clears it, so a pick with nothing queued answers like a cancelled dialog. Every file
// request is recorded for later checks of its kind.
class ScriptedPicker : public FilePicker {
public:
    std::optional<QString> nextFile;
    std::optional<QString> nextFolder;
    QList<FilePickRequest> requests;

    QCoro::Task<std::optional<PickedFile>> pickFile(FilePickRequest request) override
    {
        requests << request;
        // Clearing the queue is what tests wait on with !_picker->nextFile to know the application
        // asked for a file.
        std::optional<QString> file = std::exchange(nextFile, std::nullopt);
        if (!file)
            co_return std::nullopt;
        PickedFile picked{*file, QFileInfo(*file).fileName(), {}};
        // Bytes are read only when the request asks for them, as for the logo; a file that cannot
        // be opened leaves them empty.
        if (request.withBytes) {
            QFile f(*file);
            if (f.open(QIODevice::ReadOnly))
                picked.bytes = f.readAll();
        }
        co_return picked;
    }
    QCoro::Task<std::optional<QString>> pickFolder(QString) override
    {
        co_return std::exchange(nextFolder, std::nullopt);
    }
};

// The answer of a provider in the OpenAI chat format: every "[L:n] text" of
// the batch (n counts cues from 0) comes back as "[L:n] " + a Burmese line.
QString burmeseFor(int line) { return QString::fromUtf8(u8"မင်္ဂလာပါ ") + QString::number(line); }

// Joins the content of every message into one prompt and answers only the "[L:n]" tags after the
// last "CURRENT BATCH TO TRANSLATE" marker, or anywhere when there is no marker. Example: "[L:3]
// Hello" after the marker yields "[L:3] " followed by burmeseFor(3).
CannedReply burmeseReply(const RecordedRequest& req)
{
    const QJsonArray messages = QJsonDocument::fromJson(req.body).object().value("messages").toArray();
    QString prompt;
    for (const QJsonValue& m : messages)
        prompt += m.toObject().value("content").toString() + '\n';
    QStringList out;
    static const QRegularExpression tag("^\\[L:(\\d+)\\] ");
    const qsizetype from = prompt.lastIndexOf("CURRENT BATCH TO TRANSLATE");
    for (const QString& line : prompt.mid(from < 0 ? 0 : from).split('\n')) {
        const auto m = tag.match(line);
        if (m.hasMatch())
            out << "[L:" + m.captured(1) + "] " + burmeseFor(m.captured(1).toInt());
    }
    const QJsonObject choice{{"message", QJsonObject{{"role", "assistant"}, {"content", out.join('\n')}}}};
    // Always status 200 with a single choice; the JSON is compact.
    return {200, QJsonDocument(QJsonObject{{"choices", QJsonArray{choice}}}).toJson(QJsonDocument::Compact)};
}

// Returns empty bytes for a file that cannot be opened, so a contains() check on a missing file
// simply finds nothing.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes, bool executable = false)
{
    QFile f(path);
    // QVERIFY in this void helper returns only from the helper; the calling test is marked failed
    // but runs on.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    f.close();
    if (executable)
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
}

// Scans all widgets and returns the last visible one of type T, or null. The QTRY loops call it
// repeatedly to wait for a dialog to appear or go away.
template <typename T>
T* visible()
{
    T* found = nullptr;
    for (QWidget* w : QApplication::allWidgets())
        if (auto* t = qobject_cast<T*>(w); t && t->isVisible())
            found = t;
    return found;
}

// Returns the first visible descendant button with exactly this text; hidden buttons with the same
// label are ignored.
QAbstractButton* buttonNamed(QWidget* parent, const QString& text)
{
    for (QAbstractButton* b : parent->findChildren<QAbstractButton*>())
        if (b->text() == text && b->isVisible())
            return b;
    return nullptr;
}

// Scrolls the row into view so its visual rect is valid, then asks the delegate for the same
// geometry it paints with. It clicks the title for Button::None, or the centre of the edit or
// insert-after button.
void clickRow(EditorArea* area, int row, SubtitleRowDelegate::Button button)
{
    SubtitleListView* view = area->listView();
    view->scrollTo(view->model()->index(row, 0));
    const QRect rect = view->visualRect(view->model()->index(row, 0));
    auto* delegate = static_cast<SubtitleRowDelegate*>(view->itemDelegate());
    const auto g = delegate->geometry(rect, row, 20);
    QPoint at = g.title.center();
    if (button == SubtitleRowDelegate::Button::Edit)
        at = g.editButton.center();
    else if (button == SubtitleRowDelegate::Button::InsertAfter)
        at = g.insertAfterButton.center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
}

// Merged channels put error output into the returned text too. The wait is at most 60 s, and a
// process that crashed reports exit code -1.
QString run(const QString& program, const QStringList& args, int* exitCode = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    p.waitForFinished(60000);
    if (exitCode)
        *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAll());
}

// A frame of an MP4 at a time (ffmpeg decodes it).
QImage frameAt(const QString& mp4, double seconds, const QString& scratch)
{
    // Removing the old PNG first means a failed ffmpeg run gives a null image instead of the
    // previous frame.
    const QString png = scratch + QStringLiteral("/frame.png");
    QFile::remove(png);
    run("ffmpeg", {"-v", "error", "-y", "-ss", QString::number(seconds), "-i", mp4, "-frames:v", "1", png});
    // Converting both frames to one format lets changedPixels compare them channel by channel.
    return QImage(png).convertToFormat(QImage::Format_RGB32);
}

// Pixels of the region that differ clearly between two frames.
int changedPixels(const QImage& a, const QImage& b, const QRect& region)
{
    int n = 0;
    // The loops also stop at either image's size, so frames of different sizes are compared only
    // where they overlap.
    for (int y = region.top(); y <= region.bottom() && y < a.height() && y < b.height(); ++y)
        for (int x = region.left(); x <= region.right() && x < a.width() && x < b.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            // A pixel counts as changed when its summed channel difference exceeds 90. Blue
            // (0,0,255) against white (255,255,255) differs by 510 and counts; a shift of 20 in
            // each channel sums to 60 and does not.
            if (qAbs(qRed(p) - qRed(q)) + qAbs(qGreen(p) - qGreen(q)) + qAbs(qBlue(p) - qBlue(q)) > 90)
                ++n;
        }
    return n;
}
} // namespace

// The answer of a user who closes without saving.
class DiscardUnsaved : public UnsavedChangesQuestion {
public:
    // Always answers Discard, so closing the window in stopApp never waits on a question.
    UnsavedChoice ask(const QString&) override { return UnsavedChoice::Discard; }
};

// One object carries the session through all slots, which run in declaration order. _home is a
// QPointer, so it turns null when the window and its home screen are deleted, and stopApp waits on
// that.
class TstAcceptanceSession : public QObject {
    Q_OBJECT

    QTemporaryDir _work;
    // Made in initTestCase: the generated video, the fake video, the binary subtitle file, the
    // folder holding whisper-cli, the output folder and the temporary folder.
    QString _video, _notVideo, _notUtf8, _whisperDir, _outDir, _tmpDir;
    std::shared_ptr<ScriptedPicker> _picker;
    LocalHttpServer* _server = nullptr;
    std::unique_ptr<MainWindow> _window;
    QPointer<HomeScreen> _home;
    // Every user message since the latest startApp; lastMessage() and the before/after counts in
    // the steps read this list.
    QStringList _messages;

    // Both dereference _home, so they need the home screen up; each step checks _home before using
    // them.
    AppContext& state() { return _home->state(); }
    EditorArea* editor() { return qobject_cast<EditorArea*>(_home->editorArea()); }

    // Does nothing unless TESSALY_SCREENSHOT_DIR is set and a window exists.
    void shot(const char* name)
    {
        const QByteArray dir = qgetenv("TESSALY_SCREENSHOT_DIR");
        if (!dir.isEmpty() && _window)
            _window->grab().save(QString::fromUtf8(dir) + "/" + name + ".png");
    }

    // Starts the application as velmar_ai_app does and waits for the home screen.
    void startApp(bool captureSplash = false);
    void stopApp();
    QString lastMessage() const { return _messages.isEmpty() ? QString() : _messages.last(); }
    void openSubtitleFile(const QString& path);
    void needCues();
    QString exportAs(const QString& format);
    bool mergeAvailable();
    QString mergeLow();

private slots:
    void initTestCase();
    void cleanupTestCase();

    // ---- the typical run
    void startShowsSplashThenHome();
    void openVideo();
    void transcribeWithLocalWhisper();
    void translateEverythingWithStart();
    void editOneCueAndInsertAnother();
    void styleWatermarkAndLogo();
    void exportSrtVttTxt();
    void mergeVideoLow();
    void restartFindsSettingsAndHistory();

    // ---- failure journeys
    void videoThatIsNotAVideo();
    void subtitleFileThatIsNotUtf8();
    void providerAnswers429ThenHtml();
    void ffmpegMissingDuringExport();
    void credentialStoreAbsent();
};

// Builds the fixtures and writes preferences and the key before any window exists, so the first
// startApp reads them as if left by an earlier session.
void TstAcceptanceSession::initTestCase()
{
    QVERIFY(_work.isValid());
    const QString home = QDir::homePath();
    // Refuses to run outside the test home, so preferences and keys are not written into a real
    // user's home folder.
    QVERIFY2(home.contains("tessaly-home"), "run through scripts/with-test-home.sh or with-keyring.sh");

    // A tiny video: 3 s of a flat blue picture (so burned-in subtitles are easy
    // to see in the frame) with a 440 Hz tone.
    _video = _work.filePath("trip.mp4");
    int rc = 0;
    // Generates the 3-s clip with lavfi sources; -shortest stops at the shorter input. The log is
    // kept to explain a failure.
    const QString log = run("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "color=c=blue:s=320x180:r=25:d=3",
                                       "-f", "lavfi", "-i", "sine=frequency=440:duration=3", "-shortest",
                                       "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", _video}, &rc);
    QVERIFY2(rc == 0 && QFileInfo(_video).size() > 0, qPrintable(log));

    _notVideo = _work.filePath("holiday.mp4");
    writeFile(_notVideo, "this is a shopping list, not a video\n");
    // Text in any encoding opens; a file that is no text at all does not.
    _notUtf8 = _work.filePath("scan.srt");
    // The explicit length of 42 keeps the embedded NUL bytes, which would otherwise end the
    // literal early.
    writeFile(_notUtf8, QByteArray("1\n00:00:00,500 --> 00:00:01,500\n\0\x01\x02\x89PNG\0\xff\n", 42));

    // whisper.cpp's recogniser: writes <-of>.srt from the WAV it is given.
    _whisperDir = _work.filePath("bin");
    QDir().mkpath(_whisperDir);
    // The script answers the help probe with -h. It needs a non-empty WAV given with -f, prints
    // one progress line, and writes two fixed cues to the -of path plus ".srt".
    writeFile(_whisperDir + "/whisper-cli",
              "#!/bin/sh\n"
              "out=''; wav=''\n"
              "while [ $# -gt 0 ]; do\n"
              "  case \"$1\" in\n"
              "    -h|--help) echo 'usage: whisper-cli [options] file0.wav'; echo '  -pp, --print-progress'; exit 0;;\n"
              "    -of) out=\"$2\"; shift;;\n"
              "    -f) wav=\"$2\"; shift;;\n"
              "  esac\n"
              "  shift\n"
              "done\n"
              "[ -s \"$wav\" ] || { echo 'no audio' >&2; exit 2; }\n"
              "echo 'whisper_print_progress_callback: progress =  50%'\n"
              "printf '1\\n00:00:00,000 --> 00:00:01,400\\nHello there\\n\\n2\\n00:00:01,500 --> 00:00:02,900\\nGood morning\\n' > \"$out.srt\"\n",
              true);
    // Prepended to PATH, so this whisper-cli is found before any installed one.
    qputenv("PATH", (_whisperDir + ":" + qEnvironmentVariable("PATH")).toLocal8Bit());

    // The name contains a space, and the export messages show it as "~/Subtitles out".
    _outDir = QDir::homePath() + "/Subtitles out";
    QDir().mkpath(_outDir);
    _tmpDir = QDir::tempPath();

    _server = new LocalHttpServer(this);
    _server->setHandler(burmeseReply);

    // What the user set up in an earlier session: the provider and its key,
    // the output folder. Hosts point at the local server.
    registerCoreServices();
    PluginRegistrant::registerAll();
    Preferences& prefs = Services::preferences();
    // Every provider's host preference points at the local server, so requests go there whichever
    // provider is chosen.
    for (const AiProviderInfo& p : aiProviderTable())
        prefs.setString(aiHostPreferenceKey(p), _server->base());
    prefs.setString("selected_ai", "Groq");
    prefs.setString("custom_save_path", _outDir);
    // Synced to disk before any window starts, so the application reads these values at start-up.
    QVERIFY(prefs.sync().ok);
    // The run without a keyring stores no key; credentialStoreAbsent checks that start-up then has
    // an empty key.
    if (!noKeyring()) {
        const CredentialResult stored = QCoro::waitFor(Services::credentials().write("api_key", "gsk-test-key"));
        QVERIFY2(stored.ok, qPrintable(stored.error));
    }

    // One picker serves the whole run; startApp installs it again each time because a new window's
    // set-up registers the real services.
    _picker = std::make_shared<ScriptedPicker>();
}

void TstAcceptanceSession::cleanupTestCase()
{
    // Closes whatever window the last step left open.
    stopApp();
}

void TstAcceptanceSession::startApp(bool captureSplash)
{
    // Cleared so the checks of a new session see only that session's messages.
    _messages.clear();
    _window = std::make_unique<MainWindow>();
    // tessalyAppMain registered the real services; the dialog is the one
    // thing a test cannot click through.
    Services::setFilePicker(_picker);
    _window->resize(1280, 820);
    _window->show();
    QVERIFY(QTest::qWaitForWindowExposed(_window.get()));

    RootView* app = nullptr;
    // The assignment inside the condition keeps the RootView that was found; the extra parentheses
    // mark it as intended.
    QTRY_VERIFY_WITH_TIMEOUT((app = _window->findChild<RootView*>()), 30000);
    if (captureSplash) {
        // The splash is up for three seconds before the home screen replaces it.
        QTRY_VERIFY_WITH_TIMEOUT(app->splash() || app->home(), 10000);
        // If the home screen had already replaced the splash by the time it was seen, no splash
        // shot is taken.
        if (app->splash() && !app->home()) {
            QCOMPARE(app->currentPage(), static_cast<QWidget*>(app->splash()));
            shot("01_splash");
        }
    }
    QTRY_VERIFY_WITH_TIMEOUT(app->home(), 60000);
    _home = qobject_cast<HomeScreen*>(app->home());
    QVERIFY(_home);
    // Connected anew for each home screen, since the previous one and its message source went with
    // the old window.
    connect(&(_home->state()).messages, &UserMessages::message, this, [this](const QString& m) { _messages << m; });
    // Closing with unsaved work asks; this user lets it go (the history keeps it).
    _home->setUnsavedChangesQuestion(std::make_unique<DiscardUnsaved>());
    // Steps start only after the home screen reports that its start-up has finished.
    QTRY_VERIFY_WITH_TIMEOUT(_home->startupFinished(), 60000);
}

void TstAcceptanceSession::stopApp()
{
    if (!_window)
        return;
    // Closing first lets the window run its close handling, such as saving its frame, before it is
    // deleted.
    _window->close();
    _window.reset();
    // Flushes deferred deletes so widgets scheduled for deleteLater are really gone; the QPointer
    // then turning null proves the home screen was destroyed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTRY_VERIFY(!_home);
}

void TstAcceptanceSession::openSubtitleFile(const QString& path)
{
    // Clicking the editor header opens the subtitle picker. The wait only shows that the path was
    // taken, not that the file was parsed, so callers wait for the result themselves.
    _picker->nextFile = path;
    QTest::mouseClick(editor()->header(), Qt::LeftButton);
    QTRY_VERIFY(_picker->requests.size() > 0 && !_picker->nextFile);
}

void TstAcceptanceSession::needCues()
{
    // Lets a step run on its own: when earlier steps left no cues, it opens an SRT with the same
    // two cues the fake recogniser writes.
    if (!state().document.cues().isEmpty())
        return;
    // Without a recogniser the user opens an SRT file instead.
    const QString srt = _work.filePath("trip.srt");
    writeFile(srt, "1\n00:00:00,000 --> 00:00:01,400\nHello there\n\n2\n00:00:01,500 --> 00:00:02,900\nGood morning\n");
    openSubtitleFile(srt);
    QTRY_COMPARE(state().document.cues().size(), 2);
}

// ------------------------------------------------------------ typical run

void TstAcceptanceSession::startShowsSplashThenHome()
{
    if (noKeyring())
        QSKIP("this run has no credential store; it checks credentialStoreAbsent only");
    // Only this first start tries to capture the splash.
    startApp(true);
    // A failed QVERIFY in startApp returns only from startApp, so the failure is checked here
    // before _home is used.
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(_window->windowTitle(), QStringLiteral("Tessaly"));
    QVERIFY(_home->isVisible());
    QVERIFY(_home->videoArea() && _home->editorArea());
    // The provider stored by name in initTestCase comes back as this lower-case id.
    QCOMPARE(state().ai.provider(), QStringLiteral("groq"));
    QCOMPARE(state().outputFolder.path(), _outDir);
    // The key arrives later from the credential store, hence the wait.
    QTRY_COMPARE_WITH_TIMEOUT(state().ai.apiKey(), QStringLiteral("gsk-test-key"), 10000);
    QCOMPARE(state().document.cues().size(), 0);
    QVERIFY(buttonNamed(_home, "Select Video"));
    shot("02_home");
}

void TstAcceptanceSession::openVideo()
{
    if (noKeyring())
        QSKIP("this run has no credential store");
    QVERIFY2(_home, "the home screen did not come up");
    QAbstractButton* select = buttonNamed(_home, "Select Video");
    QVERIFY(select);
    _picker->nextFile = _video;
    QTest::mouseClick(select, Qt::LeftButton);
    // Initialisation and the end of loading are awaited separately.
    QTRY_VERIFY_WITH_TIMEOUT(state().player.player() && state().player.player()->isInitialized(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!state().player.isLoading(), 10000);
    QCOMPARE(_picker->requests.last().kind, FilePickRequest::Kind::Video);
    QCOMPARE(state().player.videoPath(), std::optional<QString>(_video));
    // Size and duration match the clip made in initTestCase; the duration may be up to 0.2 s off.
    QCOMPARE(state().player.player()->pixelSize(), QSize(320, 180));
    QVERIFY(qAbs(state().player.player()->durationUs() - 3'000'000) < 200'000);
    // Pause so the following steps see a still picture.
    state().player.player()->pause();
    QTRY_VERIFY_WITH_TIMEOUT(!state().player.player()->isPlaying(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!state().player.player()->currentFrame().isNull(), 5000);
    shot("03_video_opened");
}

void TstAcceptanceSession::transcribeWithLocalWhisper()
{
    if (noKeyring())
        QSKIP("this run has no credential store");
    QVERIFY2(_home, "the home screen did not come up");
    // Skips with a reason when the build has no handler for this action.
    if (!_home->hasActionHandler(ActionId::Whisper))
        QSKIP("The \"Whisper\" action is not wired into the home screen in this build.");
    // The model a download would leave, then "Whisper".
    const QString folder = Services::folders().applicationSupport() + "/whisper_models";
    QDir().mkpath(folder);
    // A 2 MB placeholder at the model's path; the fake whisper-cli never reads it, it only has to
    // be in place.
    writeFile(folder + "/ggml-tiny.bin", QByteArray(2 * 1024 * 1024, 'w'));
    _home->triggerAction(ActionId::Whisper);
    // The success message is the sign the run ended; the state checks follow it.
    QTRY_COMPARE_WITH_TIMEOUT(lastMessage(), QStringLiteral("Whisper SRT created."), 60000);
    QVERIFY(!state().transcription.isRunning());
    QCOMPARE(state().document.cues().size(), 2);
    // The recogniser's text is stored in translated, as written by the script.
    QCOMPARE(state().document.cues()[0].translated, QStringLiteral("Hello there"));
    QCOMPARE(timestampFromDurations(state().document.cues()[1].start, state().document.cues()[1].end), QStringLiteral("00:00:01,500 --> 00:00:02,900"));
    QTRY_VERIFY(!state().history.entries().isEmpty());  // written off the UI thread
    shot("04_transcribed");
}

void TstAcceptanceSession::translateEverythingWithStart()
{
    if (noKeyring())
        QSKIP("this run has no credential store");
    QVERIFY2(_home, "the home screen did not come up");
    needCues();
    const int cues = int(state().document.cues().size());
    // "START" runs from the active cue: make it the first by clicking its row.
    clickRow(editor(), 0, SubtitleRowDelegate::Button::None);
    QTRY_COMPARE(state().document.currentIndex(), 0);
    // Cleared so the header check below reads the first request of this batch.
    _server->requests.clear();
    QTest::mouseClick(_home->actionButton(ActionId::BatchTranslate), Qt::LeftButton);
    BatchTranslateDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = visible<BatchTranslateDialog>()));
    dialog->onlyUntranslatedSwitch()->setChecked(false);   // everything, the English lines included
    shot("05_batch_dialog");
    dialog->startButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!state().batch.isRunning() && lastMessage().startsWith("Batch translated"), 30000);
    // The count equals all cues, since the only-untranslated switch was turned off.
    QCOMPARE(lastMessage(), QStringLiteral("Batch translated %1 lines.").arg(cues));
    QVERIFY(!_server->requests.isEmpty());
    // The key went to the provider only as its auth header.
    QCOMPARE(_server->requests[0].header("Authorization"), QByteArray("Bearer gsk-test-key"));
    for (int i = 0; i < cues; ++i) {
        // The expected line goes through normalizeMyanmarUnicodeText before comparing it with the
        // stored translation.
        QCOMPARE(state().document.cues()[i].translated, normalizeMyanmarUnicodeText(burmeseFor(i)));
        // Translating everything keeps each cue's source text.
        QVERIFY(!state().document.cues()[i].sourceText.isEmpty());
    }
    shot("06_translated");
}

void TstAcceptanceSession::editOneCueAndInsertAnother()
{
    if (noKeyring())
        QSKIP("this run has no credential store");
    QVERIFY2(_home, "the home screen did not come up");
    needCues();
    EditorArea* area = editor();
    clickRow(area, 0, SubtitleRowDelegate::Button::Edit);
    EditSubtitleDialog* edit = nullptr;
    QTRY_VERIFY((edit = visible<EditSubtitleDialog>()));
    // The timing line and the text, as the user fills them in.
    const QList<QLineEdit*> editLines = edit->findChildren<QLineEdit*>();
    const QList<QPlainTextEdit*> editTexts = edit->findChildren<QPlainTextEdit*>();
    // Exactly one line edit and one text edit, so index 0 addresses the timing line and the text.
    QCOMPARE(editLines.size(), 1);
    QCOMPARE(editTexts.size(), 1);
    QCOMPARE(editLines[0]->text(), timestampFromDurations(state().document.cues()[0].start, state().document.cues()[0].end));
    // Moves the first cue's start from 0.0 s to 0.2 s and keeps its end.
    editLines[0]->setText("00:00:00,200 --> 00:00:01,400");
    editTexts[0]->setPlainText(QString::fromUtf8(u8"ဟယ်လို"));
    shot("07_edit_dialog");
    QVERIFY(buttonNamed(edit, "SAVE"));
    QTest::mouseClick(buttonNamed(edit, "SAVE"), Qt::LeftButton);
    QTRY_VERIFY(!visible<EditSubtitleDialog>());
    QCOMPARE(state().document.cues()[0].translated, QString::fromUtf8(u8"ဟယ်လို"));
    QCOMPARE(timestampFromDurations(state().document.cues()[0].start, state().document.cues()[0].end), QStringLiteral("00:00:00,200 --> 00:00:01,400"));

    const int before = int(state().document.cues().size());
    clickRow(area, before - 1, SubtitleRowDelegate::Button::InsertAfter);
    InsertSubtitleDialog* insert = nullptr;
    QTRY_VERIFY((insert = visible<InsertSubtitleDialog>()));
    const QList<QLineEdit*> times = insert->findChildren<QLineEdit*>();   // start, end
    const QList<QPlainTextEdit*> insertTexts = insert->findChildren<QPlainTextEdit*>();
    QCOMPARE(times.size(), 2);
    QCOMPARE(insertTexts.size(), 1);
    // The new cue runs from the end of the second cue to the clip's 3-s end.
    times[0]->setText("00:00:02,900");
    times[1]->setText("00:00:03,000");
    insertTexts[0]->setPlainText("The end");
    QVERIFY(buttonNamed(insert, "INSERT"));
    QTest::mouseClick(buttonNamed(insert, "INSERT"), Qt::LeftButton);
    QTRY_VERIFY(!visible<InsertSubtitleDialog>());
    QCOMPARE(state().document.cues().size(), before + 1);
    QCOMPARE(state().document.cues().last().translated, QStringLiteral("The end"));
    shot("08_edited");
}

void TstAcceptanceSession::styleWatermarkAndLogo()
{
    if (noKeyring())
        QSKIP("this run has no credential store");
    QVERIFY2(_home, "the home screen did not come up");
    if (!_home->drawer())
        QSKIP("The settings drawer is not attached to the home screen in this build: stroke, watermark, "
              "logo and move-all are set from it.");

    // The drawer's switches, found by their titles as a user reads them.
    _home->openDrawer();
    auto* drawer = _home->drawer();
    // A switch tile is found by object name, which equals the title shown to the user.
    const auto tile = [drawer](const char* title) { return drawer->findChild<SwitchTile*>(QString::fromUtf8(title)); };
    QVERIFY(tile("Move All Subtitles") && tile("Stroke") && tile("Watermark Text") && tile("Logo Image"));

    // Move-all off, then drag the active cue's box: only that cue moves.
    if (tile("Move All Subtitles")->isChecked())
        tile("Move All Subtitles")->click();
    QVERIFY(!state().style.style().moveAll);
    QVERIFY(state().player.player());
    state().player.player()->pause();
    // Seeks to 0.8 s, which lies inside the first cue (0.2–1.4 s), so that cue becomes current and
    // its box is shown.
    state().player.player()->seekTo(800000);
    QTRY_COMPARE_WITH_TIMEOUT(state().document.currentIndex(), 0, 10000);
    auto* area = qobject_cast<VideoArea*>(_home->videoArea());
    QVERIFY(area && area->surface());
    SubtitleOverlayWidget* overlay = area->surface()->area()->subtitleOverlay();
    QTRY_VERIFY_WITH_TIMEOUT(overlay->isVisible() && !overlay->boxRect().isEmpty(), 10000);
    const QPointF globalBefore = state().style.style().position;
    const QPoint from = overlay->boxRect().center().toPoint();
    const QPoint to = from + QPoint(0, -40);
    // Screen positions as a real pointer gives them: the box follows it, the screen does not move.
    const QPointF fromGlobal = overlay->mapToGlobal(QPointF(from));
    QTest::mousePress(overlay, Qt::LeftButton, {}, from);
    // Eight moves carry the pointer from the box centre to 40 px higher, with the left button
    // held.
    for (int i = 1; i <= 8; ++i) {
        QMouseEvent move(QEvent::MouseMove, QPointF(from + (to - from) * i / 8),
                         fromGlobal + QPointF((to - from) * i / 8), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(overlay, &move);
    }
    QTest::mouseRelease(overlay, Qt::LeftButton, {}, to);
    QTRY_VERIFY_WITH_TIMEOUT(state().document.cues().value(0).customPosition.has_value(), 5000);
    // The dragged cue now sits higher (smaller y). The shared style position is unchanged, and the
    // second cue has no position of its own.
    QVERIFY(state().document.cues()[0].customPosition->y() < globalBefore.y());
    QCOMPARE(state().style.style().position, globalBefore);
    QVERIFY(!state().document.cues().value(1).customPosition.has_value());

    // Stroke and the watermark on; a logo chosen from a picture file.
    if (!tile("Stroke")->isChecked())
        tile("Stroke")->click();
    if (!tile("Watermark Text")->isChecked())
        tile("Watermark Text")->click();
    QVERIFY(state().style.style().strokeEnabled && state().overlays.watermark().enabled);
    const QString logoFile = _work.filePath("badge.png");
    QImage badge(64, 32, QImage::Format_ARGB32);
    badge.fill(QColor(220, 20, 20));
    QVERIFY(badge.save(logoFile));
    _picker->nextFile = logoFile;
    auto* chooseLogo = drawer->findChild<QPushButton*>(QStringLiteral("chooseLogo"));
    QVERIFY(chooseLogo);
    chooseLogo->click();
    QTRY_VERIFY_WITH_TIMEOUT(state().overlays.logo().path.has_value() && state().overlays.logoImage().bytes.has_value(), 10000);
    // Choosing a logo may already enable it; the tile is clicked only when neither shows it on, so
    // it is not switched back off.
    if (!state().overlays.logo().enabled && !tile("Logo Image")->isChecked())
        tile("Logo Image")->click();
    QTRY_VERIFY_WITH_TIMEOUT(state().overlays.logo().enabled, 5000);
    QCOMPARE(state().overlays.logoImage().pixelWidth.value_or(0), 64);
    QVERIFY(QFileInfo::exists(*state().overlays.logo().path));
    _home->closeDrawer();
    shot("07_styled");
}

QString TstAcceptanceSession::exportAs(const QString& format)
{
    QTest::mouseClick(_home->exportButton(), Qt::LeftButton);
    ExportDialog* dialog = nullptr;
    // QTRY_VERIFY returns from its enclosing function on failure. The immediately called lambda
    // confines that return, so this helper can still return a value, and the null check below
    // handles the failure.
    [&] { QTRY_VERIFY((dialog = visible<ExportDialog>())); }();
    if (!dialog)
        return {};
    dialog->formatBox()->setCurrentText(format);
    // Counted before saving, so the wait sees this save's message.
    const int before = int(_messages.size());
    QTest::mouseClick(buttonNamed(dialog, "SAVE"), Qt::LeftButton);
    [&] { QTRY_VERIFY_WITH_TIMEOUT(_messages.size() > before, 10000); }();
    return lastMessage();
}

void TstAcceptanceSession::exportSrtVttTxt()
{
    if (noKeyring())
        QSKIP("this run has no credential store");
    QVERIFY2(_home, "the home screen did not come up");
    needCues();
    const SubtitleList cues = state().document.cues();
    const QString base = QFileInfo(state().document.shownName()).completeBaseName();
    QVERIFY(!base.isEmpty());
    struct Expect { QString format, ext; };
    for (const Expect& e : {Expect{"SRT", "srt"}, Expect{"VTT", "vtt"}, Expect{"TXT", "txt"}}) {
        const QString message = exportAs(e.format);
        // Each export is named from the shown document name plus "_PRO." and the extension, and
        // reported with the folder as "~/Subtitles out".
        QCOMPARE(message, QStringLiteral("Saved %1_PRO.%2 to ~/Subtitles out").arg(base, e.ext));
        // Exactly one matching file per extension is expected in the output folder.
        const QStringList written = QDir(_outDir).entryList({"*_PRO." + e.ext}, QDir::Files);
        QCOMPARE(written.size(), 1);
        const QString text = QString::fromUtf8(readAll(_outDir + "/" + written[0]));
        QStringList lines;
        // Rebuilds the expected text: VTT adds its header and uses dots in times, SRT and VTT
        // number cues and separate them with blank lines, and TXT holds only the text lines.
        if (e.format == "VTT")
            lines << "WEBVTT" << "";
        for (int i = 0; i < cues.size(); ++i) {
            QString ts = timestampFromDurations(cues[i].start, cues[i].end);
            if (e.format == "VTT")
                ts.replace(',', '.');
            if (e.format != "TXT")
                lines << QString::number(i + 1) << ts;
            lines << cues[i].translated;
            if (e.format != "TXT" && i + 1 < cues.size())
                lines << "";
        }
        // Both sides are trimmed, so a trailing newline does not decide the comparison.
        QCOMPARE(text.trimmed(), lines.join('\n').trimmed());
    }
    QTest::mouseClick(_home->exportButton(), Qt::LeftButton);
    QTRY_VERIFY(visible<ExportDialog>());
    shot("09_export_dialog");
    visible<ExportDialog>()->reject();
    QTRY_VERIFY(!visible<ExportDialog>());
}

bool TstAcceptanceSession::mergeAvailable()
{
    QTest::mouseClick(_home->exportButton(), Qt::LeftButton);
    ExportDialog* dialog = nullptr;
    [&] { QTRY_VERIFY((dialog = visible<ExportDialog>())); }();
    if (!dialog)
        return false;
    // findText gives -1 when the format is not in the list.
    const bool offered = dialog->formatBox()->findText("MERGE VIDEO") >= 0;
    dialog->reject();
    [&] { QTRY_VERIFY(!visible<ExportDialog>()); }();
    return offered;
}

// Chooses "MERGE VIDEO", then "Low"; returns the message the run ended with.
QString TstAcceptanceSession::mergeLow()
{
    QTest::mouseClick(_home->exportButton(), Qt::LeftButton);
    ExportDialog* dialog = nullptr;
    [&] { QTRY_VERIFY((dialog = visible<ExportDialog>())); }();
    if (!dialog)
        return {};
    dialog->formatBox()->setCurrentText("MERGE VIDEO");
    QTest::mouseClick(buttonNamed(dialog, "SAVE"), Qt::LeftButton);
    MergeQualityDialog* quality = nullptr;
    // Looks through all widgets for a visible one of this class by name; returns null until such a
    // dialog is shown.
    const auto openQualityDialog = [] {
        for (QWidget* w : QApplication::allWidgets())
            if (w->inherits("MergeQualityDialog") && w->isVisible())
                return static_cast<MergeQualityDialog*>(w);
        return static_cast<MergeQualityDialog*>(nullptr);
    };
    [&] { QTRY_VERIFY_WITH_TIMEOUT((quality = openQualityDialog()), 10000); }();
    if (!quality)
        return {};
    // Clicking the row whose preset is low selects that quality.
    for (MergeQualityRow* row : quality->rows())
        if (row->preset().quality == MergeExportQuality::low)
            QTest::mouseClick(row, Qt::LeftButton);
    [&] { QCOMPARE(quality->selected(), MergeExportQuality::low); }();
    shot("10_merge_quality");
    const int before = int(_messages.size());
    QTest::mouseClick(quality->startButton(), Qt::LeftButton);
    // Either the job starts or a message already arrived, as when the merge fails at once.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(state().exportJob.isRunning() || _messages.size() > before, 10000); }();
    shot("11_merging");
    // Up to 120 s for the merge to finish and report.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(!state().exportJob.isRunning() && _messages.size() > before, 120000); }();
    return lastMessage();
}

void TstAcceptanceSession::mergeVideoLow()
{
    if (noKeyring())
        QSKIP("this run has no credential store");
    QVERIFY2(_home, "the home screen did not come up");
    needCues();
    if (!mergeAvailable())
        QSKIP("\"MERGE VIDEO\" is not offered in the export dialog in this build.");
    // Entries already in the temporary folder are ignored below; only what the merge adds is
    // checked.
    const QStringList tmpBefore = QDir(_tmpDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    const QString message = mergeLow();
    // "Saved Tessaly<time>.mp4 to ~/Subtitles out"
    QVERIFY2(message.startsWith("Saved ") && message.endsWith(" to ~/Subtitles out"), qPrintable(message));
    // The second space-separated word of the message is the file name.
    const QString mp4 = _outDir + "/" + message.section(' ', 1, 1);
    QVERIFY(QFileInfo(mp4).isFile());
    QCOMPARE(QFileInfo(mp4).absolutePath(), QFileInfo(_outDir).absoluteFilePath());
    QCOMPARE(state().exportJob.quality().quality, MergeExportQuality::low);

    // The output: about 3 s long, video and audio.
    const QJsonObject probe = QJsonDocument::fromJson(
        run("ffprobe", {"-v", "error", "-print_format", "json", "-show_format", "-show_streams", mp4}).toUtf8()).object();
    // The reported duration must be within 0.3 s of the 3-s clip.
    QVERIFY(qAbs(probe["format"].toObject()["duration"].toString().toDouble() - 3.0) < 0.3);
    QStringList kinds;
    for (const QJsonValue& s : probe["streams"].toArray())
        kinds << s.toObject()["codec_type"].toString() + ":" + s.toObject()["codec_name"].toString();
    QVERIFY2(kinds.contains("video:h264") && kinds.contains("audio:aac"), qPrintable(kinds.join(',')));

    // The subtitle area of the picture shows the cue burned in.
    const QRect band(0, 100, 320, 80);
    const QImage during = frameAt(mp4, 0.8, _work.path());
    const QImage source = frameAt(_video, 0.8, _work.path());
    QVERIFY(!during.isNull() && !source.isNull());
    const int changed = changedPixels(during, source, band);
    // At 0.8 s the first cue is on screen, so more than 50 pixels of the band must differ from the
    // source frame.
    QVERIFY2(changed > 50, qPrintable(QString("%1 pixels changed in the subtitle area").arg(changed)));

    // The work folder and the temporary SRT are gone; only the rendered
    // subtitle images (reused by the next export) may stay.
    QDirIterator it(_tmpDir, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The first path component decides whether an entry belongs to something already there
        // before the merge.
        const QString top = QDir(_tmpDir).relativeFilePath(path).section('/', 0, 0);
        if (tmpBefore.contains(top))
            continue;
        const QFileInfo info(path);
        if (info.isDir()) {
            // A folder added by the merge may stay only if it is not empty; every file added must
            // be a PNG.
            QVERIFY2(!QDir(path).isEmpty(), qPrintable("empty folder left in the temporary folder: " + path));
            continue;
        }
        QVERIFY2(info.suffix() == "png", qPrintable("left behind in the temporary folder: " + path));
    }
    shot("12_merged");
}

void TstAcceptanceSession::restartFindsSettingsAndHistory()
{
    if (noKeyring())
        QSKIP("this run has no credential store");
    QVERIFY2(_home, "the home screen did not come up");
    QVERIFY(_home);
    // The first history entry's name, compared again after the restart.
    const QString lastName = state().history.entries().isEmpty() ? QString()
                                                              : state().history.entries().first().name;
    const int historySize = int(state().history.entries().size());
    QVERIFY(historySize > 0);
    stopApp();
    // The window's frame is kept privately, as the preferences are.
    const QString frameFile = QFileInfo(SettingsPreferences::defaultLocation()).absolutePath() + "/window-state.ini";
    // stat gives the raw permission bits; 0600 means read and write for the owner only.
    struct stat frameStat {};
    QCOMPARE(::stat(QFile::encodeName(frameFile).constData(), &frameStat), 0);
    QCOMPARE(frameStat.st_mode & 0777, 0600u);
    // The saved frame file must hold a non-empty geometry.
    QVERIFY(!SettingsPreferences(frameFile).getString("geometry").value_or(QString()).isEmpty());

    startApp();
    if (QTest::currentTestFailed())
        return;
    // Settings written in initTestCase and the drawer choices of the styling step must survive the
    // restart.
    QCOMPARE(state().ai.provider(), QStringLiteral("groq"));
    QCOMPARE(state().outputFolder.path(), _outDir);
    QTRY_COMPARE_WITH_TIMEOUT(state().ai.apiKey(), QStringLiteral("gsk-test-key"), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(int(state().history.entries().size()), historySize, 10000);
    QCOMPARE(state().history.entries().first().name, lastName);
    // The style chosen in the drawer and the imported logo come back too.
    QVERIFY(!state().style.style().moveAll);
    QVERIFY(state().style.style().strokeEnabled && state().overlays.watermark().enabled && state().overlays.logo().enabled);
    QVERIFY(state().overlays.logo().path.has_value());
    QTRY_VERIFY_WITH_TIMEOUT(state().overlays.logoImage().bytes.has_value(), 10000);
    QCOMPARE(state().overlays.logoImage().pixelWidth.value_or(0), 64);
    // A new session starts without a video or cues; the history brings them back.
    QCOMPARE(state().document.cues().size(), 0);
    QVERIFY(!state().player.player());
    QTest::mouseClick(_home->actionButton(ActionId::History), Qt::LeftButton);
    // A fixed pause lets the history view appear before the screenshot.
    QTest::qWait(400);
    shot("13_history_after_restart");
    // Escape goes to the focused widget, or to the window when nothing has focus.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : _window.get(), Qt::Key_Escape);
}

// ------------------------------------------------------------ failures

void TstAcceptanceSession::videoThatIsNotAVideo()
{
    if (noKeyring())
        QSKIP("this run has no credential store");
    QVERIFY2(_home, "the home screen did not come up");
    QVERIFY(_home);
    needCues();
    const SubtitleList cues = state().document.cues();
    QAbstractButton* select = buttonNamed(_home, "Select Video");
    QVERIFY(select);
    _picker->nextFile = _notVideo;
    QTest::mouseClick(select, Qt::LeftButton);
    // The picker's queue emptying shows the application asked for the file.
    QTRY_VERIFY_WITH_TIMEOUT(!_picker->nextFile, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!state().player.isLoading(), 20000);
    // Passes whether the application kept no player or one that is not initialised.
    QVERIFY(!state().player.player() || !state().player.player()->isInitialized());
    QTRY_VERIFY_WITH_TIMEOUT(lastMessage().startsWith(QStringLiteral("Could not open the video ")), 5000);
    // A failed open must leave the cues as they were.
    QCOMPARE(state().document.cues().size(), cues.size());
    QVERIFY(_home->isVisible());
    // The app still opens a real video afterwards.
    select = buttonNamed(_home, "Select Video");
    QVERIFY(select);
    _picker->nextFile = _video;
    QTest::mouseClick(select, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(state().player.player() && state().player.player()->isInitialized(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!state().player.isLoading(), 10000);
    state().player.player()->pause();
}

void TstAcceptanceSession::subtitleFileThatIsNotUtf8()
{
    if (noKeyring())
        QSKIP("this run has no credential store");
    QVERIFY2(_home, "the home screen did not come up");
    needCues();
    const SubtitleList cues = state().document.cues();
    const QString name = state().document.shownName();
    const int history = int(state().history.entries().size());
    const int before = int(_messages.size());
    openSubtitleFile(_notUtf8);
    QTRY_VERIFY(_messages.size() > before);
    // The exact message names the file and the reason.
    QCOMPARE(lastMessage(), QStringLiteral("Could not read the subtitle file scan.srt: it holds binary data, not text."));
    QCOMPARE(state().document.cues().size(), cues.size());
    QCOMPARE(state().document.cues()[0].translated, cues[0].translated);
    QCOMPARE(state().document.shownName(), name);
    // A file that fails to open adds no history entry.
    QCOMPARE(int(state().history.entries().size()), history);
}

void TstAcceptanceSession::providerAnswers429ThenHtml()
{
    if (noKeyring())
        QSKIP("this run has no credential store");
    QVERIFY2(_home, "the home screen did not come up");
    needCues();
    const SubtitleList cues = state().document.cues();
    // Two bad answers in turn: 429 with a JSON error, then status 200 with an HTML body.
    for (const CannedReply& reply :
         {CannedReply{429, R"({"error":{"message":"Rate limit reached"}})"},
          CannedReply{200, "<html><body>Bad gateway</body></html>", "text/html"}}) {
        _server->setHandler([reply](const RecordedRequest&) { return reply; });
        QTest::mouseClick(_home->actionButton(ActionId::BatchTranslate), Qt::LeftButton);
        BatchTranslateDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = visible<BatchTranslateDialog>()));
        dialog->onlyUntranslatedSwitch()->setChecked(false);
        const int before = int(_messages.size());
        dialog->startButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!state().batch.isRunning() && _messages.size() > before, 60000);
        QVERIFY2(!lastMessage().startsWith("Batch translated"), qPrintable(lastMessage()));
        // The error message shown to the user must not contain the key.
        QVERIFY(!lastMessage().contains("gsk-test-key"));
        // Nothing the user had is lost.
        QCOMPARE(state().document.cues().size(), cues.size());
        for (int i = 0; i < cues.size(); ++i)
            QCOMPARE(state().document.cues()[i].translated, cues[i].translated);
    }
    // Restores the good handler for the steps that follow.
    _server->setHandler(burmeseReply);
}

void TstAcceptanceSession::ffmpegMissingDuringExport()
{
    if (noKeyring())
        QSKIP("this run has no credential store");
    QVERIFY2(_home, "the home screen did not come up");
    needCues();
    if (!mergeAvailable())
        QSKIP("\"MERGE VIDEO\" is not offered in the export dialog in this build.");
    // After a restart there is no player, so the clip is opened again before merging.
    if (!state().player.player()) {
        _picker->nextFile = _video;
        QTest::mouseClick(buttonNamed(_home, "Select Video"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(state().player.player() && state().player.player()->isInitialized(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!state().player.isLoading(), 10000);
    }
    const QByteArray path = qgetenv("PATH");
    // PATH holds only the fake recogniser's folder, so neither ffmpeg nor ffprobe can be found.
    qputenv("PATH", _whisperDir.toLocal8Bit());   // no ffmpeg, no ffprobe
    const QStringList mp4Before = QDir(_outDir).entryList({"*.mp4"}, QDir::Files);
    const QString message = mergeLow();
    // PATH is restored before any check that could return early, so later steps still find ffmpeg.
    qputenv("PATH", path);
    QCOMPARE(message, QStringLiteral("Merge failed: FFmpeg is missing (install ffmpeg)"));
    // The failed merge must add no MP4 to the output folder.
    QCOMPARE(QDir(_outDir).entryList({"*.mp4"}, QDir::Files), mp4Before);
    QVERIFY(!state().exportJob.isRunning());
    // And with ffmpeg back the export works again.
    const QString again = mergeLow();
    QVERIFY2(again.startsWith("Saved Tessaly"), qPrintable(again));
}

void TstAcceptanceSession::credentialStoreAbsent()
{
    // Runs only in the second test run, the one without a credential store.
    if (!noKeyring())
        QSKIP("runs as tst_acceptance_no_keyring, without a credential store");
    startApp();
    if (QTest::currentTestFailed())
        return;
    QVERIFY(state().ai.apiKey().isEmpty());
    // The user types the key into the drawer's key field.
    state().ai.setApiKey("gsk-typed-key");
    // waitFor runs the save to completion before the checks.
    QCoro::waitFor(SettingsStore(state()).saveApiKey("gsk-typed-key"));
    QTRY_COMPARE(lastMessage(), SettingsStore::keyNotRememberedMessage());
    // The notice must appear exactly once.
    QCOMPARE(_messages.count(SettingsStore::keyNotRememberedMessage()), 1);
    // The key is not written anywhere in clear.
    QVERIFY(!readAll(Services::preferences().location()).contains("gsk-typed-key"));

    // The session goes on: translating works with the key in memory.
    needCues();
    QTest::mouseClick(_home->actionButton(ActionId::BatchTranslate), Qt::LeftButton);
    BatchTranslateDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = visible<BatchTranslateDialog>()));
    dialog->startButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!state().batch.isRunning() && lastMessage().startsWith("Batch translated"), 30000);
    // The typed key, held only in memory, is sent as the bearer header.
    QCOMPARE(_server->requests.last().header("Authorization"), QByteArray("Bearer gsk-typed-key"));

    // Next start: the settings are there, the key is not, and no error.
    stopApp();
    startApp();
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(state().ai.provider(), QStringLiteral("groq"));
    // A fixed pause gives any late start-up message time to arrive before the checks.
    QTest::qWait(500);
    QVERIFY(state().ai.apiKey().isEmpty());
    // Starting without a stored key shows no message.
    QVERIFY(_messages.isEmpty());
}

// Uses its own main so the test runs inside a TessalyApplication configured by ApplicationSetup,
// as the application does.
int main(int argc, char** argv)
{
    // Work files of the exports go to a private temporary folder, so the
    // test can see what is left behind.
    const QString tmp = QDir::homePath() + "/tmp";
    QDir().mkpath(tmp);
    // Set before the application object exists, so every temporary path taken from TMPDIR points
    // into the test home.
    qputenv("TMPDIR", tmp.toLocal8Bit());
    TessalyApplication app(argc, argv);
    ApplicationSetup::configure(app);
    // A fixed 96 DPI keeps widget sizes, clicked positions and screenshots independent of the
    // screen.
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TstAcceptanceSession test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_acceptance_session.moc"
