// Never losing work in the window: the editing keys and their undo, the
// title's unsaved mark, Save writing back to the opened file, and the
// question before unsaved changes would be dropped (closing the window,
// opening another file). Real files in a temporary HOME, offscreen windows.

#include "document/RecoveryDialog.h"
#include "document/core/AutosaveFile.h"
#include "document/core/SubtitleFormat.h"
#include "platform/core/OpenFileChannel.h"
#include "platform/core/SettingsPreferences.h"
#include "platform/core/TerminationSignals.h"
#include "shell/HomeScreen.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTest>

#include <csignal>
#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {
// Three cues, at 1000–2500, 3000–4000 and 5000–6000 ms. The second has non-Latin text, which the
// save and autosave checks must keep byte for byte.
const QByteArray kSrt = "1\n00:00:01,000 --> 00:00:02,500\nHello\n\n2\n00:00:03,000 --> 00:00:04,000\nမင်္ဂလာပါ\n\n"
                        "3\n00:00:05,000 --> 00:00:06,000\nThird\n";

// Answers the unsaved-changes question as the test tells it, and remembers it was asked.
class ScriptedAnswer : public UnsavedChangesQuestion {
public:
    explicit ScriptedAnswer(UnsavedChoice answer, QStringList* asked) : m_answer(answer), m_asked(asked) {}
    // Appends the document name to the test's list and returns the fixed answer. The list pointer
    // must outlive this object, which holds for the fixture's _asked.
    UnsavedChoice ask(const QString& documentName) override
    {
        *m_asked << documentName;
        return m_answer;
    }

private:
    UnsavedChoice m_answer;
    QStringList* m_asked;
};

// Answers the recovery question at start-up, and remembers what it was shown.
class ScriptedRecovery : public RecoveryQuestion {
public:
    explicit ScriptedRecovery(RecoveryChoice answer) : m_answer(answer) {}
    // Records each document it was asked about so the test can read the offered name, count and
    // time from asked.
    RecoveryChoice ask(const AutosaveInfo& document) override
    {
        asked << document;
        return m_answer;
    }
    QList<AutosaveInfo> asked;

private:
    RecoveryChoice m_answer;
};

// The folder that autosave copies and the open document's lock are written to, below the default
// data folder.
QString autosaveFolder()
{
    return AppContext::defaultDataFolder() + QStringLiteral("/autosave");
}

// The autosave folder's files (the open document's lock included unless asked for copies only).
QStringList autosaveFiles(const QString& pattern = QStringLiteral("*"))
{
    // Hidden files are included so dot-named files are listed too. A folder that does not exist
    // gives an empty list.
    return QDir(autosaveFolder()).entryList({pattern}, QDir::Files | QDir::Hidden);
}

// Returns empty bytes when the file cannot be opened, so a missing file compares as empty.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Looks through the actions of every top-level menu and returns the first whose text begins with
// the prefix, or null if none does. A prefix is used because the Undo text carries the step's name
// and, after a tab, a shortcut.
QAction* editMenuAction(HomeScreen& s, const QString& startsWith)
{
    for (QAction* menu : s.menuBar()->actions())
        if (menu->menu())
            for (QAction* a : menu->menu()->actions())
                if (a->text().startsWith(startsWith))
                    return a;
    return nullptr;
}
} // namespace

// Lets the two choice enums be used as QFETCH data columns.
Q_DECLARE_METATYPE(UnsavedChoice)
Q_DECLARE_METATYPE(RecoveryChoice)

class TstUnsavedWork : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void keysEditAndUndoNamesTheStep();
    void saveWritesBackAndClearsTheMark();
    void closingAsksAboutUnsavedChanges_data();
    void closingAsksAboutUnsavedChanges();
    void openingAnotherFileAsksFirst();
    void editsAreAutosavedUntilSavedOrClosed();
    void startOffersWhatWasLeftUnsaved_data();
    void startOffersWhatWasLeftUnsaved();
    void recoveryDialogNamesTheDocument();
    void terminationKeepsTheAutosave();

private:
    HomeScreen& openScreen(UnsavedChoice answer);
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

    // Holds every test's subtitle file for the whole run. Each test gets a new file name.
    QTemporaryDir _dir;
    QString _srt;
    QStringList _asked;
    std::unique_ptr<HomeScreen> _screen;
    // Counts the tests so that each gets its own preferences file and subtitle name.
    int _run = 0;
};

void TstUnsavedWork::initTestCase()
{
    registerCoreServices();
}

