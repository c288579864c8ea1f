// "MERGE VIDEO" from the home screen: presets and output names, the
// remaining-time estimate, the progress fields and their timer, the refusals,
// the quality dialog's ways to close, a whole export of a small real video
// through the export dialog, and the failure paths.

#include "support/ChildProcesses.h"
#include "support/CueBuilders.h"
#include "export/ExportDialog.h"
#include "export/core/TextExportOps.h"
#include "engine/EngineTestSupport.h"
#include "engine/core/AppFFmpeg.h"
#include "engine/core/FfmpegProcessRunner.h"
#include "export/MergeQualityDialog.h"
#include "export/core/MergeExport.h"
#include "export/core/RenderedOverlays.h"
#include "platform/DBusWakeLock.h"
#include "platform/KeychainCredentialStore.h"
#include "platform/QtVideoPlayer.h"
#include "platform/core/SettingsPreferences.h"
#include "shell/WindowPlayback.h"
#include "shell/HomeScreen.h"
#include "platform/core/AppFonts.h"
#include "support/TaskWait.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QDir>
#include <QDirIterator>
#include <QLabel>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>

using namespace std::chrono;
using tessaly_test::awaitTask;

using tessaly_test::cue;

using tessaly_test::childProcesses;

namespace {

// Lists the entries in the system temporary folder whose names match the patterns of an export's
// work files: the merge subtitle copy, the burn work folders and the overlay images. AllEntries
// lets folders match as well as files, so a leftover work folder is caught too.
QStringList temporaryExportFiles()
{
    return QDir(QDir::tempPath())
        .entryList({QStringLiteral("*_MERGE_TEMP.srt"), QStringLiteral("tessaly-burn-*"), QStringLiteral("overlay_*")},
                   QDir::AllEntries | QDir::NoDotAndDotDot);
}

// The shared temporary folder may hold such files from other programs.
QStringList& temporaryBaseline()
{
    // A function-local static, filled once by initTestCase, so every test compares against the
    // same list of names that were there before any export ran.
    static QStringList names;
    return names;
}

// What an export left in the temporary folder.
QStringList temporaryLeftovers()
{
    QStringList left = temporaryExportFiles();
    // Matching is by name only, so a file that existed before the tests started never counts as a
    // leftover; a new entry that reuses a baseline name would also go unnoticed.
    left.removeIf([](const QString& name) { return temporaryBaseline().contains(name); });
    return left;
}

// Takes the first argument of each recorded emission as text, in emission order, so tests can
// compare the whole list or just the last message shown.
QStringList messagesOf(const QSignalSpy& spy)
{
    QStringList out;
    for (const QList<QVariant>& args : spy)
        out << args.at(0).toString();
    return out;
}

} // namespace

// A user who always picks the same preset in the quality dialog, and gives
// the same answer when the video's file is already there.
class FixedQuality : public QualityChooser {
public:
    // KeepBoth is the default answer when the output file already exists; only
    // existingVideoReplacedOnlyWhenAsked passes other answers.
    explicit FixedQuality(MergeQualityConfig preset, ExistingOutput existing = ExistingOutput::KeepBoth)
        : m_preset(std::move(preset)), m_existing(existing)
    {
    }
    // Ignores the preset it is offered and always returns its own, never an empty optional, so
    // this chooser never closes the quality step without a choice.
    QCoro::Task<std::optional<MergeQualityConfig>> chooseQuality(MergeQualityConfig) override { co_return m_preset; }
    QCoro::Task<ExistingOutput> askReplace(QString path) override
    {
        // Only the file name is kept, not the full path, which lets tests compare against bare
        // names such as clip_my.mp4.
        asked << QFileInfo(path).fileName();
        co_return m_existing;
    }
    QStringList asked;

private:
    MergeQualityConfig m_preset;
    ExistingOutput m_existing;
};

// Each test gets a fresh HomeScreen and preferences file in init, while the clip, the logo and the
// output folder are made once in initTestCase and shared by all tests.
class TstMergeExport : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void presetsAndOutputNames();
    void remainingTime_data();
    void remainingTime();
    void sampleThinning();
    void progressFieldsAndTimer();
    void refusals();
    void qualityDialogClosesWithoutChoice_data();
    void qualityDialogClosesWithoutChoice();
    void exportThroughTheHomeScreen();
    void failuresLeaveNothing();
    void outputNamedAfterVideoAndLanguage_data();
    void outputNamedAfterVideoAndLanguage();
    void existingVideoReplacedOnlyWhenAsked_data();
    void existingVideoReplacedOnlyWhenAsked();
    void cancelOnTheProgressBar();

