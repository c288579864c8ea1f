// Never losing work in the window: the editing keys and their undo, the
// title's unsaved mark, Save writing back to the opened file, and the
// question before unsaved changes would be dropped (closing the window,
// opening another file). Real files in a temporary HOME, offscreen windows.

#include "platform/core/OpenFileChannel.h"
#include "platform/core/SettingsPreferences.h"
#include "shell/HomeScreen.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

namespace {
const QByteArray kSrt = "1\n00:00:01,000 --> 00:00:02,500\nHello\n\n2\n00:00:03,000 --> 00:00:04,000\nမင်္ဂလာပါ\n\n"
                        "3\n00:00:05,000 --> 00:00:06,000\nThird\n";

// Answers the unsaved-changes question as the test tells it, and remembers it was asked.
class ScriptedAnswer : public UnsavedChangesQuestion {
public:
    explicit ScriptedAnswer(UnsavedChoice answer, QStringList* asked) : m_answer(answer), m_asked(asked) {}
    UnsavedChoice ask(const QString& documentName) override
    {
        *m_asked << documentName;
        return m_answer;
    }

private:
    UnsavedChoice m_answer;
    QStringList* m_asked;
};

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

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

Q_DECLARE_METATYPE(UnsavedChoice)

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

private:
    HomeScreen& openScreen(UnsavedChoice answer);
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

    QTemporaryDir _dir;
    QString _srt;
    QStringList _asked;
    std::unique_ptr<HomeScreen> _screen;
    int _run = 0;
};

void TstUnsavedWork::initTestCase()
{
    registerCoreServices();
}

void TstUnsavedWork::init()
{
    Services::setPreferences(
        std::make_shared<SettingsPreferences>(QDir::homePath() + QStringLiteral("/prefs-%1.ini").arg(++_run)));
    _srt = _dir.filePath(QStringLiteral("episode %1.srt").arg(_run));
    QFile f(_srt);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(kSrt);
    _asked.clear();
}

void TstUnsavedWork::cleanup()
{
    _screen.reset();
}

HomeScreen& TstUnsavedWork::openScreen(UnsavedChoice answer)
{
    _screen = std::make_unique<HomeScreen>();
    _screen->setUnsavedChangesQuestion(std::make_unique<ScriptedAnswer>(answer, &_asked));
    _screen->resize(1280, 800);
    _screen->show();
    _screen->activateWindow();
    [[maybe_unused]] const bool active = QTest::qWaitForWindowActive(_screen.get());
    OpenFileChannel::instance().invoke(QStringLiteral("openFile"), _srt);
    return *_screen;
}

void TstUnsavedWork::press(int key, Qt::KeyboardModifiers modifiers)
{
    QTest::keyClick(_screen.get(), Qt::Key(key), modifiers);
}

void TstUnsavedWork::keysEditAndUndoNamesTheStep()
{
    HomeScreen& s = openScreen(UnsavedChoice::Cancel);
    SubtitleDocument& doc = s.state().document;
    QTRY_COMPARE(doc.count(), 3);
    QVERIFY(!s.isWindowModified());
    QVERIFY(s.windowTitle().startsWith(QStringLiteral("episode %1.srt[*]").arg(_run)));

    doc.setCurrentIndex(1);
    press(Qt::Key_Right, Qt::AltModifier);                        // start 100 ms later
    QCOMPARE(doc.cue(1).start, Duration(3100ms));
    press(Qt::Key_Left, Qt::AltModifier | Qt::ShiftModifier);     // end 100 ms earlier
    QCOMPARE(doc.cue(1).end, Duration(3900ms));
    QCOMPARE(doc.cue(1).timestamp, QStringLiteral("00:00:03,100 --> 00:00:03,900"));
    QVERIFY(s.isWindowModified());

    press(Qt::Key_M, Qt::ControlModifier);                        // merge with the next
    QCOMPARE(doc.count(), 2);
    QCOMPARE(doc.cue(1).translated, QStringLiteral("မင်္ဂလာပါ\nThird"));
    QAction* undo = editMenuAction(s, QStringLiteral("Undo"));
    QVERIFY(undo);
    QCOMPARE(undo->text().section(u'\t', 0, 0), QStringLiteral("Undo Merge cues 2 and 3"));

    doc.setCurrentIndex(0);
    press(Qt::Key_Delete);
    QCOMPARE(doc.count(), 1);
    QCOMPARE(undo->text().section(u'\t', 0, 0), QStringLiteral("Undo Delete cue 1"));

    for (int k = 0; k < 4; ++k)
        press(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(doc.count(), 3);
    QCOMPARE(doc.cue(1).start, Duration(3s));
    QVERIFY(!s.isWindowModified());   // back where the file was
    QCOMPARE(undo->text().section(u'\t', 0, 0), QStringLiteral("Undo Open episode %1.srt").arg(_run));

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
    press(Qt::Key_Delete);
    QVERIFY(s.isWindowModified());
    press(Qt::Key_S, Qt::ControlModifier);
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
    s.state().document.undoStack().undo();
    s.close();
    QVERIFY(_asked.isEmpty());
    QVERIFY(!s.isVisible());

    s.show();
    s.state().document.editText(0, QStringLiteral("Hello again"));
    s.close();
    QCOMPARE(_asked, QStringList{QStringLiteral("episode %1.srt").arg(_run)});
    QTRY_COMPARE(!s.isVisible(), closes);
    QTest::qWait(50);
    QCOMPARE(!s.isVisible(), closes);
    QCOMPARE(readAll(_srt).contains("Hello again"), fileChanged);
}

void TstUnsavedWork::openingAnotherFileAsksFirst()
{
    HomeScreen& s = openScreen(UnsavedChoice::Cancel);
    QTRY_COMPARE(s.state().document.count(), 3);
    s.state().document.deleteCue(0);
    const QString other = _dir.filePath(QStringLiteral("other.vtt"));
    QFile f(other);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nOne\n");
    f.close();
    OpenFileChannel::instance().invoke(QStringLiteral("openFile"), other);
    QTRY_COMPARE(_asked.size(), 1);
    QCOMPARE(s.state().document.count(), 2);   // cancelled: the work stays
    QCOMPARE(s.state().document.path(), std::optional<QString>(_srt));
}

QTEST_MAIN(TstUnsavedWork)
#include "tst_unsaved_work.moc"