void TstUnsavedWork::init()
{
    // A fresh preferences file for each test, so saved settings never carry over.
    Services::setPreferences(
        std::make_shared<SettingsPreferences>(QDir::homePath() + QStringLiteral("/prefs-%1.ini").arg(++_run)));
    // The numbered file name also appears in the window title, the undo texts and the question
    // asked.
    _srt = _dir.filePath(QStringLiteral("episode %1.srt").arg(_run));
    QFile f(_srt);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(kSrt);
    _asked.clear();
}

void TstUnsavedWork::cleanup()
{
    // The screen is destroyed before the check, and its close is what removes the copy and the
    // lock. An empty folder afterwards therefore shows that nothing was left to recover.
    _screen.reset();
    // A clean close leaves nothing to recover.
    QCOMPARE(autosaveFiles(), QStringList{});
}

// Builds and shows the window with the scripted answer, waits for it to become active so key
// clicks reach it, and then opens the file through the channel. The document loads asynchronously,
// so callers wait for three cues.
HomeScreen& TstUnsavedWork::openScreen(UnsavedChoice answer)
{
    _screen = std::make_unique<HomeScreen>();
    _screen->setUnsavedChangesQuestion(std::make_unique<ScriptedAnswer>(answer, &_asked));
    _screen->resize(1280, 800);
    _screen->show();
    _screen->activateWindow();
    // The result of the wait is ignored; the test goes on even if activation is not reported.
    [[maybe_unused]] const bool active = QTest::qWaitForWindowActive(_screen.get());
    OpenFileChannel::instance().invoke(QStringLiteral("openFile"), _srt);
    return *_screen;
}

void TstUnsavedWork::press(int key, Qt::KeyboardModifiers modifiers)
{
    // Key clicks go to the window, so its shortcuts decide what each key does.
    QTest::keyClick(_screen.get(), Qt::Key(key), modifiers);
}