private:
    AppContext& state() { return _screen->state(); }
    void openClip();
    // The quality dialog over the window, as the window asks it.
    QualityChooser& dialogChooser()
    {
        // Built lazily on first use with the current screen as parent; cleanup resets it before
        // the screen, so it never refers to a deleted window.
        if (!_chooser)
            _chooser = std::make_unique<DialogQualityChooser>(_screen.get());
        return *_chooser;
    }
    // The export dialog's exporter with "MERGE VIDEO" behind the quality dialog.
    TextExportOps videoExporter(AppContext& s)
    {
        // The lambda captures this and s by reference, so the returned exporter must not outlive
        // the fixture or the context. The "MERGE VIDEO" format runs the merge with the dialog
        // chooser.
        return TextExportOps(s.textExportParts(), [this, &s]() -> QCoro::Task<void> {
            co_await MergeExportOps(s.exportParts(), &dialogChooser()).mergeVideoAndSubtitles();
        });
    }
    std::unique_ptr<DialogQualityChooser> _chooser;

    // Holds the test clip, the logo and the out folder for the whole run; it is removed when the
    // test object is destroyed.
    QTemporaryDir _dir;
    QString _clip;
    QString _logo;
    QString _out;
    std::shared_ptr<DBusWakeLock> _wakeLock;
    std::unique_ptr<HomeScreen> _screen;
    // Incremented in init so each test reads its own preferences file, prefs-1.ini, prefs-2.ini
    // and so on, and no preset chosen in one test carries into the next.
    int _run = 0;
};

void TstMergeExport::initTestCase()
{
    // A temporary folder of this test's own: other test programs burning at
    // the same time would otherwise leave their work folders in the shared one.
    static QTemporaryDir privateTemporaryFolder;
    QVERIFY(privateTemporaryFolder.isValid());
    // QDir::tempPath reads TMPDIR on Unix, so this must be set before the baseline is taken and
    // before any export makes work files. encodeName converts the path to the local 8-bit encoding
    // that environment variables use.
    qputenv("TMPDIR", QFile::encodeName(privateTemporaryFolder.path()));
    registerCoreServices();
    registerFfmpegRunner();
    Services::setCredentials(std::make_shared<KeychainCredentialStore>(QStringLiteral("tessaly-merge-test")));
    Services::setVideoPlayers(std::make_shared<QtVideoPlayerFactory>());
    // Kept as a member as well as registered, so tests can ask held() directly.
    _wakeLock = std::make_shared<DBusWakeLock>();
    Services::setWakeLock(_wakeLock);
    // awaitTask blocks until the bundled fonts are loaded, so the subtitle drawing compared in
    // exportThroughTheHomeScreen uses them.
    awaitTask(loadBundledAppFonts());
    // Taken after TMPDIR points at the private folder, so the baseline lists what is already in
    // that folder.
    temporaryBaseline() = temporaryExportFiles();

    QVERIFY(_dir.isValid());
    _clip = _dir.filePath(QStringLiteral("clip.mp4"));
    // A two-second 320 x 180 clip; exportThroughTheHomeScreen later checks the output against both
    // figures, the duration within 0.15 s.
    QVERIFY(enginetest::makeVideo(_clip, 320, 180, 2, true));
    _logo = _dir.filePath(QStringLiteral("logo.png"));
    // A solid red 64 x 32 image, which gives the logo an aspect ratio of 2 and a red that the
    // export test checks for with qRed above 150 and qBlue below 100.
    QVERIFY(enginetest::writePng(_logo, QSize(64, 32), QColor(220, 20, 20)));
    _out = _dir.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(_out));
}

void TstMergeExport::init()
{
    // A fresh preferences file per test makes the export job start on its default Medium preset,
    // which presetsAndOutputNames relies on.
    Services::setPreferences(
        std::make_shared<SettingsPreferences>(QDir::homePath() + QStringLiteral("/prefs-%1.ini").arg(++_run)));
    _screen = std::make_unique<HomeScreen>();
    _screen->resize(1000, 700);
    _screen->show();
    // Waiting for exposure lets visibility checks and mouse clicks on the screen's children work.
    QVERIFY(QTest::qWaitForWindowExposed(_screen.get()));
    state().outputFolder.setPath(_out);
}

void TstMergeExport::cleanup()
{
    // The chooser goes first because its dialog is parented to the screen that is reset next.
    _chooser.reset();
    _screen.reset();
    // Running the event loop briefly lets deferred deletions and queued signals from the old
    // screen finish before the next test builds a new one.
    QTest::qWait(20);
    // Only files are removed; the out folder itself stays for the next test.
    for (const QString& name : QDir(_out).entryList(QDir::Files))
        QFile::remove(_out + QStringLiteral("/") + name);
}

void TstMergeExport::openClip()
{
    awaitTask(videoPlaybackOf(state()).openVideoFile(_clip));
    QVERIFY(state().player.player() && state().player.player()->isInitialized());
    QCOMPARE(*state().player.videoPath(), _clip);
    // Opening starts playback, which keeps the screen awake; pause it so the
    // lock seen below is the export's own.
    state().player.player()->pause();
    // Polls until the pause has let go of the playback's wake lock, so a later held() can only
    // come from the export.
    QTRY_VERIFY(!_wakeLock->held());
}

