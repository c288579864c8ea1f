// The home screen's frame and start-up: title bar and body at the width
// limits, the actions, the export progress bar, the message bar, the drawer,
// the first-frame start-up step and files arriving through the open-file
// channel. Real preference file, real keyring, offscreen windows.

#include "platform/KeychainCredentialStore.h"
#include "platform/QtVideoPlayer.h"
#include "platform/core/OpenFileChannel.h"
#include "platform/core/SettingsPreferences.h"
#include "platform/core/SettingsWrites.h"
#include "shell/AppTheme.h"
#include "shell/HomeScreen.h"
#include "shell/HomeScreenParts.h"
#include "shell/OpeningBar.h"
#include "shell/RainbowLiveText.h"
#include "platform/core/AppFonts.h"

#include "support/FileSizeLimit.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {

// A video area that asks for a 16:9 band of its width.
class Band : public QWidget {
public:
    bool hasHeightForWidth() const override { return true; }
    // The height is integer arithmetic on the width: 1280 gives 720, and 899 gives 8091 / 16 =
    // 505, with the fraction dropped. A layout asks for this height only because hasHeightForWidth
    // above returns true.
    int heightForWidth(int w) const override { return w * 9 / 16; }
};

// QVERIFY works only in a function that returns void. When the open fails it records the failure
// and returns before anything is written. The file closes when f leaves scope, so the bytes are on
// disk before the caller passes the path on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A missing or unreadable file reads as an empty array, so the comparison that follows still runs
// and reports the difference.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Two cues in SRT form; the second cue's text is non-Latin. incomingFileFillsTheCueList expects
// exactly that text back as the second cue's translated field. The "other method" row of the
// unreadable-file test uses it as a file that would open without trouble.
const QByteArray kSrt = "1\n00:00:01,000 --> 00:00:02,500\nHello\n\n2\n00:00:03,000 --> 00:00:04,000\nမင်္ဂလာပါ\n";

} // namespace

// Each case gets a fresh preference file from init and a screen built by make, and loses the
// screen in cleanup. The temporary folder and the run counter last as long as the test object,
// across all cases and data rows.
class TestHomeScreen : public QObject {
    Q_OBJECT

private:
    // Owned here so that cleanup can destroy the screen between cases. Assigning a new screen in
    // make destroys any earlier one first.
    std::unique_ptr<HomeScreen> _screen;
    // One folder serves every case. Files made in it are found by name, and a later case that
    // writes the same name overwrites the earlier file.
    QTemporaryDir _dir;
    // Incremented in init before its first use, so the preference files are prefs-1.ini,
    // prefs-2.ini and so on: one new file for each case and each data row.
    int _run = 0;

    HomeScreen& make(int width = 1280, int height = 800)
    {
        // Replacing the pointer destroys the previous screen before this one is sized and shown.
        _screen = std::make_unique<HomeScreen>();
        _screen->resize(width, height);
        _screen->show();
        // Waiting for exposure gives the widgets their real geometry before any sizes are
        // compared. The result is ignored, so the case goes on even if the window was not exposed
        // in time.
        [[maybe_unused]] bool exposed = QTest::qWaitForWindowExposed(_screen.get());
        return *_screen;
    }

    void waitForStartup(HomeScreen& screen)
    {
        // QTRY processes events between its polls, for up to 5 s, so queued start-up work can run
        // while this waits.
        QTRY_VERIFY_WITH_TIMEOUT(screen.startupFinished(), 5000);
    }

private slots:
    void initTestCase()
    {
        // The services are registered once for all cases; init then replaces only the preferences.
        registerCoreServices();
        // Keyring entries made by these cases go under a service name used only by this test.
        Services::setCredentials(std::make_shared<KeychainCredentialStore>(QStringLiteral("tessaly-home-test")));
        // QCoro::waitFor blocks until the bundled fonts are loaded, so the theme below is applied
        // only after they exist.
        QCoro::waitFor(loadBundledAppFonts());
        AppTheme::apply(*qApp, fontPyidaungsu);
    }

    void init()
    {
        // The preferences are swapped before any screen exists, because the screen reads them
        // while it is built. startupReadsSettingsAndRunsFirstFrameStep writes settings first and
        // finds the watermark already set when make returns. QDir::removeRecursively also returns
        // true when the folder does not exist yet, as on the first case.
        Services::setPreferences(
            std::make_shared<SettingsPreferences>(QDir::homePath() + QStringLiteral("/prefs-%1.ini").arg(++_run)));
        // Every case starts with an empty history.
        QVERIFY(QDir(AppContext::defaultDataFolder() + QStringLiteral("/documents")).removeRecursively());
    }

    // The screen goes after each case, so every case starts from a new one built by make.
    void cleanup() { _screen.reset(); }