void TstUnsavedWork::keysEditAndUndoNamesTheStep()
{
    HomeScreen& s = openScreen(UnsavedChoice::Cancel);
    SubtitleDocument& doc = s.state().document;
    QTRY_COMPARE(doc.count(), 3);
    QVERIFY(!s.isWindowModified());
    QVERIFY(s.windowTitle().startsWith(QStringLiteral("episode %1.srt[*]").arg(_run)));

    // Selects the second cue, at 3000–4000 ms.
    doc.setCurrentIndex(1);
    press(Qt::Key_Right, Qt::AltModifier);                        // start 100 ms later
    QCOMPARE(doc.cue(1).start, Duration(3100ms));
    press(Qt::Key_Left, Qt::AltModifier | Qt::ShiftModifier);     // end 100 ms earlier
    QCOMPARE(doc.cue(1).end, Duration(3900ms));
    // The timestamp text follows the edited times: 3100 and 3900 ms are written as 00:00:03,100
    // and 00:00:03,900.
    QCOMPARE(doc.cue(1).timestamp, QStringLiteral("00:00:03,100 --> 00:00:03,900"));
    QVERIFY(s.isWindowModified());

    press(Qt::Key_M, Qt::ControlModifier);                        // merge with the next
    QCOMPARE(doc.count(), 2);
    // The merge joins the two texts with a newline into the cue that remains at index 1 of 2.
    QCOMPARE(doc.cue(1).translated, QStringLiteral("မင်္ဂလာပါ\nThird"));
    QAction* undo = editMenuAction(s, QStringLiteral("Undo"));
    QVERIFY(undo);
    // Only the text before the tab is compared, because a shortcut may follow it. Cue numbers in
    // the text start at 1.
    QCOMPARE(undo->text().section(u'\t', 0, 0), QStringLiteral("Undo Merge cues 2 and 3"));

    doc.setCurrentIndex(0);
    press(Qt::Key_Delete);
    QCOMPARE(doc.count(), 1);
    QCOMPARE(undo->text().section(u'\t', 0, 0), QStringLiteral("Undo Delete cue 1"));

    // Four undos take back the delete, the merge and both time nudges, back to right after
    // opening. That is why the mark clears and the next undo step is the open itself.
    for (int k = 0; k < 4; ++k)
        press(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(doc.count(), 3);
    QCOMPARE(doc.cue(1).start, Duration(3s));
    QVERIFY(!s.isWindowModified());   // back where the file was
    QCOMPARE(undo->text().section(u'\t', 0, 0), QStringLiteral("Undo Open episode %1.srt").arg(_run));

    // The two redo shortcuts reapply the two nudges in order. After the second one, the end is
    // 3900 ms again.
    press(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    press(Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(doc.cue(1).end, Duration(3900ms));
    QVERIFY(s.isWindowModified());
}

void TstUnsavedWork::saveWritesBackAndClearsTheMark()
{
    HomeScreen& s = openScreen(UnsavedChoice::Cancel);
    SubtitleDocument& doc = s.state().document;
    QTRY_COMPARE(doc.count(), 3);
    doc.setCurrentIndex(2);
    // Deletes the third cue, so the saved file must lack its text.
    press(Qt::Key_Delete);
    QVERIFY(s.isWindowModified());
    press(Qt::Key_S, Qt::ControlModifier);
    // Polls because saving may finish after the key press returns.
    QTRY_VERIFY(!s.isWindowModified());
    const QByteArray saved = readAll(_srt);
    QVERIFY(saved.startsWith("1\n00:00:01,000 --> 00:00:02,500\nHello\n\n2\n00:00:03,000"));
    QVERIFY(!saved.contains("Third"));
    QVERIFY(saved.contains("မင်္ဂလာပါ"));
}

void TstUnsavedWork::closingAsksAboutUnsavedChanges_data()
{
    QTest::addColumn<UnsavedChoice>("answer");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<bool>("fileChanged");
    // Each answer gives whether the window ends up closed and whether the edit reaches the file on
    // disk.
    QTest::newRow("save") << UnsavedChoice::Save << true << true;
    QTest::newRow("discard") << UnsavedChoice::Discard << true << false;
    QTest::newRow("cancel") << UnsavedChoice::Cancel << false << false;
}

void TstUnsavedWork::closingAsksAboutUnsavedChanges()
{
    QFETCH(UnsavedChoice, answer);
    QFETCH(bool, closes);
    QFETCH(bool, fileChanged);
    HomeScreen& s = openScreen(answer);
    QTRY_COMPARE(s.state().document.count(), 3);

    // Nothing changed yet: no question.
    s.state().document.editText(0, QStringLiteral("Hello again"));
    // Undoing back to the loaded state counts as unchanged, so the close below does not ask.
    s.state().document.undoStack().undo();
    s.close();
    QVERIFY(_asked.isEmpty());
    QVERIFY(!s.isVisible());

    // Shown again and edited for real, so this close must ask exactly once and name the file.
    s.show();
    s.state().document.editText(0, QStringLiteral("Hello again"));
    s.close();
    QCOMPARE(_asked, QStringList{QStringLiteral("episode %1.srt").arg(_run)});
    QTRY_COMPARE(!s.isVisible(), closes);
    // Checks again after 50 ms. With Cancel the window must still be visible after the wait, not
    // merely slow to close.
    QTest::qWait(50);
    QCOMPARE(!s.isVisible(), closes);
    // Only Save writes the edit to disk; Discard closes without writing.
    QCOMPARE(readAll(_srt).contains("Hello again"), fileChanged);
}

void TstUnsavedWork::openingAnotherFileAsksFirst()
{
    HomeScreen& s = openScreen(UnsavedChoice::Cancel);
    QTRY_COMPARE(s.state().document.count(), 3);
    // Deleting a cue leaves two, which is unsaved work.
    s.state().document.deleteCue(0);
    const QString other = _dir.filePath(QStringLiteral("other.vtt"));
    QFile f(other);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // A WebVTT file with one cue, so a completed open would show 1 cue instead of 2.
    f.write("WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nOne\n");
    f.close();
    OpenFileChannel::instance().invoke(QStringLiteral("openFile"), other);
    QTRY_COMPARE(_asked.size(), 1);
    QCOMPARE(s.state().document.count(), 2);   // cancelled: the work stays
    QCOMPARE(s.state().document.path(), std::optional<QString>(_srt));
}

void TstUnsavedWork::editsAreAutosavedUntilSavedOrClosed()
{
    HomeScreen& s = openScreen(UnsavedChoice::Cancel);
    SubtitleDocument& doc = s.state().document;
    QTRY_COMPARE(doc.count(), 3);
    // No copy exists right after opening, because nothing is unsaved yet.
    QCOMPARE(autosaveFiles(QStringLiteral("*.json")), QStringList{});

    doc.editText(1, QStringLiteral("ပြင်ထားတယ်"));
    doc.setCurrentIndex(0);
    press(Qt::Key_Delete);
    // The copy is named after the document's autosave id, with a .json suffix.
    const QString copy = autosaveFolder() + u'/' + s.state().documentAutosave.autosaveId() + QStringLiteral(".json");
    // Within the five seconds the window promises.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(copy), 5000);
    // Waits for writes in progress so the file read next is complete.
    s.state().autosave.waitForWrites();
    const std::optional<AutosaveContent> written = readAutosaveFile(copy);
    QVERIFY(written);
    QCOMPARE(written->info.name, QStringLiteral("episode %1.srt").arg(_run));
    QCOMPARE(written->info.originalPath, _srt);
    // Deleting the first cue leaves two, and the edited cue is now first.
    QCOMPARE(written->cues.size(), 2);
    QCOMPARE(written->cues[0].translated, QStringLiteral("ပြင်ထားတယ်"));
    QCOMPARE(readAll(_srt), kSrt);   // the user's own file is not touched
    // The copy is readable and writable by its owner only: the mode masked with 0777 must equal
    // 0600.
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(copy).constData(), &info), 0);
    QCOMPARE(info.st_mode & 0777, 0600u);

    // Saving clears the mark and removes the copy.
    press(Qt::Key_S, Qt::ControlModifier);
    QTRY_VERIFY(!s.isWindowModified());
    QTRY_VERIFY(!QFile::exists(copy));

    // Undoing back to what is saved needs no copy either.
    doc.editText(0, QStringLiteral("Again"));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(copy), 5000);
    // One undo returns the text to what is saved, so the copy is removed.
    press(Qt::Key_Z, Qt::ControlModifier);
    QTRY_VERIFY(!QFile::exists(copy));

    // Closed with unsaved work the user chose to drop: cleanup() checks the folder is empty.
    doc.editText(0, QStringLiteral("Dropped"));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(copy), 5000);
}