void TstMergeExport::presetsAndOutputNames()
{
    // The presets come in High, Medium, Low order, the same order as the quality dialog's rows, so
    // index 2 is Low everywhere in these tests.
    const auto& presets = MergeExportOps::mergeQualityPresets();
    QCOMPARE(presets.size(), 3);
    const QStringList labels = {presets[0].label, presets[1].label, presets[2].label};
    QCOMPARE(labels, QStringList({"High", "Medium", "Low"}));
    QCOMPARE(presets[0].crf, 18);
    QCOMPARE(presets[0].audioBitrate, QStringLiteral("192k"));
    QCOMPARE(presets[2].description, QStringLiteral("Smaller file, faster export"));
    // mergeQualityConfig looks a preset up by its enum and must give the same values as the row in
    // the list.
    const MergeQualityConfig low = MergeExportOps::mergeQualityConfig(MergeExportQuality::low);
    QCOMPARE(low.crf, 34);
    QCOMPARE(low.preset, QStringLiteral("ultrafast"));
    QCOMPARE(low.audioBitrate, QStringLiteral("96k"));
    // The state starts on the Medium row.
    QCOMPARE(state().exportJob.quality().label, QStringLiteral("Medium"));
    QCOMPARE(state().exportJob.quality().crf, 28);

    const QDateTime at(QDate(2026, 3, 14), QTime(9, 30, 5));
    // The name is "Tessaly" followed by fourteen digits for year, month, day, hour, minute and
    // second, so two instants one second apart give different names.
    QCOMPARE(MergeExportOps::timestampedOutputName(at), QStringLiteral("Tessaly20260314093005"));
    QVERIFY(MergeExportOps::timestampedOutputName(at) != MergeExportOps::timestampedOutputName(at.addSecs(1)));
    // Without an argument the current time is used; only the fourteen-digit shape is checked.
    QVERIFY(QRegularExpression(QStringLiteral("^Tessaly\\d{14}$"))
                .match(MergeExportOps::timestampedOutputName())
                .hasMatch());
}

void TstMergeExport::remainingTime_data()
{
    // samples: x = progress, y = milliseconds before now.
    QTest::addColumn<double>("progress");
    // -1 leaves startedAt empty, which the "no start" row uses.
    QTest::addColumn<int>("elapsedMs");  // -1: no start time
    QTest::addColumn<QList<QPointF>>("samples");
    QTest::addColumn<QString>("expected");
    QTest::newRow("half after a minute") << 0.5 << 60000 << QList<QPointF>{} << "1m 00s";
    QTest::newRow("0.9 after 90 s") << 0.9 << 90000 << QList<QPointF>{} << "10s";
    QTest::newRow("0.02 at any time") << 0.02 << 600000 << QList<QPointF>{} << "Calculating...";
    // A boundary row: progress must be above 0.03, not just equal to it, before any estimate is
    // shown.
    QTest::newRow("0.03 is not above 0.03") << 0.03 << 600000 << QList<QPointF>{} << "Calculating...";
    QTest::newRow("no start") << 0.5 << -1 << QList<QPointF>{} << "Calculating...";
    // 1999 ms is just under the two seconds that must pass before an estimate appears.
    QTest::newRow("under 2 s elapsed") << 0.5 << 1999 << QList<QPointF>{} << "Calculating...";
    // Progress of 0.996 is already reported as done, even though only one second has passed.
    QTest::newRow("0.996 is done") << 0.996 << 1000 << QList<QPointF>{} << "Done";
    // The recent samples show 0.10 of progress in 10 s, so the remaining 0.5 would take 50 s at
    // that rate. The expected 52 s lies between that and the overall 60 s.
    QTest::newRow("blended with the recent rate") << 0.5 << 60000 << QList<QPointF>{{0.40, 10000}, {0.50, 0}}
                                                  << "52s";
    // Only 0.004 of progress in the window is too little to use, so the overall rate alone gives
    // 60 s.
    QTest::newRow("too little progress in the window") << 0.5 << 60000
                                                       << QList<QPointF>{{0.496, 10000}, {0.50, 0}} << "1m 00s";
    // The older sample is 2999 ms old, just under 3 s, so it is not used and the result stays at
    // the overall 60 s.
    QTest::newRow("sample less than 3 s old") << 0.5 << 60000 << QList<QPointF>{{0.40, 2999}, {0.50, 0}}
                                              << "1m 00s";
    QTest::newRow("minutes with padded seconds") << 0.5 << 185000 << QList<QPointF>{} << "3m 05s";
}

void TstMergeExport::remainingTime()
{
    QFETCH(double, progress);
    QFETCH(int, elapsedMs);
    QFETCH(QList<QPointF>, samples);
    QFETCH(QString, expected);
    // One 'now' is used for the samples, the start and the call itself, so the ages are exact and
    // do not depend on how long the test takes.
    const QDateTime now = QDateTime::currentDateTime();
    QList<MergeProgressSample> list;
    for (const QPointF& s : samples)
        list.append({s.x(), now.addMSecs(-qint64(s.y()))});
    MergeProgressSnapshot snapshot{progress, std::nullopt};
    if (elapsedMs >= 0)
        snapshot.startedAt = now.addMSecs(-elapsedMs);
    // formatEta takes 'now' as an argument rather than reading the clock, which makes every row
    // deterministic.
    QCOMPARE(ExportJob::formatEta(snapshot, list, now), expected);
}