    void titleBarFollowsWindowWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("compact");
        // The rows sit on both sides of the compact limit: 719 is compact and 720 is wide, with
        // 360 and 1280 further out.
        QTest::newRow("719: compact") << 719 << true;
        QTest::newRow("720: wide") << 720 << false;
        QTest::newRow("1280: wide") << 1280 << false;
        QTest::newRow("360: compact") << 360 << true;
    }

    void titleBarFollowsWindowWidth()
    {
        QFETCH(int, width);
        QFETCH(bool, compact);
        // The height stays at 700, so only the width decides the mode.
        HomeScreen& s = make(width, 700);
        // History gets a do-nothing handler because an action without a handler hides its button
        // (see actionsAppearOnceWired). Without it, the wide-mode History check below would fail.
        s.setActionHandler(ActionId::History, [] {});
        QCOMPARE(s.isCompact(), compact);
        QCOMPARE(s.title()->text, QStringLiteral("Tessaly"));
        // The title text is 18 when compact and 24 when wide.
        QCOMPARE(s.title()->fontSize, compact ? 18.0 : 24.0);
        QVERIFY(s.title()->isVisible());
        // The second argument of actionButton picks the compact bar's copy of a button. In compact
        // mode BatchTranslate and the More-tools button show there, while the wide copies, History
        // and More are hidden. Wide mode is the reverse.
        QCOMPARE(s.actionButton(ActionId::BatchTranslate, true)->isVisible(), compact);
        QCOMPARE(s.moreToolsButton()->isVisible(), compact);
        QCOMPARE(s.actionButton(ActionId::BatchTranslate)->isVisible(), !compact);
        QCOMPARE(s.actionButton(ActionId::History)->isVisible(), !compact);
        QCOMPARE(s.moreButton()->isVisible(), !compact);
        // No spacing before the title: it follows the drawer slot directly.
        QVERIFY(s.title()->geometry().left() <= 4 + (s.drawerButton()->isVisible() ? 48 : 0));
    }

    void bodyFollowsBodyWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("sideBySide");
        QTest::newRow("899: stacked") << 899 << false;
        QTest::newRow("900: side by side") << 900 << true;
        QTest::newRow("1281: side by side") << 1281 << true;
    }

    void bodyFollowsBodyWidth()
    {
        QFETCH(int, width);
        QFETCH(bool, sideBySide);
        HomeScreen& s = make(width, 800);
        auto* video = new Band;
        auto* editor = new QWidget;
        // The video area is a Band, so it asks the layout for a height of 16:9 of its width.
        s.setVideoArea(video);
        s.setEditorArea(editor);
        // The body takes the full window width, so the window width alone picks stacked or side by
        // side.
        QCOMPARE(s.body()->width(), width);
        QCOMPARE(s.isSideBySide(), sideBySide);

        // A splitter between the columns: the video takes 60 % beside the
        // list and its whole column's height less the timeline under it;
        // stacked, it sits above the list.
        const QRect videoRect(video->mapTo(s.body(), QPoint(0, 0)), video->size());
        // Both rectangles are in body coordinates, so the title bar above the body does not shift
        // the numbers.
        const QRect editorRect(editor->mapTo(s.body(), QPoint(0, 0)), editor->size());
        const int h = s.body()->height();
        // In both layouts the timeline starts right under the video, one splitter handle lower: y
        // = video bottom + 1 + handle width.
        QCOMPARE(s.timeline()->mapTo(s.body(), QPoint(0, 0)).y(), videoRect.bottom() + 1 + s.videoSplit()->handleWidth());
        if (sideBySide) {
            QCOMPARE(videoRect.topLeft(), QPoint(0, 0));
            // Beside the list, the video, the handle and the timeline add up to exactly the body
            // height.
            QCOMPARE(videoRect.height() + s.videoSplit()->handleWidth() + s.timeline()->height(), h);
            // Worked: at 900 the expected width is (900 - 5) * 0.6 = 537. At 1281 it is 765.6, so
            // 765 or 766 pass within the 1 px allowed for rounding.
            QVERIFY2(std::abs(videoRect.width() - (width - 5) * 0.6) <= 1, qPrintable(QString::number(videoRect.width())));
            QVERIFY(editorRect.left() > videoRect.right());
            // The editor column reaches the body's right edge.
            QCOMPARE(editorRect.right(), width - 1);
        } else {
            QCOMPARE(videoRect.topLeft(), QPoint(0, 0));
            QCOMPARE(videoRect.width(), width);
            // At 899 the Band would ask for 505 px; the check only needs at least 200.
            QVERIFY(videoRect.height() >= 200);
            QVERIFY(editorRect.top() > videoRect.bottom());
            QCOMPARE(editorRect.width(), width);
        }
        // Both layouts end with the editor on the body's last row of pixels.
        QCOMPARE(editorRect.bottom(), h - 1);
    }

    void batchTranslateNeedsCues()
    {
        HomeScreen& s = make();
        int opened = 0;
        s.setActionHandler(ActionId::BatchTranslate, [&] { ++opened; });
        // The spy counts every message posted through the state, whatever the source.
        QSignalSpy messages(&s.state().messages, &UserMessages::message);

        // With no cues the handler is not called. One message is posted and shown in the bar
        // instead.
        s.actionButton(ActionId::BatchTranslate)->click();
        QCOMPARE(opened, 0);
        QCOMPARE(messages.count(), 1);
        QVERIFY(s.messageBar()->isVisible());
        QCOMPARE(s.messageBar()->text(), HomeScreen::noSubtitlesMessage());
        // bottom() equals height - 1 only when the bar touches the window's lower edge.
        QVERIFY(s.messageBar()->geometry().bottom() == s.height() - 1);

        // 600 is under 720, so the screen turns compact and the compact copy of the button is the
        // one to press.
        s.resize(600, 800);
        s.actionButton(ActionId::BatchTranslate, true)->click();
        QCOMPARE(opened, 0);
        QCOMPARE(messages.count(), 2);

        // Inserting at count() appends one empty cue. One cue is enough for the handler to run and
        // for no further message.
        s.state().document.insertCue(s.state().document.count(), SubtitleItem{});
        s.actionButton(ActionId::BatchTranslate, true)->click();
        QCOMPARE(opened, 1);
        QCOMPARE(messages.count(), 2);

        // The message goes away by itself.
        QTRY_VERIFY_WITH_TIMEOUT(!s.messageBar()->isVisible(), HomeScreen::messageDurationMs + 2000);
    }

    void actionsAppearOnceWired()
    {
        HomeScreen& s = make();
        // An empty std::function counts as no handler, so these buttons hide, and so does the
        // drawer button after setDrawer(nullptr). BatchTranslate stays visible although this case
        // set no handler for it.
        for (ActionId a : {ActionId::VideoToSrt, ActionId::Whisper, ActionId::History, ActionId::Export})
            s.setActionHandler(a, {});
        s.setDrawer(nullptr);
        for (ActionId a : {ActionId::VideoToSrt, ActionId::Whisper, ActionId::History})
            QVERIFY(!s.actionButton(a)->isVisible());
        QVERIFY(!s.exportButton()->isVisible());
        QVERIFY(!s.drawerButton()->isVisible());
        QVERIFY(s.actionButton(ActionId::BatchTranslate)->isVisible());

        QList<ActionId> pressed;
        // Each lambda copies its own a, so the list records which button ran, in press order.
        for (ActionId a : {ActionId::VideoToSrt, ActionId::Whisper, ActionId::History, ActionId::Export})
            s.setActionHandler(a, [&pressed, a] { pressed << a; });
        s.actionButton(ActionId::VideoToSrt)->click();
        s.actionButton(ActionId::Whisper)->click();
        s.actionButton(ActionId::History)->click();
        s.exportButton()->click();
        QCOMPARE(pressed, (QList<ActionId>{ActionId::VideoToSrt, ActionId::Whisper, ActionId::History,
                                             ActionId::Export}));
        // The export button floats at the bottom right.
        QCOMPARE(s.exportButton()->text(), QStringLiteral("EXPORT"));
        // right() is x + width - 1, so a right() of width - 17 leaves 16 px to the window's right
        // edge. The same margin holds at the bottom.
        QCOMPARE(s.exportButton()->geometry().right(), s.width() - 17);
        QCOMPARE(s.exportButton()->geometry().bottom(), s.height() - 17);

        // Compact: the same actions under "More tools", in order.
        s.resize(600, 800);
        // Cleared so that only the menu triggers below are counted.
        pressed.clear();
        QStringList entries;
        // Entries of unwired actions hide rather than leave the menu, so only the visible ones are
        // listed. The text after a tab is the key hint.
        for (QAction* a : s.moreToolsMenu()->actions())
            if (a->isVisible())
                entries << a->text().section(QLatin1Char('\t'), 0, 0);  // the label, without its key
        // BatchTranslate is not in the menu, since it has its own compact button. About is listed
        // although this case wires no handler for it.
        QCOMPARE(entries, (QStringList{"Video to SRT", "Whisper", "History", "About"}));
        // The entries are triggered out of menu order, so the result shows that each entry calls
        // its own handler.
        s.moreToolsAction(ActionId::History)->trigger();
        s.moreToolsAction(ActionId::VideoToSrt)->trigger();
        QCOMPARE(pressed, (QList<ActionId>{ActionId::History, ActionId::VideoToSrt}));
    }

    void whisperReadsWorkingWhileTranscribing()
    {
        HomeScreen& s = make();
        int runs = 0;
        s.setActionHandler(ActionId::Whisper, [&] { ++runs; });
        // Starting a transcription relabels both the bar button and its menu entry, and disables
        // both.
        s.state().transcription.start();
        QCOMPARE(s.actionButton(ActionId::Whisper)->text(), QStringLiteral("Working..."));
        QVERIFY(!s.actionButton(ActionId::Whisper)->isEnabled());
        QCOMPARE(s.moreToolsAction(ActionId::Whisper)->text(), QStringLiteral("Working..."));
        QVERIFY(!s.moreToolsAction(ActionId::Whisper)->isEnabled());
        // triggerAction is held back in the same way as the disabled button, so the handler stays
        // uncalled.
        s.triggerAction(ActionId::Whisper);
        QCOMPARE(runs, 0);

        // finish restores the label, and a click runs the handler again.
        s.state().transcription.finish();
        QCOMPARE(s.actionButton(ActionId::Whisper)->text(), QStringLiteral("Whisper"));
        s.actionButton(ActionId::Whisper)->click();
        QCOMPARE(runs, 1);
    }

    void mergeBarShowsExportProgress_data()
    {
        QTest::addColumn<double>("progress");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("shownStatus");
        QTest::addColumn<QString>("percent");
        QTest::addColumn<bool>("determinate");
        // The percentage is progress * 100, rounded: 0.456 gives 46 % and 0.999 gives 100 %. 0.0
        // with no status and exactly 1.0 both leave the bar without a range. An empty status shows
        // "Merging...".
        QTest::newRow("start") << 0.0 << QString() << "Merging..." << "0%" << false;
        QTest::newRow("middle") << 0.456 << "Burning subtitles" << "Burning subtitles" << "46%" << true;
        QTest::newRow("almost") << 0.999 << "Finishing" << "Finishing" << "100%" << true;
        QTest::newRow("done") << 1.0 << "Checking output" << "Checking output" << "100%" << false;
    }

    void mergeBarShowsExportProgress()
    {
        QFETCH(double, progress);
        QFETCH(QString, status);
        QFETCH(QString, shownStatus);
        QFETCH(QString, percent);
        QFETCH(bool, determinate);
        HomeScreen& s = make();
        // The bar stays hidden until an export job begins.
        QVERIFY(!s.mergeBar()->isVisible());
        s.state().exportJob.begin(MergeExportOps::mergeQualityConfig(MergeExportQuality::medium));
        s.state().exportJob.updateProgress(status, progress);
        QVERIFY(s.mergeBar()->isVisible());
        // The status is compared through the label's tool tip, which carries the full status text.
        QCOMPARE(s.mergeBar()->findChild<QLabel*>(QStringLiteral("mergeStatus"))->toolTip(), shownStatus);
        QCOMPARE(s.mergeBar()->findChild<QLabel*>(QStringLiteral("mergePercent"))->text(), percent);
        // The ETA text comes from the job itself, so this check does not depend on how fast the
        // case runs.
        QCOMPARE(s.mergeBar()->findChild<QLabel*>(QStringLiteral("mergeEta"))->text(), QStringLiteral("ETA: ") + s.state().exportJob.etaText());
        auto* bar = s.mergeBar()->findChild<QProgressBar*>(QStringLiteral("mergeProgress"));
        // Qt draws a busy bar when maximum is 0, so maximum() > 0 tells the two kinds apart.
        QCOMPARE(bar->maximum() > 0, determinate);
        // In determinate mode the range is in thousandths: 0.456 gives 456 and 0.999 gives 999.
        if (determinate)
            QCOMPARE(bar->value(), int(std::lround(progress * 1000)));
        // The bar is pinned to the window's bottom edge, like the message bar.
        QCOMPARE(s.mergeBar()->geometry().bottom(), s.height() - 1);

        // Finishing the job hides the bar at once.
        s.state().exportJob.finish();
        QVERIFY(!s.mergeBar()->isVisible());
    }

    // Narrow: the drawer lies over the screen and a press beside it closes it.
    void drawerOpensAndCloses()
    {
        // At 600 px the screen is compact, so the drawer button shows.
        HomeScreen& s = make(600, 800);
        s.setDrawer(new QLabel(QStringLiteral("drawer content")));
        QVERIFY(s.drawerButton()->isVisible());
        s.drawerButton()->click();
        QVERIFY(s.isDrawerOpen());
        QVERIFY(s.drawer()->isVisible());
        // The overlay is found by object name, not by type.
        auto* overlay = s.findChild<QWidget*>(QStringLiteral("drawerOverlay"));
        // The point is in the overlay's own coordinates, 10 px from its right edge at half height.
        QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(s.width() - 10, s.height() / 2));
        QVERIFY(!s.isDrawerOpen());
    }

    void startupReadsSettingsAndRunsFirstFrameStep()
    {
        // The model file really exists, unlike in missingWhisperModelIsForgottenAfterFirstFrame,
        // so the path survives the start-up check.
        const QString model = _dir.filePath(QStringLiteral("ggml-base.bin"));
        writeFile(model, "model");
        Preferences& p = Services::preferences();
        p.setString(QStringLiteral("native_whisper_model_path"), model);
        p.setString(QStringLiteral("watermark_text"), QStringLiteral("Studio"));
        // The history as older versions kept it, inside the preferences file.
        p.setString(QStringLiteral("master_db_final"),
                    QStringLiteral(R"([{"name":"a.srt","content":"x"},{"name":"clip.MP4","content":"y"},7])"));
        // Synced so the values are on disk before the screen reads them.
        QVERIFY(p.sync().ok);
        HomeScreen& s = make();
        // The watermark is read by the time make returns, before start-up finishes.
        QCOMPARE(s.state().overlays.watermark().text, QStringLiteral("Studio"));
        s.drawerButton()->click();   // the drawer shows what was read
        // QTRY is used because the field may fill after the click returns.
        QTRY_COMPARE(s.findChild<QLineEdit*>(QStringLiteral("watermarkField"))->text(), QStringLiteral("Studio"));
        // With no stored output folder, the path ends in "/Tessaly".
        QVERIFY(s.state().outputFolder.path().endsWith(QStringLiteral("/Tessaly")));
        waitForStartup(s);
        // The model path is still set after start-up because the file exists.
        QCOMPARE(s.state().whisperModel.path(), std::optional<QString>(model));
        // Moved after the first frame: one record, and a preferences file
        // without it that keeps every other setting, also after the next write.
        QTRY_COMPARE(s.state().history.entries().size(), 1);
        // The record is stored before the old key leaves the file: wait for both.
        const auto iniText = [&p] {
            // The file is opened anew on each call, so every poll sees it as it is now.
            QFile ini(p.location());
            return ini.open(QIODevice::ReadOnly) ? ini.readAll() : QByteArray();
        };
        QTRY_VERIFY(!iniText().contains("master_db_final"));
        // Of the three old items, only the a.srt object becomes a record; clip.MP4 and the bare 7
        // leave none.
        QCOMPARE(s.state().history.entries().first().name, QStringLiteral("a.srt"));
        // The record's content is looked up through recentDocuments by the record's key.
        QCOMPARE(s.state().recentDocuments.content(s.state().history.entries().first().key), QStringLiteral("x"));
        // One more write after the move: the old key must stay out of the rewritten file, and the
        // other keys must stay in.
        p.setString(QStringLiteral("watermark_text"), QStringLiteral("Studio 2"));
        QVERIFY(p.sync().ok);
        const QByteArray written = iniText();
        QVERIFY2(!written.contains("master_db_final"), written.constData());
        QVERIFY(written.contains("watermark_text=Studio 2"));
        // Only the key is checked here, not how its path value is written.
        QVERIFY(written.contains("native_whisper_model_path="));
    }

    void missingWhisperModelIsForgottenAfterFirstFrame()
    {
        // A path in the temporary folder that is never written, so no such file exists.
        const QString gone = _dir.filePath(QStringLiteral("deleted-model.bin"));
        Services::preferences().setString(QStringLiteral("native_whisper_model_path"), gone);
        HomeScreen& s = make();
        // The path is read at construction, before the existence check.
        QCOMPARE(s.state().whisperModel.path(), std::optional<QString>(gone));  // before the first frame
        waitForStartup(s);
        // After start-up the state forgets the path.
        QVERIFY(!s.state().whisperModel.path());
        // The preference itself still holds the path; only the state drops it.
        QCOMPARE(Services::preferences().getString(QStringLiteral("native_whisper_model_path")),
                 std::optional<QString>(gone));
        // Nothing supplied old history here, so no record appears.
        QVERIFY(s.state().history.entries().isEmpty());
    }

    void incomingFileFillsTheCueList()
    {
        // The name contains a space, which both shown names below keep.
        const QString srt = _dir.filePath(QStringLiteral("episode 1.srt"));
        writeFile(srt, kSrt);
        // A call made before the screen listens is delivered when it starts.
        OpenFileChannel::instance().invoke(QStringLiteral("openFile"), srt);
        // The screen is made after the call, so delivery waits for it.
        HomeScreen& s = make();
        // QTRY is used because the file is read after make returns.
        QTRY_COMPARE(s.state().document.cues().size(), 2);
        QCOMPARE(s.state().document.cues()[1].translated, QStringLiteral("မင်္ဂလာပါ"));
        QCOMPARE(s.state().document.shownName(), QStringLiteral("episode 1.srt"));
        QCOMPARE(s.state().document.shownFileName(), QStringLiteral("episode 1.srt"));
        // The first cue becomes the current one.
        QCOMPARE(s.state().document.currentIndex(), 0);
        // The same as a pick: the path and a history record come with it.
        QCOMPARE(s.state().document.path(), std::optional<QString>(srt));
        // Flushed so the new record is in entries before it is read.
        s.state().history.flush();
        QCOMPARE(s.state().history.entries().value(0).name, QStringLiteral("episode 1.srt"));
        // The record's key is the one keyForPath derives from the path.
        QCOMPARE(s.state().history.entries().value(0).key, RecentDocuments::keyForPath(srt));

        // Another file while running.
        const QString vtt = _dir.filePath(QStringLiteral("talk.vtt"));
        // A WebVTT file with one cue.
        writeFile(vtt, "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nOne\n");
        OpenFileChannel::instance().invoke(QStringLiteral("openFile"), vtt);
        // The running screen replaces the document, so the count drops from 2 to 1.
        QTRY_COMPARE(s.state().document.cues().size(), 1);
        QCOMPARE(s.state().document.shownName(), QStringLiteral("talk.vtt"));
    }

    void incomingVideoAndImageOpenByKind()
    {
        // A real player factory, so the video can actually load.
        Services::setVideoPlayers(std::make_shared<QtVideoPlayerFactory>());
        // A video named like nothing in particular: its first bytes decide.
        const QString clip = _dir.filePath(QStringLiteral("take 2.data"));
        // ffmpeg, found on the path, makes a 1 s, 160×90 H.264 MP4 under a .data name, so the
        // extension says nothing about the kind.
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                                "testsrc2=size=160x90:rate=25:duration=1", "-c:v", "libx264",
                                                "-pix_fmt", "yuv420p", "-f", "mp4", clip});
        // Up to 60 s for ffmpeg; an exit code of 0 shows the file was made.
        QVERIFY(ffmpeg.waitForFinished(60000));
        QCOMPARE(ffmpeg.exitCode(), 0);
        const QString logo = _dir.filePath(QStringLiteral("brand.png"));
        // A 40×20 image saved as PNG, to arrive as an image file.
        QImage red(40, 20, QImage::Format_ARGB32);
        red.fill(Qt::red);
        QVERIFY(red.save(logo));

        HomeScreen& s = make();
        // Unlike the subtitle case, this call comes after start-up.
        waitForStartup(s);
        OpenFileChannel::instance().invoke(QStringLiteral("openFile"), clip);
        // The player must exist and be initialized, within 20 s.
        QTRY_VERIFY_WITH_TIMEOUT(s.state().player.player() && s.state().player.player()->isInitialized(), 20000);
        QCOMPARE(s.state().player.videoPath(), std::optional<QString>(clip));
        // The videoPath is set before loading ends, so this waits for loading to end.
        QTRY_VERIFY(!s.state().player.isLoading());

        // An image opens as the logo overlay, and the stored logo path must name an existing file.
        OpenFileChannel::instance().invoke(QStringLiteral("openFile"), logo);
        QTRY_VERIFY(s.state().overlays.logo().path.has_value());
        QVERIFY(QFileInfo::exists(*s.state().overlays.logo().path));
    }

    void unreadableIncomingFileChangesNothing_data()
    {
        // Columns: the channel method, the file name to write (empty: none is written), its bytes,
        // and the start of the expected message (empty: no message).
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("said");
        // Text in other encodings opens; binary data does not.
        QTest::newRow("not text") << "openFile" << "scan.srt" << QByteArray("1\n00:00:01,000\0\x01\x89PNG\0\n", 22)
                                  << "Could not read the subtitle file scan.srt";
        // The explicit lengths keep the embedded zero bytes in the data, in this row and in the
        // one above.
        QTest::newRow("cut off in a character") << "openFile" << "cut.srt"
                                                << QByteArray("\xff\xfe" "1\0\n\0\0\x10\x10", 9)
                                                << "Could not read the subtitle file cut.srt";
        // An empty name writes nothing, so the channel gets the path of missing.srt, which does
        // not exist.
        QTest::newRow("missing file") << "openFile" << "" << QByteArray()
                                      << "Tessaly can't open missing.srt: the file was not found.";
        QTest::newRow("not a known kind") << "openFile" << "notes.bin" << QByteArray("\x00\x01binary\x02", 9)
                                          << "Tessaly can't open notes.bin: it is not a video, subtitle, font or image file.";
        // A method other than openFile, with a file that would open: nothing changes and no
        // message comes.
        QTest::newRow("other method") << "closeFile" << "fine.srt" << kSrt << "";
    }

    void unreadableIncomingFileChangesNothing()
    {
        QFETCH(QString, method);
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, said);
        HomeScreen& s = make();
        waitForStartup(s);
        // One cue is added first, so "changes nothing" means it is still the only cue afterwards.
        s.state().document.insertCue(s.state().document.count(), SubtitleItem{});
        const QString path = _dir.filePath(name.isEmpty() ? QStringLiteral("missing.srt") : name);
        if (!name.isEmpty())
            writeFile(path, bytes);
        // The spies are made after the setup, so they count only what the channel call causes.
        QSignalSpy replaced(&s.state().document, &SubtitleDocument::cuesReplaced);
        QSignalSpy messages(&s.state().messages, &UserMessages::message);
        // Only rows whose message starts with "Could not read" log this warning.
        // QTest::ignoreMessage also fails the case if the warning never appears.
        if (said.startsWith(QLatin1String("Could not read")))
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Subtitle file read failed: ")));
        OpenFileChannel::instance().invoke(method, path);
        // The checks wait for the opening job to stop, so they see the end state.
        QTRY_VERIFY(!s.state().opening.isRunning());
        QCOMPARE(s.state().document.cues().size(), 1);
        QCOMPARE(s.state().document.shownName(), QStringLiteral("NO SUBTITLE SELECTED"));
        QCOMPARE(replaced.count(), 0);
        // startsWith is used, so the message may carry more text after the expected part.
        QCOMPARE(messages.count(), said.isEmpty() ? 0 : 1);
        if (!said.isEmpty())
            QVERIFY2(messages.at(0).at(0).toString().startsWith(said), qPrintable(messages.at(0).at(0).toString()));
    }

    void bigFileIsReadOffTheWindowThread_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("read to the end") << false;
        QTest::newRow("cancelled") << true;
    }

    void bigFileIsReadOffTheWindowThread()
    {
        QFETCH(bool, cancel);
        // 100 000 cues.
        const int cues = 100000;
        const QString srt = _dir.filePath(QStringLiteral("long film.srt"));
        QByteArray bytes;
        for (int i = 0; i < cues; ++i) {
            // Cue i starts at i * 2'000'000 and lasts 1'500'000 Duration units: cue 0 runs from 0
            // to 1'500'000, cue 1 from 2'000'000 to 3'500'000.
            const Duration start{i * 2'000'000LL};
            // Each cue's text ends with its number, 1 to 100000.
            bytes += QStringLiteral("%1\n%2\nမင်္ဂလာပါ %1\n\n")
                         .arg(i + 1)
                         .arg(timestampFromDurations(start, start + Duration{1'500'000}))
                         .toUtf8();
        }
        writeFile(srt, bytes);
        HomeScreen& s = make();
        waitForStartup(s);
        QSignalSpy replaced(&s.state().document, &SubtitleDocument::cuesReplaced);
        QSignalSpy messages(&s.state().messages, &UserMessages::message);
        OpenFileChannel::instance().invoke(QStringLiteral("openFile"), srt);
        // Back in the event loop before the file is read: the window keeps answering.
        QVERIFY(s.state().opening.isRunning());
        // Nothing has been replaced yet when the call returns.
        QCOMPARE(replaced.count(), 0);
        // The cancel comes while the read is still running.
        if (cancel)
            s.state().opening.requestCancel();
        // Up to 60 s for 100 000 cues.
        QTRY_VERIFY_WITH_TIMEOUT(!s.state().opening.isRunning(), 60000);
        // A full read replaces the cues once; a cancelled read never does.
        QCOMPARE(replaced.count(), cancel ? 0 : 1);
        // This case adds no cue first, so a cancelled open leaves zero cues.
        QCOMPARE(s.state().document.cues().size(), cancel ? 0 : cues);
        QCOMPARE(s.state().document.shownName(), cancel ? QStringLiteral("NO SUBTITLE SELECTED") : QStringLiteral("long film.srt"));
        // Neither outcome posts a message; a cancel is silent.
        QCOMPARE(messages.count(), 0);
        // The last cue carries the number 100000.
        if (!cancel)
            QCOMPARE(s.state().document.cues().last().translated, QStringLiteral("မင်္ဂလာပါ %1").arg(cues));
    }

    void openingBarShowsProgressAndCancels()
    {
        HomeScreen& s = make();
        // The opening bar is found by type.
        auto* bar = s.findChild<OpeningBar*>();
        QVERIFY(bar);
        JobProgress& opening = s.state().opening;
        QSignalSpy cancelled(&opening, &JobProgress::cancelRequested);
        // openingStatus builds the text checked below, "Opening long film.srt…".
        opening.start(SubtitleFileOpener::openingStatus(QStringLiteral("long film.srt")));
        // Not at once: quick reads never show it.
        QVERIFY(!bar->isVisible());
        QTRY_VERIFY(bar->isVisible());
        // The floating EXPORT button moves up: it never covers the percentage or Cancel.
        auto* exportButton = s.findChild<QPushButton*>(QStringLiteral("exportButton"));
        // QTRY is used because the button moves only after the layout has run again.
        QTRY_VERIFY(!exportButton->geometry().intersects(bar->geometry()));
        // The percentage is cut, not rounded: 0.427 shows 42 %, whereas the merge bar shows 46 %
        // for 0.456.
        opening.setProgress(0.427);
        QCOMPARE(bar->findChild<QLabel*>(QStringLiteral("openingPercent"))->text(), QStringLiteral("42%"));
        // fullText gives the status as set, whatever the label has room to draw.
        QCOMPARE(bar->findChild<homescreen::ElidedLabel*>(QStringLiteral("openingStatus"))->fullText(),
                 QStringLiteral("Opening long film.srt…"));
        // One click on Cancel emits cancelRequested once. The click does not finish the job;
        // finish below hides the bar at once, with no delay.
        QTest::mouseClick(bar->findChild<QPushButton*>(QStringLiteral("openingCancel")), Qt::LeftButton);
        QCOMPARE(cancelled.count(), 1);
        opening.finish();
        QVERIFY(!bar->isVisible());
    }

    // Closing the window writes the change still waiting for its delay,
    // waiting for the disk; when that write fails the user is told before the
    // window goes, and it goes all the same.
    void closingWritesPendingSettings_data()
    {
        QTest::addColumn<bool>("diskFull");
        // Both rows close the same window; only the disk-full row limits the file size during
        // close().
        QTest::newRow("written") << false;
        QTest::newRow("disk full: told, then closed") << true;
    }

    void closingWritesPendingSettings()
    {
        QFETCH(bool, diskFull);
        HomeScreen& s = make();
        // After start-up, a sync puts everything pending on disk, and those bytes are the baseline
        // for the failed-write row.
        waitForStartup(s);
        const QString file = Services::preferences().location();
        QVERIFY(Services::preferences().sync().ok);
        const QByteArray before = fileBytes(file);
        // 3000 copies of one non-Latin character: a long value, so the file to write outgrows the
        // 4096-byte limit set in the disk-full row.
        const QString mark(3000, QChar(0x1000));
        s.state().style.update([](SubtitleStyle& style) { style.fontSize = 33; });
        s.state().overlays.updateWatermark([&](WatermarkSettings& watermark) { watermark.text = mark; });
        // The overlay write is still waiting for its timer when close() is called.
        QVERIFY(s.state().persistOverlayTimer.isActive());

        QString told;
        // Every 20 ms the timer looks for a modal message box, keeps its text and accepts it, so a
        // box shown during close() does not block the case. With no box, told stays empty.
        QTimer answer;
        connect(&answer, &QTimer::timeout, this, [&told] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                told = box->text();
                box->accept();
            }
        });
        answer.start(20);
        {
            // The optional holds a limit only in the disk-full row, and only inside these braces,
            // around close().
            std::optional<tessaly_test::FileSizeLimit> limit;
            if (diskFull)
                limit.emplace(4096);
            // close() returns true in both rows.
            QVERIFY(s.close());
        }
        QVERIFY(!s.isVisible());
        if (diskFull) {
            // The message starts with the fixed text of failedMessage (given an empty reason and
            // trimmed) and names the reason.
            QVERIFY2(told.startsWith(SettingsWrites::failedMessage({}).trimmed())
                         && told.contains(QStringLiteral("the file is larger than the disk allows")),
                     qPrintable(told));
            // A failed write leaves the file byte for byte as it was.
            QCOMPARE(fileBytes(file), before);
        } else {
            QCOMPARE(told, QString());
            // A new reader on the same file shows that the values reached the disk.
            const SettingsPreferences written(file);
            // value_or(-1) turns a missing key into a failing comparison.
            QCOMPARE(written.getDouble(QStringLiteral("overlay_font_size")).value_or(-1), 33.0);
            QCOMPARE(written.getString(QStringLiteral("watermark_text")), std::optional<QString>(mark));
        }
    }

    void screenshots()
    {
        // The pictures go into the build folder; mkpath creates it when needed.
        const QString out = QStringLiteral(TESSALY_BINARY_DIR "/screenshots");
        QDir().mkpath(out);
        for (const auto& [width, height, name] :
             {std::tuple{1280, 800, "home-wide.png"}, std::tuple{600, 900, "home-compact.png"}}) {
            // The areas and actions as the application wires them.
            HomeScreen& s = make(width, height);
            // Each picture shows an export in progress and, because BatchTranslate is triggered
            // with no cues, the no-subtitles message.
            s.state().exportJob.begin(MergeExportOps::mergeQualityConfig(MergeExportQuality::medium));
            s.state().exportJob.updateProgress(QStringLiteral("Burning subtitles into the video (batch 2 of 3)"), 0.37);
            s.triggerAction(ActionId::BatchTranslate);
            // The title is held at 0.1 before the grab.
            s.title()->freezeAt(0.1);
            // The 50 ms wait lets the bars paint before the grab.
            QTest::qWait(50);
            QVERIFY(s.grab().save(out + QLatin1Char('/') + QLatin1String(name)));
        }
    }
};

// QTEST_MAIN creates the QApplication and runs each private slot as a case, data rows included.
// The moc include is needed because the Q_OBJECT class lives in this .cpp file.
QTEST_MAIN(TestHomeScreen)
#include "tst_home_screen.moc"