void TstUnsavedWork::startOffersWhatWasLeftUnsaved_data()
{
    QTest::addColumn<RecoveryChoice>("answer");
    QTest::newRow("restore") << RecoveryChoice::Restore;
    QTest::newRow("discard") << RecoveryChoice::Discard;
    QTest::newRow("later") << RecoveryChoice::Later;
}

void TstUnsavedWork::startOffersWhatWasLeftUnsaved()
{
    QFETCH(RecoveryChoice, answer);
    // What a run that died left behind: two cues, one of them placed by hand.
    SubtitleList cues = readSubtitleDocument(QString::fromUtf8(kSrt), QStringLiteral("x.srt")).cues.mid(0, 2);
    cues[1].customPosition = QPointF(0.25, 0.75);
    const QString leftId = QStringLiteral("left-behind");
    const QString copy = autosaveFolder() + u'/' + leftId + QStringLiteral(".json");
    // Ten minutes in the past. It is compared below at whole-second precision only.
    const QDateTime savedAt = QDateTime::currentDateTimeUtc().addSecs(-600);
    // The info holds the id, the name shown, the original path, the save time and a cue count of
    // 0. The question is still asked with 2, so the count comes from the cues that were written.
    QVERIFY(writeAutosaveFile(copy, {leftId, QStringLiteral("ဇာတ်ကား.srt"), _srt, savedAt, 0}, cues));

    _screen = std::make_unique<HomeScreen>();
    auto question = std::make_shared<ScriptedRecovery>(answer);
    // Set before show(), so it is in place when the window starts and finds the copy.
    _screen->setRecoveryQuestion(question);
    _screen->resize(1280, 800);
    _screen->show();
    QTRY_COMPARE(question->asked.size(), 1);
    const AutosaveInfo& asked = question->asked.first();
    QCOMPARE(asked.name, QStringLiteral("ဇာတ်ကား.srt"));
    QCOMPARE(asked.cueCount, 2);
    QCOMPARE(asked.savedAt.toSecsSinceEpoch(), savedAt.toSecsSinceEpoch());

    SubtitleDocument& doc = _screen->state().document;
    if (answer == RecoveryChoice::Restore) {
        QTRY_COMPARE(doc.count(), 2);
        QCOMPARE(doc.cue(1).translated, QStringLiteral("မင်္ဂလာပါ"));
        QCOMPARE(doc.cue(1).customPosition, std::optional<QPointF>(QPointF(0.25, 0.75)));
        QCOMPARE(doc.path(), std::optional<QString>(_srt));
        QTRY_VERIFY(_screen->isWindowModified());
        QVERIFY(_screen->windowTitle().startsWith(QStringLiteral("ဇာတ်ကား.srt[*]")));
        // The recovered file stays the copy of this work until it is saved.
        QCOMPARE(_screen->state().documentAutosave.autosaveId(), leftId);
        QVERIFY(QFile::exists(copy));
        return;   // cleanup() closes the window and checks the copy went with it
    }
    // A short wait so that a late restore would show up in the count.
    QTest::qWait(100);
    QCOMPARE(doc.count(), 0);
    QVERIFY(!_screen->isWindowModified());
    // Discard removes the copy, while Later keeps it.
    QTRY_COMPARE(QFile::exists(copy), answer == RecoveryChoice::Later);
    if (answer == RecoveryChoice::Later) {
        // Offered again at the next start: remove it so cleanup() finds the folder empty.
        _screen.reset();
        QVERIFY(QFile::exists(copy));
        QVERIFY(QFile::remove(copy));
    }
}