void TstMergeExport::sampleThinning()
{
    const QDateTime t0 = QDateTime::currentDateTime();
    QList<MergeProgressSample> samples;
    ExportJob::recordSample(samples, 0.1, t0);
    ExportJob::recordSample(samples, 0.1, t0.addMSecs(1000));     // same fraction within 3 s
    ExportJob::recordSample(samples, 0.1005, t0.addMSecs(2000));  // not above +0.0005
    // Both later calls were dropped: each is within 3 s of the kept sample and moves the fraction
    // by no more than 0.0005.
    QCOMPARE(samples.size(), 1);
    ExportJob::recordSample(samples, 0.1006, t0.addMSecs(2500));  // moved on
    QCOMPARE(samples.size(), 2);
    // The fraction has not changed, but 3 s have passed since the last kept sample, which is
    // enough to keep it.
    ExportJob::recordSample(samples, 0.1006, t0.addMSecs(5500));  // 3 s later: kept
    QCOMPARE(samples.size(), 3);
    ExportJob::recordSample(samples, 0.2, t0.addMSecs(47600));    // the first two are now too old
    // At 47.6 s the samples taken at 0 s and 2.5 s are dropped and the one at 5.5 s stays, so the
    // age limit falls between 42.1 s and 45.1 s.
    QCOMPARE(samples.size(), 2);
    QCOMPARE(samples.first().time, t0.addMSecs(5500));
}

void TstMergeExport::progressFieldsAndTimer()
{
    AppContext& s = state();
    QSignalSpy running(&s.exportJob, &ExportJob::runningChanged);
    QSignalSpy progress(&s.exportJob, &ExportJob::progressChanged);
    s.exportJob.begin(MergeExportOps::mergeQualityConfig(MergeExportQuality::high));
    QVERIFY(s.exportJob.isRunning());
    QCOMPARE(running.count(), 1);
    QCOMPARE(s.exportJob.quality().label, QStringLiteral("High"));
    QCOMPARE(s.exportJob.status(), QStringLiteral("Preparing merge..."));
    // begin starts at 0.02 so the bar shows some movement at once. formatEta treats this as too
    // little progress, which gives "Calculating...".
    QCOMPARE(s.exportJob.progress(), 0.02);
    QCOMPARE(s.exportJob.etaText(), QStringLiteral("Calculating..."));
    QVERIFY(s.exportJob.startedAt());
    QVERIFY(progress.count() >= 1);
    // The frame shows it.
    QVERIFY(_screen->mergeBar()->isVisible());

    // The estimate is refreshed every second while it runs.
    const int before = progress.count();
    // 2500 ms leaves room for one tick of the one-second timer plus some slack.
    QTRY_VERIFY_WITH_TIMEOUT(progress.count() > before, 2500);

    // Out-of-range fractions are clamped: 1.7 becomes 1.0, which is at least 0.996 and so reads
    // "Done", and -3 becomes 0.0.
    s.exportJob.updateProgress(QStringLiteral("Merging... 99%"), 1.7);
    QCOMPARE(s.exportJob.progress(), 1.0);
    QCOMPARE(s.exportJob.etaText(), QStringLiteral("Done"));
    s.exportJob.updateProgress(QStringLiteral("x"), -3);
    QCOMPARE(s.exportJob.progress(), 0.0);

    // The end stops the estimate and hides the bar.
    s.exportJob.finish();
    QVERIFY(!s.exportJob.isRunning());
    QCOMPARE(running.count(), 2);
    const int ended = progress.count();
    // Waits longer than one timer tick to show that no progress signal arrives after finish.
    QTest::qWait(1200);
    QCOMPARE(progress.count(), ended);
    QVERIFY(!_screen->mergeBar()->isVisible());
}

void TstMergeExport::refusals()
{
    AppContext& s = state();
    QSignalSpy messages(&s.messages, &UserMessages::message);
    // No video is set yet, so the merge refuses before the quality dialog can open.
    awaitTask(MergeExportOps(s.exportParts(), &dialogChooser()).mergeVideoAndSubtitles());
    QCOMPARE(messagesOf(messages), QStringList{"Pick video first."});
    QVERIFY(!MergeQualityDialog::current());

    // Sets the path without opening a player, which is enough for the merge's checks, and keeps
    // the current name.
    s.player.setVideo(_clip, s.player.videoName());
    s.exportJob.begin(MergeExportOps::mergeQualityConfig(MergeExportQuality::medium));
    // The job was begun by hand, so going through the export dialog's "MERGE VIDEO" format must
    // stop at the running check.
    awaitTask(videoExporter(s).executeExport(QStringLiteral("MERGE VIDEO")));
    QCOMPARE(messagesOf(messages).last(), QStringLiteral("Merge is already running."));
    QVERIFY(!MergeQualityDialog::current());
    QVERIFY(s.exportJob.isRunning());  // the running export's flag is left alone
    s.exportJob.finish();
}

void TstMergeExport::qualityDialogClosesWithoutChoice_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("CANCEL") << "cancel";
    QTest::newRow("click outside") << "outside";
    QTest::newRow("Escape") << "escape";
}

