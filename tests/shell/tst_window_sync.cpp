// Sync in the window: Subtitles → Sync to Speech… and Sync to Subtitle…
// find the fit off the UI thread and draw it over the waveform with a line
// saying what it is; a split point can be dragged to another pause; Apply
// makes it one undo step; a fit that cannot be trusted is named and nothing
// changes. A clip with espeak-ng speech and a 30-s advert mid-way, real
// player, offscreen window.

#include "engine/core/FfmpegProcessRunner.h"
#include "platform/KeychainCredentialStore.h"
#include "platform/QtVideoPlayer.h"
#include "platform/core/AppFonts.h"
#include "platform/core/SettingsPreferences.h"
#include "shell/AppTheme.h"
#include "shell/HomeScreen.h"
#include "timeline/SpeechFixture.h"
#include "timeline/TimelinePanel.h"
#include "timeline/TimelineView.h"
#include "timeline/core/TimingEdits.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include "support/HomeWindow.h"
#include <QTest>

using namespace speechfixture;

namespace {

// A picker that returns whatever path the test last set, named by its file name. Folder picks are
// always declined.
class OnePick : public FilePicker {
public:
    QString path;
    QCoro::Task<std::optional<PickedFile>> pickFile(FilePickRequest) override
    {
        co_return PickedFile{path, QFileInfo(path).fileName(), {}};
    }
    QCoro::Task<std::optional<QString>> pickFolder(QString) override { co_return std::nullopt; }
};

// Sends a synthetic left-button event at a fractional x, which comes from time-to-pixel
// conversion. Presses and releases report the left button as the one that changed, and moves
// report none. The button is held for every event except the release.
void sendMouse(QWidget& w, QEvent::Type type, double x, int y)
{
    const QPointF local(x, y);
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
    QMouseEvent event(type, local, w.mapToGlobal(local), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      held, Qt::NoModifier);
    QApplication::sendEvent(&w, &event);
}

bool writeText(const QString& path, const QString& text)
{
    QFile f(path);
    // Fails if the file cannot be opened or nothing is written, so empty text also counts as
    // failure.
    return f.open(QIODevice::WriteOnly) && f.write(text.toUtf8()) > 0;
}

// The largest difference in start time, in ms, between cues at the same index. Lists of different
// lengths start at the maximum, so any threshold check fails. For example, starts of 1000 and 1060
// against 1040 and 1000 give 60.
qint64 worstStartError(const QList<CueTiming>& a, const QList<CueTiming>& b)
{
    qint64 worst = a.size() == b.size() ? 0 : std::numeric_limits<qint64>::max();
    for (int i = 0; i < std::min(a.size(), b.size()); ++i)
        worst = std::max(worst, std::abs(a[i].startMs - b[i].startMs));
    return worst;
}

} // namespace

Q_DECLARE_METATYPE(ActionId)

class TestWindowSync : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<HomeScreen> _screen;
    std::shared_ptr<OnePick> _picker;
    QTemporaryDir _dir;
    QString _clip;
    QList<CueTiming> _truth;      // of the clip
    QList<CueTiming> _withoutAd;  // the subtitle as timed for the film without the advert
    int _run = 0;

    // A 1280x800 window with the clip and the subtitle timed without the advert.
    HomeScreen* openWindow()
    {
        _screen = std::make_unique<HomeScreen>();
        HomeScreen& s = *_screen;
        if (!tessaly_test::showActive(s, QSize(1280, 800)) || !tessaly_test::openVideoPaused(s, _clip))
            return nullptr;
        const QString srt = _dir.filePath(QStringLiteral("film.srt"));
        OpenFileChannel::instance().invoke(QStringLiteral("openFile"), srt);
        QElapsedTimer clock;
        clock.start();
        // Polls every 20 ms because the file opens asynchronously.
        while (s.state().document.count() != _withoutAd.size() && clock.elapsed() < 5000)
            QTest::qWait(20);
        return s.state().document.count() == _withoutAd.size() ? &s : nullptr;
    }

    // Runs the action and waits for the proposal (or for the line saying why there is none).
    static bool runSync(HomeScreen& s, ActionId action)
    {
        TimelinePanel* panel = s.timeline();
        s.actions().trigger(action);
        QElapsedTimer clock;
        clock.start();
        QTest::qWait(50);
        while (panel->syncJob().isRunning() && clock.elapsed() < 60000)
            QTest::qWait(20);
        QTest::qWait(50);
        return !panel->syncJob().isRunning();
    }