void TstUnsavedWork::recoveryDialogNamesTheDocument()
{
    const AutosaveInfo info{QStringLiteral("x"), QStringLiteral("ဇာတ်ကား.srt"), _srt,
                            QDateTime(QDate(2026, 3, 4), QTime(10, 30), Qt::UTC), 1204};
    // Builds the dialog on its own, with no window, from a fixed info.
    const std::unique_ptr<QMessageBox> box = RecoveryDialog::makeBox(info, nullptr);
    box->show();
    QVERIFY(box->text().contains(QStringLiteral("ဇာတ်ကား.srt")));
    // The count is formatted with the current locale, so 1204 may appear with a group separator.
    QVERIFY2(box->informativeText().contains(QLocale().toString(1204) + QStringLiteral(" cues")),
             qPrintable(box->informativeText()));
    QVERIFY(box->informativeText().contains(QLocale().toString(info.savedAt.toLocalTime(), QLocale::ShortFormat)));
    QStringList buttons;
    for (QAbstractButton* b : box->buttons())
        buttons << b->text();
    // Sorted so the check does not depend on the order the style lays out the buttons.
    buttons.sort();
    QCOMPARE(buttons, (QStringList{"Discard", "Not Now", "Restore"}));
    QCOMPARE(box->defaultButton()->text(), QStringLiteral("Restore"));
    if (const QByteArray shot = qgetenv("TESSALY_SHOT_DIR"); !shot.isEmpty())
        box->grab().save(QString::fromUtf8(shot) + QStringLiteral("/recovery-dialog.png"));
}


// SIGTERM or SIGINT (what a logout or a supervisor sends): the window closes
// without asking, and the unsaved work, not yet due for its autosave, is
// written now and stays there for the next start to offer back.
void TstUnsavedWork::terminationKeepsTheAutosave()
{
    HomeScreen& s = openScreen(UnsavedChoice::Cancel);
    SubtitleDocument& doc = s.state().document;
    QTRY_COMPARE(doc.count(), 3);
    // Delays of 60 s and 120 s mean no autosave falls due during the test, so a copy found
    // afterwards can only come from the termination handling.
    s.state().autosave.setDelays(60s, 120s);
    doc.editText(1, QStringLiteral("Kept for recovery"));
    const QString copy = autosaveFolder() + u'/' + s.state().documentAutosave.autosaveId() + QStringLiteral(".json");
    QVERIFY(!QFile::exists(copy));

    // Emits the signal object's notification directly instead of raising a real signal in the
    // process.
    emit TerminationSignals::instance().terminationRequested(SIGTERM);
    QTRY_VERIFY(!s.isVisible());
    // The window closed without asking the unsaved-changes question.
    QCOMPARE(_asked, QStringList());
    // The screen is destroyed before the copy is read. Unlike a normal close, this one must leave
    // the copy in place.
    _screen.reset();

    const std::optional<AutosaveContent> kept = readAutosaveFile(copy);
    QVERIFY(kept);
    QCOMPARE(kept->info.originalPath, _srt);
    // value(1) gives a default cue instead of failing when fewer than two cues were read.
    QCOMPARE(kept->cues.value(1).translated, QStringLiteral("Kept for recovery"));
    QCOMPARE(readAll(_srt), kSrt);
    // Left for the next start; this test's cleanup wants the folder empty.
    for (const QString& file : autosaveFiles())
        QFile::remove(autosaveFolder() + u'/' + file);
}

QTEST_MAIN(TstUnsavedWork)
#include "tst_unsaved_work.moc"