void TstMergeExport::qualityDialogClosesWithoutChoice()
{
    QFETCH(QString, how);
    AppContext& s = state();
    s.player.setVideo(_clip, s.player.videoName());
    s.document.replaceCues({cue(QStringLiteral("never exported"), 0, 1)});
    // Starting and finishing at once records High as the last preset used, which the dialog must
    // open on.
    s.exportJob.begin(MergeExportOps::mergeQualityConfig(MergeExportQuality::high));   // the last preset used
    s.exportJob.finish();
    QSignalSpy messages(&s.messages, &UserMessages::message);

    bool done = false;
    const auto body = [&]() -> QCoro::Task<void> {
        co_await MergeExportOps(s.exportParts(), &dialogChooser()).mergeVideoAndSubtitles();
        done = true;
    };
    // The coroutine runs until it awaits the dialog. Keeping it in 'run' keeps the task alive
    // while the test drives the dialog, and 'done' turns true only once it returns.
    auto run = body();
    QTRY_VERIFY(MergeQualityDialog::current());
    MergeQualityDialog* dialog = MergeQualityDialog::current();
    QCOMPARE(dialog->parentWidget(), _screen.get());
    QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("mergeQualityTitle"))->text(),
             QStringLiteral("Merge Video Quality"));
    QCOMPARE(dialog->cancelButton()->text(), QStringLiteral("CANCEL"));
    QCOMPARE(dialog->startButton()->text(), QStringLiteral("START"));
    // Opens on the last preset chosen; a click selects another row.
    QCOMPARE(dialog->selected(), MergeExportQuality::high);
    // Row 0 is High and row 2 is Low, in the same order as mergeQualityPresets.
    QVERIFY(dialog->rows()[0]->isChecked() && !dialog->rows()[2]->isChecked());
    QTest::mouseClick(dialog->rows()[2], Qt::LeftButton);
    QCOMPARE(dialog->selected(), MergeExportQuality::low);
    QVERIFY(!dialog->rows()[0]->isChecked() && dialog->rows()[2]->isChecked());
    // A screenshot is saved in the temporary folder so the dialog's look can be checked by eye.
    _screen->grab().save(QDir::tempPath() + QStringLiteral("/tessaly_merge_quality.png"));

    if (how == QLatin1String("cancel"))
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    else if (how == QLatin1String("outside"))
        QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));
    else
        QTest::keyClick(dialog, Qt::Key_Escape);
    QTRY_VERIFY(done);
    QTRY_VERIFY(!MergeQualityDialog::current());
    QVERIFY(!s.exportJob.isRunning());
    QVERIFY(messages.isEmpty());
    QVERIFY(!s.exportJob.isRunning());
    // Picking Low without pressing START leaves the stored preset on High.
    QCOMPARE(s.exportJob.quality().label, QStringLiteral("High"));
    QVERIFY(temporaryLeftovers().isEmpty());
    QVERIFY(QDir(_out).entryList(QDir::Files).isEmpty());
}