private slots:
    void initTestCase()
    {
        // The clip and the subtitle files are built once here and shared by every test.
        registerCoreServices();
        registerFfmpegRunner();
        Services::setCredentials(std::make_shared<KeychainCredentialStore>(QStringLiteral("tessaly-sync-test")));
        Services::setVideoPlayers(std::make_shared<QtVideoPlayerFactory>());
        _picker = std::make_shared<OnePick>();
        Services::setFilePicker(_picker);
        QCoro::waitFor(loadBundledAppFonts());
        AppTheme::apply(*qApp, fontPyidaungsu);

        std::vector<std::vector<qint16>> voices;
        for (const Phrase& phrase : phrases().mid(0, 10))
            voices.push_back(speak(phrase));
        const std::vector<double> starts = startsFor(voices);
        // The last start, plus the last voice's length in seconds (samples divided by kRate), plus
        // 2 s of tail.
        const double length = starts.back() + double(voices.back().size()) / kRate + 2;
        _withoutAd = makeClip(voices, starts, length).truth;
        // The same voices with a 30 s advert inserted half a second before the sixth phrase, which
        // makes the clip 30 s longer. film.srt gets the times without the advert, and english.srt
        // gets the true ones.
        const Clip clip = makeClip(voices, starts, length + 30, starts[5] - 0.5, 30,
                                   {speak({"en", "Buy the new phone today, only ninety nine dollars."})});
        _truth = clip.truth;
        _clip = _dir.filePath(QStringLiteral("film.mp4"));
        QVERIFY(writeClip(clip, _clip, true));
        QVERIFY(writeText(_dir.filePath(QStringLiteral("film.srt")), srtOf(_withoutAd)));
        QVERIFY(writeText(_dir.filePath(QStringLiteral("english.srt")), srtOf(_truth)));
        // The true times moved one hour (3,600,000 ms) later, so no cue overlaps the clip's speech
        // times. This file is used by the untrusted-fit test.
        QList<CueTiming> far;
        for (const CueTiming& c : _truth)
            far.append({c.startMs + 3600000, c.endMs + 3600000});
        QVERIFY(writeText(_dir.filePath(QStringLiteral("other-film.srt")), srtOf(far)));
    }

    void init()
    {
        // A fresh preferences file for each test, so no saved setting carries over.
        Services::setPreferences(
            std::make_shared<SettingsPreferences>(QDir::homePath() + QStringLiteral("/sync-%1.ini").arg(++_run)));
    }

    void cleanup() { _screen.reset(); }

    void proposalIsShownThenAppliedAsOneStep_data()
    {
        QTest::addColumn<ActionId>("action");
        QTest::addColumn<QString>("undoText");
        QTest::newRow("to speech") << ActionId::SyncToSpeech << QStringLiteral("Sync to speech");
        QTest::newRow("to a subtitle") << ActionId::SyncToSubtitle << QStringLiteral("Sync to subtitle");
    }

    void proposalIsShownThenAppliedAsOneStep()
    {
        QFETCH(ActionId, action);
        QFETCH(QString, undoText);
        _picker->path = _dir.filePath(QStringLiteral("english.srt"));
        HomeScreen* s = openWindow();
        QVERIFY(s);
        SubtitleDocument& doc = s->state().document;
        TimelinePanel* panel = s->timeline();
        // The undo count before the sync, so that Apply can be checked to add exactly one step.
        const int steps = doc.undoStack().count();
        QVERIFY(runSync(*s, action));

        // Shown, not applied: the document keeps its times until Apply.
        QVERIFY2(panel->syncProposal(), qPrintable(panel->statusLabel()->text()));
        // Two parts, before and after the advert, meet at one split, which is why the overlay has
        // one split.
        QCOMPARE(int(panel->syncProposal()->parts.size()), 2);
        QVERIFY(panel->syncRow()->isVisible());
        QVERIFY2(panel->syncSummary()->text().startsWith(QStringLiteral("2 parts split at")),
                 qPrintable(panel->syncSummary()->text()));
        QCOMPARE(TimingEdits::timesOf(doc), _withoutAd);
        QCOMPARE(panel->view()->syncOverlay()->splits.size(), size_t(1));

        QTest::mouseClick(panel->applyButton(), Qt::LeftButton);
        QVERIFY(!panel->syncRow()->isVisible());
        QVERIFY(!panel->view()->syncOverlay());
        QCOMPARE(doc.undoStack().count(), steps + 1);
        QCOMPARE(doc.undoStack().undoText(), undoText);
        // After Apply, every start is within 80 ms of the true time.
        QVERIFY(worstStartError(TimingEdits::timesOf(doc), _truth) <= 80);
        // A single undo restores the times without the advert.
        doc.undoStack().undo();
        QCOMPARE(TimingEdits::timesOf(doc), _withoutAd);
    }

    // The split handle dragged over the next cue hands that cue to the first
    // part (drawn at once where that part puts it); dragged back, Apply gives
    // the true times. The screenshot shows the proposal as it is offered.
    void splitPointCanBeMovedBeforeApplying()
    {
        HomeScreen* s = openWindow();
        QVERIFY(s);
        TimelinePanel* panel = s->timeline();
        TimelineView* view = panel->view();
        QVERIFY(runSync(*s, ActionId::SyncToSpeech));
        QVERIFY2(panel->syncProposal(), qPrintable(panel->statusLabel()->text()));
        // Zooms and scrolls so the cue checked below falls inside the grab.
        view->setPixelsPerSecond(14);
        view->setVisibleStartMs(15000);
        QTest::qWait(100);

        const QImage shot = panel->grab().toImage();
        // Unlike the other files, this one always saves the picture, falling back to a folder
        // under the build directory when the variable is unset.
        const QString folder =
            qEnvironmentVariable("TESSALY_SCREENSHOT_DIR", QStringLiteral(TESSALY_BINARY_DIR "/tests/shell"));
        QVERIFY(shot.save(folder + QStringLiteral("/sync-proposal.png")));
        qInfo().noquote() << "sync screenshot:" << folder + QStringLiteral("/sync-proposal.png");
        // The proposed place of cue 6 (after the advert) is drawn in green
        // in the lower part of the lane, where no cue is now.
        const CueTiming moved = view->syncOverlay()->proposed[5];
        // Takes the x of the middle of cue 6's proposed span and a y 6 px above the bottom of the
        // view. The point is mapped into panel coordinates because the grab is of the panel.
        const QPoint green = view->mapTo(panel, QPoint(int(view->xForTime(double(moved.startMs + moved.endMs) / 2)),
                                                       view->height() - 6));
        const QColor seen = shot.pixelColor(green);
        // Green must exceed red by more than 40 and also exceed blue.
        QVERIFY2(seen.green() > seen.red() + 40 && seen.green() > seen.blue(), qPrintable(seen.name()));

        // Remembers where the split started, so it can be dragged back later.
        const qint64 was = panel->syncProposal()->parts[1].fromMs;
        const int y = view->height() / 2;
        const double from = view->splitX(0);
        // The middle of the gap between cues 6 and 7 (indexes 5 and 6) in the unsynced times.
        // Dropping the split there hands cue 6 to the first part.
        const qint64 past = (_withoutAd[5].endMs + _withoutAd[6].startMs) / 2;
        sendMouse(*view, QEvent::MouseButtonPress, from, y);
        sendMouse(*view, QEvent::MouseMove, view->xForTime(double(past)), y);
        sendMouse(*view, QEvent::MouseButtonRelease, view->xForTime(double(past)), y);
        // The split lands within 100 ms of the drop point.
        QVERIFY(std::abs(panel->syncProposal()->parts[1].fromMs - past) <= 100);
        // Cue 6's proposed start now comes from the first part's mapping.
        QCOMPARE(view->syncOverlay()->proposed[5].startMs, panel->syncProposal()->parts[0].map(_withoutAd[5].startMs));
        // With cue 6 mapped by the wrong part, coverage drops below 0.95.
        QVERIFY(panel->syncProposal()->coverage < 0.95);

        // Drags from the split's current x back to the remembered time, then applies through the
        // panel directly instead of clicking.
        sendMouse(*view, QEvent::MouseButtonPress, view->splitX(0), y);
        sendMouse(*view, QEvent::MouseMove, view->xForTime(double(was)), y);
        sendMouse(*view, QEvent::MouseButtonRelease, view->xForTime(double(was)), y);
        QVERIFY(panel->applySync());
        QVERIFY(worstStartError(TimingEdits::timesOf(s->state().document), _truth) <= 80);
    }

    void untrustedFitSaysWhyAndChangesNothing()
    {
        // A reference shifted one hour away, which nothing in the clip can match.
        _picker->path = _dir.filePath(QStringLiteral("other-film.srt"));
        HomeScreen* s = openWindow();
        QVERIFY(s);
        const int steps = s->state().document.undoStack().count();
        QVERIFY(runSync(*s, ActionId::SyncToSubtitle));
        TimelinePanel* panel = s->timeline();
        // Gives no proposal and hides the row. The status line names the reason instead.
        QVERIFY(!panel->syncProposal());
        QVERIFY(!panel->syncRow()->isVisible());
        QVERIFY2(panel->statusLabel()->text().contains(QStringLiteral("overlap no cue of the reference")),
                 qPrintable(panel->statusLabel()->text()));
        QVERIFY(panel->statusLabel()->isVisible());
        // No undo step is added and the times stay as they were.
        QCOMPARE(s->state().document.undoStack().count(), steps);
        QCOMPARE(TimingEdits::timesOf(s->state().document), _withoutAd);
    }
};

QTEST_MAIN(TestWindowSync)
#include "tst_window_sync.moc"