void TstMergeExport::exportThroughTheHomeScreen()
{
    openClip();
    AppContext& s = state();
    // The first cue runs from 0.2 s to 1.2 s and the second from 1.3 s to 1.5 s, so the frame at
    // 0.8 s shows the first cue and the frame at 1.8 s shows none.
    s.document.replaceCues({cue(QStringLiteral("Hello there"), 0.2, 1.2), cue(QStringLiteral("Second cue"), 1.3, 1.5)});
    s.style.update([&](SubtitleStyle& style_) { style_.strokeEnabled = true; });
    s.style.update([&](SubtitleStyle& style_) { style_.strokeWidth = 2; });
    s.overlays.updateLogo([&](LogoSettings& logo_) { logo_.enabled = true; });
    s.overlays.updateLogo([&](LogoSettings& logo_) { logo_.path = _logo; });
    { LogoImage image_ = s.overlays.logoImage(); image_.aspectRatio = 2; s.overlays.setLogoImage(image_); }
    { LogoImage image_ = s.overlays.logoImage(); image_.pixelWidth = 64; s.overlays.setLogoImage(image_); }
    { LogoImage image_ = s.overlays.logoImage(); image_.pixelHeight = 32; s.overlays.setLogoImage(image_); }
    QSignalSpy messages(&s.messages, &UserMessages::message);
    QStringList statuses;
    bool wakeLockHeldWhileMerging = false;
    // Records each change of status text, in order, while the job runs, and notes whether the wake
    // lock was held at any progress update.
    connect(&s.exportJob, &ExportJob::progressChanged, this, [&] {
        if (s.exportJob.isRunning() && (statuses.isEmpty() || statuses.last() != s.exportJob.status()))
            statuses << s.exportJob.status();
        if (s.exportJob.isRunning() && _wakeLock->held())
            wakeLockHeldWhileMerging = true;
    });

    // EXPORT -> "MERGE VIDEO" -> SAVE.
    _screen->triggerAction(ActionId::Export);
    ExportDialog* exportDialog = nullptr;
    // The assignment inside QTRY_VERIFY keeps polling until the export dialog exists.
    QTRY_VERIFY((exportDialog = _screen->findChild<ExportDialog*>()));
    QVERIFY(exportDialog->formatBox()->findText(QStringLiteral("MERGE VIDEO")) >= 0);
    exportDialog->formatBox()->setCurrentText(QStringLiteral("MERGE VIDEO"));
    QPushButton* save = nullptr;
    // If more than one button reads SAVE, the last one found is used.
    for (QPushButton* b : exportDialog->findChildren<QPushButton*>())
        if (b->text() == QLatin1String("SAVE"))
            save = b;
    QVERIFY(save);
    QTest::mouseClick(save, Qt::LeftButton);

    // Quality: Low, START.
    QTRY_VERIFY(MergeQualityDialog::current());
    MergeQualityDialog* dialog = MergeQualityDialog::current();
    // Low is the fastest preset, which keeps the real ffmpeg run short.
    QTest::mouseClick(dialog->rows()[2], Qt::LeftButton);
    QTest::mouseClick(dialog->startButton(), Qt::LeftButton);
    QTRY_VERIFY(s.exportJob.isRunning());
    QVERIFY(_wakeLock->held());
    QVERIFY(_screen->mergeBar()->isVisible());
    QCOMPARE(s.exportJob.quality().label, QStringLiteral("Low"));

    // A second start while this one runs.
    awaitTask(videoExporter(s).executeExport(QStringLiteral("MERGE VIDEO")));
    QVERIFY(messagesOf(messages).contains(QStringLiteral("Merge is already running.")));
    QVERIFY(!MergeQualityDialog::current());

    // Up to three minutes are allowed for the real ffmpeg encode.
    QTRY_VERIFY_WITH_TIMEOUT(!s.exportJob.isRunning(), 180000);
    QVERIFY(!_wakeLock->held());
    QVERIFY(wakeLockHeldWhileMerging);
    QVERIFY(!_screen->mergeBar()->isVisible());
    QCOMPARE(s.exportJob.progress(), 1.0);
    QCOMPARE(s.exportJob.status(), QStringLiteral("Merge complete."));
    QVERIFY2(statuses.contains(QStringLiteral("Preparing merge...")), qPrintable(statuses.join('|')));
    QVERIFY2(statuses.contains(QStringLiteral("Burning subtitles into video...")), qPrintable(statuses.join('|')));

    // The file, its name and its message.
    const QStringList files = QDir(_out).entryList(QDir::Files);
    QCOMPARE(files.size(), 1);
    // Named after the video; the Latin cues' language is not known.
    QCOMPARE(files[0], QStringLiteral("clip_subtitled.mp4"));
    const QString output = _out + QStringLiteral("/") + files[0];
    QCOMPARE(messagesOf(messages).last(), QStringLiteral("Saved %1 to %2").arg(files[0], _out));
    QVERIFY(temporaryLeftovers().isEmpty());

    const std::optional<double> duration = awaitTask(AppFFmpeg::getDurationSeconds(output));
    QVERIFY(duration);
    // The source is 2 s long; up to 0.15 s of difference is accepted.
    QVERIFY2(qAbs(*duration - 2.0) < 0.15, qPrintable(QString::number(*duration)));
    const std::optional<QSizeF> size = awaitTask(AppFFmpeg::getVideoSize(output));
    QCOMPARE(*size, QSizeF(320, 180));

    // Where the first cue's box is on this frame (the same drawing the export made).
    SubtitleOverlayImageRequest r;
    r.text = QStringLiteral("Hello there");
    r.start = 200ms;
    r.end = 1200ms;
    r.anchor = s.style.style().position;
    r.look.strokeEnabled = true;
    r.frameSize = QSizeF(320, 180);
    const auto box = RenderedOverlays(s.overlayParts()).drawSubtitleOverlayImage(r);
    QVERIFY(box);
    // The area shrinks by one pixel on each side, so only the box's interior is compared.
    const QRect cueArea = QRect(box->position.toPoint(), box->image.size()).adjusted(1, 1, -1, -1);

    const QImage sourceFrame = enginetest::frameAt(_clip, 0.8);
    const QImage during = enginetest::frameAt(output, 0.8);
    const QImage after = enginetest::frameAt(output, 1.8);
    QVERIFY(!sourceFrame.isNull() && !during.isNull() && !after.isNull());
    during.save(QDir::tempPath() + QStringLiteral("/tessaly_merge_during.png"));
    const int changed = enginetest::changedPixels(sourceFrame, during, cueArea);
    // More than half of the cue area's pixels must differ from the source frame at 0.8 s.
    QVERIFY2(changed > cueArea.width() * cueArea.height() / 2,
             qPrintable(QStringLiteral("%1 of %2").arg(changed).arg(cueArea.width() * cueArea.height())));
    // No cue at 1.8 s: the subtitle area looks like the source again.
    QVERIFY(enginetest::meanDiff(sourceFrame, after, cueArea) < 6);
    // The logo, red, at its corner (0.86, 0.12), 0.22 x 180 = 39.6 pixels wide.
    const QRgb logo = during.pixel(int(320 * 0.86), int(180 * 0.12));
    QVERIFY2(qRed(logo) > 150 && qBlue(logo) < 100, qPrintable(QString::number(logo, 16)));
    // Away from the cue and the logo nothing changed.
    QVERIFY(enginetest::meanDiff(sourceFrame, during, QRect(10, 60, 200, 50)) < 6);
}

void TstMergeExport::failuresLeaveNothing()
{
    openClip();
    AppContext& s = state();
    // A fixed Low chooser answers without any dialog, so these failures run without user input.
    FixedQuality chooser(MergeExportOps::mergeQualityConfig(MergeExportQuality::low));
    QSignalSpy messages(&s.messages, &UserMessages::message);

    // A missing output folder is named.
    s.document.replaceCues({cue(QStringLiteral("cue"), 0.2, 1)});
    // The message must quote the path as it is stored in outputFolder.
    s.outputFolder.setPath(_dir.filePath(QStringLiteral("missing/folder")));
    awaitTask(MergeExportOps(s.exportParts(), &chooser).mergeVideoAndSubtitles());
    QCOMPARE(messagesOf(messages).last(),
             QStringLiteral("Merge failed: the output folder %1 does not exist").arg(s.outputFolder.path()));
    QVERIFY(temporaryLeftovers().isEmpty());
    QVERIFY(!s.exportJob.isRunning());
    // The wake lock is released even when the merge fails before it starts.
    QVERIFY(!_wakeLock->held());

    // An error on the way (a subtitle file that is no text in any encoding,
    // no cues): the reader's reason is shown and nothing is left behind.
    s.outputFolder.setPath(_out);
    // With no cues loaded, the merge must read the file at the document path, which reaches the
    // reader's error.
    s.document.replaceCues({});
    const QString bad = _dir.filePath(QStringLiteral("bad.srt"));
    QVERIFY(enginetest::writeText(bad, QByteArray("1\n00:00:00,000 --> 00:00:01,000\n\xff\xfe\n")));
    s.document.setPath(bad);
    awaitTask(MergeExportOps(s.exportParts(), &chooser).mergeVideoAndSubtitles());
    QCOMPARE(messagesOf(messages).last(),
             QStringLiteral("Merge failed: bad.srt: it is not UTF-8 and no other text encoding fits it"));
    QVERIFY(temporaryLeftovers().isEmpty());
    QVERIFY(!s.exportJob.isRunning());
    QVERIFY(QDir(_out).entryList(QDir::Files).isEmpty());

    // A subtitle file without loaded cues goes through the document reader;
    // cues without usable timings never report success.
    QVERIFY(enginetest::writeText(bad, QByteArray("1\n00:00:02,000 --> 00:00:01,000\nbackwards\n")));
    awaitTask(MergeExportOps(s.exportParts(), &chooser).mergeVideoAndSubtitles());
    QCOMPARE(messagesOf(messages).last(), QStringLiteral("Merge failed: no subtitle has a usable start and end time"));
    QVERIFY(temporaryLeftovers().isEmpty());
    // Hidden entries are listed too, so a hidden partial file would also fail the check.
    QVERIFY(QDir(_out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

void TstMergeExport::outputNamedAfterVideoAndLanguage_data()
{
    QTest::addColumn<QString>("video");
    // An empty document becomes std::nullopt, as when cues were transcribed without opening a
    // subtitle file.
    QTest::addColumn<QString>("document");   // empty: none opened
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    const QString burmese = QStringLiteral("မင်္ဂလာပါ");
    // The tag is taken from the name part just before the subtitle's extension, such as "en" in
    // talk.en.srt or "pt-BR" in talk.pt-BR.vtt. The output always ends in .mp4, even for an mkv
    // source.
    QTest::newRow("tag in the subtitle's name") << "/v/talk.mp4" << "talk.en.srt" << "Hello" << "talk_en.mp4";
    QTest::newRow("region tag") << "/v/talk.mkv" << "talk.pt-BR.vtt" << "Olá" << "talk_pt-BR.mp4";
    QTest::newRow("Burmese cues") << "/v/Episode 3.mov" << "episode.srt" << burmese << "Episode 3_my.mp4";
    // Only the video's final extension is dropped: "a.b.mp4" keeps "a.b", and "Episode 3.mov"
    // keeps its space.
    QTest::newRow("transcribed, no file") << "/v/a.b.mp4" << "" << burmese << "a.b_my.mp4";
    QTest::newRow("language not known") << "/v/talk.mp4" << "talk.srt" << "Hello" << "talk_subtitled.mp4";
    // "final" is in the tag position but is not a language tag, so the name falls back to
    // "_subtitled".
    QTest::newRow("a word, not a tag") << "/v/talk.mp4" << "talk.final.srt" << "Hello" << "talk_subtitled.mp4";
}

void TstMergeExport::outputNamedAfterVideoAndLanguage()
{
    QFETCH(QString, video);
    QFETCH(QString, document);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const std::optional<QString> name = document.isEmpty() ? std::nullopt : std::optional<QString>(document);
    // Two cues with the same text give the language detection more than one cue to look at.
    const SubtitleList cues{cue(text, 0, 1), cue(text, 1, 2)};
    QCOMPARE(MergeExportOps::mergedOutputName(video, MergeExportOps::subtitleLanguage(name, cues)), expected);
}

// A second export of the same video and language finds the first one's file:
// it is replaced only when the user says so, kept beside the new one, or the
// export does not start.
void TstMergeExport::existingVideoReplacedOnlyWhenAsked_data()
{
    QTest::addColumn<ExistingOutput>("answer");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<bool>("oldKept");
    QTest::newRow("Cancel") << ExistingOutput::Cancel << QStringList{"clip_my.mp4"} << true;
    // QDir::Name sorts " (2)" before ".mp4" because a space comes before a dot, so the new file is
    // listed first.
    QTest::newRow("Keep Both") << ExistingOutput::KeepBoth << QStringList{"clip_my (2).mp4", "clip_my.mp4"} << true;
    QTest::newRow("Replace") << ExistingOutput::Replace << QStringList{"clip_my.mp4"} << false;
}

void TstMergeExport::existingVideoReplacedOnlyWhenAsked()
{
    QFETCH(ExistingOutput, answer);
    QFETCH(QStringList, files);
    QFETCH(bool, oldKept);
    openClip();
    AppContext& s = state();
    // The Burmese cue makes the language "my", so the output name clip_my.mp4 collides with the
    // earlier file.
    s.document.replaceCues({cue(QStringLiteral("မင်္ဂလာပါ"), 0.2, 1)});
    const QString earlier = _out + QStringLiteral("/clip_my.mp4");
    // Only the earlier file's content is compared, so plain text stands in for a video here.
    QVERIFY(enginetest::writeText(earlier, QByteArray("the first export")));
    FixedQuality chooser(MergeExportOps::mergeQualityConfig(MergeExportQuality::low), answer);
    awaitTask(MergeExportOps(s.exportParts(), &chooser).mergeVideoAndSubtitles());
    // The chooser must be asked exactly once, and about the colliding name.
    QCOMPARE(chooser.asked, QStringList{"clip_my.mp4"});
    QCOMPARE(QDir(_out).entryList(QDir::Files, QDir::Name), files);
    QFile old(earlier);
    QVERIFY(old.open(QIODevice::ReadOnly));
    // With Replace the earlier content is gone; with the other answers it stays byte for byte.
    QCOMPARE(old.readAll() == QByteArray("the first export"), oldKept);
    QVERIFY(!s.exportJob.isRunning());
}

void TstMergeExport::cancelOnTheProgressBar()
{
    const QString longClip = _dir.filePath(QStringLiteral("long.mp4"));
    // A 20-second 640 x 360 clip keeps ffmpeg busy long enough to be cancelled while it is still
    // running.
    QVERIFY(enginetest::makeVideo(longClip, 640, 360, 20, false, QStringLiteral("testsrc=n=0")));
    AppContext& s = state();
    s.player.setVideo(longClip, s.player.videoName());
    s.document.replaceCues({cue(QStringLiteral("never burned"), 0.2, 5)});
    FixedQuality chooser(MergeExportOps::mergeQualityConfig(MergeExportQuality::high));
    QSignalSpy messages(&s.messages, &UserMessages::message);
    bool done = false;
    const auto body = [&]() -> QCoro::Task<void> {
        co_await MergeExportOps(s.exportParts(), &chooser).mergeVideoAndSubtitles();
        done = true;
    };
    auto run = body();
    QList<qint64> ffmpeg;
    // Polls for an ffmpeg child process, but also stops if the export has already ended, so a
    // quick failure does not cost the full 30 s.
    QTRY_VERIFY_WITH_TIMEOUT(!(ffmpeg = childProcesses(QStringLiteral("ffmpeg"))).isEmpty() || done, 30000);
    QVERIFY(!ffmpeg.isEmpty());
    // One percentage: the status text carries none.
    QVERIFY(!s.exportJob.status().contains(QLatin1Char('%')));
    auto* cancel = _screen->mergeBar()->findChild<QPushButton*>(QStringLiteral("mergeCancel"));
    // The Cancel button is looked up by object name inside the merge bar.
    QVERIFY(cancel && cancel->isVisible());
    QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
    _screen->grab().save(QDir::tempPath() + QStringLiteral("/tessaly_merge_cancel.png"));
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(cancel, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(done, 5000);
    // The export must end within one second of the click, not after ffmpeg finishes on its own.
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(messagesOf(messages).last(), QStringLiteral("Merge cancelled."));
    // The /proc entry for the first ffmpeg's process id must be gone, which checks on Linux that
    // the process itself was ended.
    QVERIFY(!QFileInfo::exists(QStringLiteral("/proc/%1").arg(ffmpeg.first())));
    QVERIFY(childProcesses(QStringLiteral("ffmpeg")).isEmpty());
    QVERIFY(!s.exportJob.isRunning());
    QVERIFY(!_screen->mergeBar()->isVisible());
    QVERIFY(QDir(_out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    QVERIFY(temporaryLeftovers().isEmpty());
}

QTEST_MAIN(TstMergeExport)
#include "tst_merge_export.moc"
