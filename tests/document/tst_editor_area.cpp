// The editor area as the user meets it: opening a subtitle file through the
// (replaced) file picker, the cue list and its gestures, the insert and edit
// dialogs, the history sheet and the text export, all offscreen.

#include "shell/FileOpener.h"
#include "document/EditorArea.h"
#include "export/ExportDialog.h"
#include "document/HistorySheet.h"
#include "document/MyanmarTextEntry.h"
#include "document/SubtitleDialogs.h"
#include "document/SubtitleListView.h"
#include "document/core/History.h"
#include "document/core/SubtitleDocumentOps.h"
#include "document/core/SubtitleFormat.h"
#include "export/core/TextExportOps.h"
#include "platform/core/Services.h"
#include "shell/core/AppContext.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextLayout>
#include <QDir>
#include <QTest>
#include <QToolButton>

#include <QCoro/QCoroTask>

#include <csignal>
#include <sys/resource.h>

using namespace std::chrono_literals;

namespace {
// TESSALY_FIXTURES_DIR is a string macro set by the build; "/document/" is joined to it by literal
// concatenation.
const QString fixtures = QStringLiteral(TESSALY_FIXTURES_DIR "/document/");

// Replaces the platform picker so that no native dialog opens: each pick answers with whatever the
// test preset, and an unset answer behaves like a cancelled picker.
class FakeFilePicker : public FilePicker {
public:
    std::optional<QString> nextFile;
    std::optional<QString> nextFolder;
    // Every pickFile request in order, so tests can count how often the picker opened and check
    // the extensions offered; pickFolder records nothing.
    QList<FilePickRequest> requests;

    QCoro::Task<std::optional<PickedFile>> pickFile(FilePickRequest request) override
    {
        requests << request;
        if (!nextFile)
            co_return std::nullopt;
        // The shown name is the last part of the path; the third field is left empty.
        co_return PickedFile{*nextFile, QFileInfo(*nextFile).fileName(), {}};
    }
    // The folder argument is ignored; the preset answer, or nullopt for a cancel, comes back.
    QCoro::Task<std::optional<QString>> pickFolder(QString) override { co_return nextFolder; }
};

// Returns an empty array when the file cannot be opened, so a missing file fails a content
// comparison without stopping the test run.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Returns the first descendant push button whose text matches exactly, or nullptr when none does.
QPushButton* buttonNamed(QWidget* parent, const QString& text)
{
    for (QPushButton* b : parent->findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// Keeps the last visible match, so a dialog that is hidden but not yet deleted does not count as
// open; nullptr means none is showing, which the tests wait for with QTRY_VERIFY.
template <typename T>
T* openDialog(QWidget* parent)
{
    T* found = nullptr;
    for (T* d : parent->findChildren<T*>())
        if (d->isVisible())
            found = d;
    return found;
}

// Clicks a point of a row: the centre of one of its buttons, or its text.
void clickRow(EditorArea& area, int row, SubtitleRowDelegate::Button button = SubtitleRowDelegate::Button::None,
              bool doubleClick = false)
{
    SubtitleListView* view = area.listView();
    const QRect rect = view->visualRect(view->model()->index(row, 0));
    auto* delegate = static_cast<SubtitleRowDelegate*>(view->itemDelegate());
    // Asks the delegate for the same layout it paints the row with, so the click lands on the
    // button as drawn.
    const auto g = delegate->geometry(rect, row, 20);
    // Button::None clicks the title, which acts as a plain tap on the row.
    QPoint at = g.title.center();
    if (button == SubtitleRowDelegate::Button::Edit)
        at = g.editButton.center();
    else if (button == SubtitleRowDelegate::Button::InsertAfter)
        at = g.insertAfterButton.center();
    else if (button == SubtitleRowDelegate::Button::InsertBeforeFirst)
        at = g.insertBeforeFirstButton.center();
    if (doubleClick)
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
    else
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
}

// Real key events carrying any text (QTest::keyClicks handles ASCII only).
void typeText(QWidget* w, const QString& text)
{
    // Each character is sent as its own press and release, with key code 0 and the character as
    // the event's text.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &release);
    }
}

void saveShot(QWidget* w, const char* name)
{
    // Screenshots are written only when TESSALY_SCREENSHOT_DIR is set; otherwise nothing is saved.
    const QByteArray dir = qgetenv("TESSALY_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        w->grab().save(QString::fromUtf8(dir) + "/" + name + ".png");
}
} // namespace

class TstEditorArea : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void openSubtitleFileShowsCuesAndSavesHistory();
    void otherEncodingsAndFilesThatAreNoText();
    void insertDialogProposesTimes();
    void insertRefusesEqualTimesThenInserts();
    void editMovesRowToItsPlace();
    void rowGesturesAndKeys();
    void historySheetReopensAndDeletes();
    void exportsIntoChosenFolder();
    void failedExportKeepsOlderFile();
    void formatterLeavesCompositionAlone();

private:
    void openMovie();
    // The stored text of the newest record, once the writes are done.
    QString newestStored();

    // Shared with Services, so it lives across all cases; init() clears its answers and its
    // request log.
    std::shared_ptr<FakeFilePicker> _picker;
    // Owns the whole widget tree; cleanup() destroys it, and with it the context and the area.
    std::unique_ptr<QWidget> _window;
    // Parented to the window and destroyed along with it.
    AppContext* _state = nullptr;
    EditorArea* _area = nullptr;
    // Records every user message; at(n).at(0) is the text of the n-th one.
    std::unique_ptr<QSignalSpy> _messages;
};

// Runs once, before any case: core services are registered and the fake picker is installed before
// an area is built.
void TstEditorArea::initTestCase()
{
    registerCoreServices();
    _picker = std::make_shared<FakeFilePicker>();
    Services::setFilePicker(_picker);
}

// Each case gets a new window, context, file opener and editor area, with the picker's answers and
// request log cleared, so no case sees another's state. removeRecursively also returns true when
// the folder is already gone, so this check passes on a first run.
void TstEditorArea::init()
{
    // Every case starts with an empty history.
    QVERIFY(QDir(AppContext::defaultDataFolder() + QStringLiteral("/documents")).removeRecursively());
    _picker->nextFile.reset();
    _picker->nextFolder.reset();
    _picker->requests.clear();
    _window = std::make_unique<QWidget>();
    _window->resize(520, 760);
    _state = new AppContext(_window.get());
    _state->fileIntake = new FileOpener(*_state, _state);
    _area = buildEditorArea(_state->documentParts(), _state->player, _state->style, _window.get());
    // The window shows the export dialog the area asks for (text formats only here).
    connect(_area, &EditorArea::exportRequested, _area, [this] {
        ExportDialog::showExportDialog(_area, TextExportOps(_state->textExportParts()));
    });
    _area->setGeometry(_window->rect());
    // The spy is created after the area is built, so only messages caused by the test's own
    // actions are counted.
    _messages = std::make_unique<QSignalSpy>(&_state->messages, &UserMessages::message);
    _window->show();
    // Clicks and visualRect need a shown, laid-out window, hence the wait for exposure.
    QVERIFY(QTest::qWaitForWindowExposed(_window.get()));
}

void TstEditorArea::cleanup()
{
    // The spy is destroyed first because the object it watches belongs to the context, which the
    // window owns and destroys next.
    _messages.reset();
    _window.reset();
}

void TstEditorArea::openMovie()
{
    _picker->nextFile = fixtures + "movie.srt";
    // A click on the header opens the picker, and loading runs as a coroutine, so QTRY waits until
    // both cues of movie.srt are in the model.
    QTest::mouseClick(_area->header(), Qt::LeftButton);
    QTRY_COMPARE(_area->listModel()->rowCount(), 2);
}

QString TstEditorArea::newestStored()
{
    // Pending history writes are flushed first, so the entries and content reflect every change so
    // far; the placeholder strings make a failed comparison show which part was missing.
    _state->history.flush();
    if (_state->history.entries().isEmpty())
        return QStringLiteral("<no record>");
    return _state->recentDocuments.content(_state->history.entries()[0].key).value_or(QStringLiteral("<unreadable>"));
}

// Covers a whole open: the picker request and its extensions, header and document identity, the
// first cue as current, the history record, and a cancelled picker that changes nothing.
void TstEditorArea::openSubtitleFileShowsCuesAndSavesHistory()
{
    openMovie();
    QCOMPARE(_picker->requests.size(), 1);
    QCOMPARE(_picker->requests[0].extensions, (QStringList{"srt", "vtt", "ass", "ssa", "txt"}));
    QCOMPARE(_area->header()->text(), QStringLiteral("movie.srt"));
    QCOMPARE(_state->document.path(), std::optional<QString>(fixtures + "movie.srt"));
    QCOMPARE(_state->document.shownFileName(), QStringLiteral("movie.srt"));
    QCOMPARE(_state->document.currentIndex(), 0);
    QCOMPARE(_area->listModel()->cue(1).translated, QString::fromUtf8(u8"မင်္ဂလာပါ"));

    // The history holds the file's text exactly as read.
    const QString stored = newestStored();
    QCOMPARE(_state->history.entries().size(), 1);
    QCOMPARE(_state->history.entries()[0].name, QStringLiteral("movie.srt"));
    QCOMPARE(_state->history.entries()[0].key, RecentDocuments::keyForPath(fixtures + "movie.srt"));
    // Raw bytes are compared rather than parsed cues, since the record must hold the file's text
    // exactly as read.
    QCOMPARE(stored.toUtf8(), readAll(fixtures + "movie.srt"));

    // Both rows are laid out and painted; the active row is the first.
    QTRY_VERIFY(!_area->listView()->visualRect(_area->listModel()->index(1)).isEmpty());
    saveShot(_window.get(), "editor_opened");

    // Cancelling the picker changes nothing.
    _picker->nextFile.reset();
    QTest::keyClick(_area->listView(), Qt::Key_O, Qt::ControlModifier);   // Ctrl+O opens the picker too
    // The picker runs asynchronously after the shortcut, so the second request is waited for; with
    // no preset file it answers as cancelled and the two rows stay.
    QTRY_COMPARE(_picker->requests.size(), 2);
    QCOMPARE(_area->listModel()->rowCount(), 2);
}

void TstEditorArea::otherEncodingsAndFilesThatAreNoText()
{
    // A file in another encoding opens; the user is told which one was used.
    openMovie();
    // The message for a file in another encoding names the encoding used; only its prefix is
    // checked.
    _picker->nextFile = fixtures + "not_utf8.srt";
    QTest::mouseClick(_area->header(), Qt::LeftButton);
    QTRY_COMPARE(_messages->count(), 1);
    QVERIFY2(_messages->at(0).at(0).toString().startsWith(QStringLiteral("Read as ISO-8859-")),
             qPrintable(_messages->at(0).at(0).toString()));
    QCOMPARE(_state->document.shownName(), QStringLiteral("not_utf8.srt"));
    QCOMPARE(_state->document.cues().size(), 1);

    // A file that is no text changes nothing; the message names it and why.
    _state->history.flush();
    // The history is flushed before the snapshot so it includes the earlier opens; the refused
    // binary file must leave it unchanged.
    const QList<RecentDocument> historyBefore = _state->history.entries();
    _picker->nextFile = fixtures + "binary.srt";
    QTest::mouseClick(_area->header(), Qt::LeftButton);
    QTRY_COMPARE(_messages->count(), 2);
    QCOMPARE(_messages->at(1).at(0).toString(),
             QStringLiteral("Could not read the subtitle file binary.srt: it holds binary data, not text."));
    // The name, cues and path still belong to not_utf8.srt.
    QCOMPARE(_state->document.shownName(), QStringLiteral("not_utf8.srt"));
    QCOMPARE(_state->document.cues().size(), 1);
    _state->history.flush();
    QCOMPARE(_state->history.entries(), historyBefore);
    QCOMPARE(_state->document.path(), std::optional<QString>(fixtures + "not_utf8.srt"));
}

void TstEditorArea::insertDialogProposesTimes()
{
    // Empty list: "Add SRT Line" proposes line 1 from 0 to 2 s.
    QTest::mouseClick(_area->addLineButton(), Qt::LeftButton);
    // With no cues there is nothing to insert after, so the proposal is 0–2 s; the placeholders
    // show a different example time.
    auto* dialog = openDialog<InsertSubtitleDialog>(_area);
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Insert SRT Line #1"));
    QCOMPARE(dialog->startEdit()->text(), QStringLiteral("00:00:00,000"));
    QCOMPARE(dialog->endEdit()->text(), QStringLiteral("00:00:02,000"));
    QCOMPARE(dialog->startEdit()->placeholderText(), QStringLiteral("00:00:01,000"));
    QCOMPARE(dialog->endEdit()->placeholderText(), QStringLiteral("00:00:03,000"));
    QVERIFY(dialog->textEdit()->toPlainText().isEmpty());
    QTest::keyClick(dialog, Qt::Key_Escape);
    QTRY_VERIFY(!openDialog<InsertSubtitleDialog>(_area));

    openMovie();
    struct Case { int row; SubtitleRowDelegate::Button button; const char* title; const char* start; const char* end; };
    // movie.srt holds cues at 1–5 s and 8–10 s. Inserting after row 0 fills the gap from 5 to 8 s;
    // after the last row the proposal runs 2 s past its end, 10 to 12 s; before the first it ends
    // at cue 0's start, 1 s. Titles give the new cue's number counted from 1.
    const Case cases[] = {
        {0, SubtitleRowDelegate::Button::InsertAfter, "Insert SRT Line #2", "00:00:05,000", "00:00:08,000"},
        {1, SubtitleRowDelegate::Button::InsertAfter, "Insert SRT Line #3", "00:00:10,000", "00:00:12,000"},
        // Before the first cue: the time up to it, never over it.
        {0, SubtitleRowDelegate::Button::InsertBeforeFirst, "Insert SRT Line #1", "00:00:00,000", "00:00:01,000"},
    };
    for (const Case& c : cases) {
        clickRow(*_area, c.row, c.button);
        dialog = openDialog<InsertSubtitleDialog>(_area);
        QVERIFY2(dialog, c.title);
        QCOMPARE(dialog->windowTitle(), QString::fromLatin1(c.title));
        QCOMPARE(dialog->startEdit()->text(), QString::fromLatin1(c.start));
        QCOMPARE(dialog->endEdit()->text(), QString::fromLatin1(c.end));
        QTest::mouseClick(buttonNamed(dialog, "CANCEL"), Qt::LeftButton);
        QTRY_VERIFY(!openDialog<InsertSubtitleDialog>(_area));
    }
    QCOMPARE(_state->document.cues().size(), 2);

    // "Add SRT Line" inserts after the active cue (cue 0 after loading).
    QTest::mouseClick(_area->addLineButton(), Qt::LeftButton);
    dialog = openDialog<InsertSubtitleDialog>(_area);
    QVERIFY(dialog);
    // The active cue is 0 after loading, so the new line goes to index 1.
    QCOMPARE(dialog->position(), 1);
    dialog->reject();
}

void TstEditorArea::insertRefusesEqualTimesThenInserts()
{
    openMovie();
    clickRow(*_area, 0, SubtitleRowDelegate::Button::InsertAfter);
    auto* dialog = openDialog<InsertSubtitleDialog>(_area);
    QVERIFY(dialog);
    // The proposed start is 5 s, so an end of 5 s gives an empty range.
    dialog->endEdit()->setText(QStringLiteral("00:00:05,000"));
    dialog->textEdit()->setFocus();
    QTest::keyClicks(dialog->textEdit(), QStringLiteral("Between"));
    QTest::mouseClick(buttonNamed(dialog, "INSERT"), Qt::LeftButton);
    // A refusal only posts a message: the dialog stays open with the user's input and no row is
    // added.
    QCOMPARE(_messages->count(), 1);
    QCOMPARE(_messages->at(0).at(0).toString(), QStringLiteral("Enter valid start/end time and subtitle text."));
    QVERIFY(dialog->isVisible());
    QCOMPARE(_area->listModel()->rowCount(), 2);

    // With 5–7 s the cue is inserted as row 1 and becomes current and active; the movie.srt record
    // is rewritten in SRT with the new numbering and is still the only record.
    dialog->endEdit()->setText(QStringLiteral("00:00:07,000"));
    QTest::mouseClick(buttonNamed(dialog, "INSERT"), Qt::LeftButton);
    QTRY_VERIFY(!openDialog<InsertSubtitleDialog>(_area));
    QCOMPARE(_area->listModel()->rowCount(), 3);
    QCOMPARE(_state->document.currentIndex(), 1);
    QCOMPARE(_area->listModel()->cue(1).translated, QStringLiteral("Between"));
    QCOMPARE(_area->listModel()->cue(1).timestamp, QStringLiteral("00:00:05,000 --> 00:00:07,000"));
    QCOMPARE(_area->listModel()->activeRow(), 1);
    QVERIFY(newestStored().contains("2\n00:00:05,000 --> 00:00:07,000\nBetween"));
    QCOMPARE(_state->history.entries().size(), 1);
    saveShot(_window.get(), "editor_inserted");
}

void TstEditorArea::editMovesRowToItsPlace()
{
    openMovie();
    // Cue 0 is "Hello there" at 1–5 s; the dialog shows its timing line, its source text and its
    // editable translation.
    clickRow(*_area, 0, SubtitleRowDelegate::Button::Edit);
    auto* dialog = openDialog<EditSubtitleDialog>(_area);
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Edit Line #1"));
    QCOMPARE(dialog->timestampEdit()->text(), QStringLiteral("00:00:01,000 --> 00:00:05,000"));
    QCOMPARE(dialog->findChild<QLabel*>("sourceText")->text(), QStringLiteral("Hello there"));
    QCOMPARE(dialog->textEdit()->toPlainText(), QStringLiteral("Hello there"));
    saveShot(dialog, "edit_dialog");

    // The new timing sorts the cue after the one at 8 s; the source text is kept while the
    // translated text is replaced.
    dialog->timestampEdit()->setText(QStringLiteral("00:00:09,000 --> 00:00:09,500"));
    dialog->textEdit()->selectAll();
    QTest::keyClicks(dialog->textEdit(), QStringLiteral("Changed"));
    QTest::mouseClick(buttonNamed(dialog, "SAVE"), Qt::LeftButton);
    QTRY_VERIFY(!openDialog<EditSubtitleDialog>(_area));

    // Starting at 9 s now, the cue moves after the one at 8 s.
    QCOMPARE(_area->listModel()->cue(1).translated, QStringLiteral("Changed"));
    QCOMPARE(_area->listModel()->cue(1).timestamp, QStringLiteral("00:00:09,000 --> 00:00:09,500"));
    QCOMPARE(_state->document.cues()[1].start, Duration(9s));
    QCOMPARE(_state->document.cues()[1].sourceText, QStringLiteral("Hello there"));
    // The former cue 1 is now row 0, and the stored SRT is renumbered to match.
    QCOMPARE(_area->listModel()->cue(0).timestamp, QStringLiteral("00:00:08,000 --> 00:00:10,000"));
    const QString stored = newestStored();
    QVERIFY(stored.startsWith("1\n00:00:08,000 --> 00:00:10,000\n"));
    QVERIFY(stored.contains("2\n00:00:09,000 --> 00:00:09,500\nChanged"));

    // A timing line that does not read is refused: the dialog stays open.
    clickRow(*_area, 1, SubtitleRowDelegate::Button::Edit);
    dialog = openDialog<EditSubtitleDialog>(_area);
    QVERIFY(dialog);
    _messages->clear();
    // An unreadable timing line posts invalidTimingMessage and leaves both the dialog open and the
    // cue at 9 s.
    dialog->timestampEdit()->setText(QStringLiteral("broken"));
    QTest::mouseClick(buttonNamed(dialog, "SAVE"), Qt::LeftButton);
    QVERIFY(dialog->isVisible());
    QCOMPARE(_messages->count(), 1);
    QCOMPARE(_messages->at(0).at(0).toString(), SubtitleDocumentOps::invalidTimingMessage());
    QCOMPARE(_state->document.cues()[1].start, Duration(9s));
    QTest::keyClick(dialog, Qt::Key_Escape);
    QTRY_VERIFY(!openDialog<EditSubtitleDialog>(_area));

    // The dialog can be extended (the AI translation button lives there).
    _area->setEditDialogExtension([](EditSubtitleDialog& d) {
        // The extension runs on each edit dialog opened while it is set; here it adds a button
        // that copies the source text plus "!" into the editor. Escape discards that, and setting
        // an empty extension afterwards stops it applying to later dialogs.
        auto* extra = new QPushButton(QStringLiteral("EXTRA"));
        QObject::connect(extra, &QPushButton::clicked, &d, [&d] { d.textEdit()->setPlainText(d.sourceText() + "!"); });
        d.addActionWidget(extra);
    });
    clickRow(*_area, 1, SubtitleRowDelegate::Button::Edit);
    dialog = openDialog<EditSubtitleDialog>(_area);
    QVERIFY(dialog);
    QTest::mouseClick(buttonNamed(dialog, "EXTRA"), Qt::LeftButton);
    QCOMPARE(dialog->textEdit()->toPlainText(), QStringLiteral("Hello there!"));
    QTest::keyClick(dialog, Qt::Key_Escape);   // cancel: nothing stored
    QTRY_VERIFY(!openDialog<EditSubtitleDialog>(_area));
    QCOMPARE(_state->document.cues()[1].translated, QStringLiteral("Changed"));
    _area->setEditDialogExtension({});

    // The document is replaced while the dialog is open (a transcription
    // finishing): SAVE must not write into the other document's cue.
    clickRow(*_area, 0, SubtitleRowDelegate::Button::Edit);
    // The dialog is still open for movie.srt's cue 0 when another document is loaded beneath it.
    // SAVE must then be dropped with the warning given below, and QTest fails the case if that
    // warning is never logged.
    dialog = openDialog<EditSubtitleDialog>(_area);
    QVERIFY(dialog);
    (*_state).documentOps().loadContent(QStringLiteral("1\n00:00:01,000 --> 00:00:02,000\nOther\n\n"
                                                          "2\n00:00:03,000 --> 00:00:04,000\nDocument\n"),
                                           QStringLiteral("other.srt"));
    dialog->textEdit()->setPlainText(QStringLiteral("typed for movie.srt"));
    QTest::ignoreMessage(QtWarningMsg, "Cue edit dropped: the document changed while the edit dialog was open");
    QTest::mouseClick(buttonNamed(dialog, "SAVE"), Qt::LeftButton);
    QTRY_VERIFY(!openDialog<EditSubtitleDialog>(_area));
    // Cue 0 of other.srt keeps its own text.
    QCOMPARE(_state->document.cues()[0].translated, QStringLiteral("Other"));
}

void TstEditorArea::rowGesturesAndKeys()
{
    openMovie();
    // A tap sets the current cue, the nearest cue and the active row, but does not open the
    // editor.
    clickRow(*_area, 1);                       // tap: select and seek (no video open)
    QCOMPARE(_state->document.currentIndex(), 1);
    QCOMPARE(_state->document.nearestIndex(), 1);
    QCOMPARE(_area->listModel()->activeRow(), 1);
    QVERIFY(!openDialog<EditSubtitleDialog>(_area));

    QTest::keyClick(_area->listView(), Qt::Key_Up);
    QCOMPARE(_state->document.currentIndex(), 0);
    // Up on the first cue does not wrap around.
    QTest::keyClick(_area->listView(), Qt::Key_Up);   // stays on the first cue
    QCOMPARE(_state->document.currentIndex(), 0);
    QTest::keyClick(_area->listView(), Qt::Key_Down);
    QCOMPARE(_state->document.currentIndex(), 1);

    // Return opens the editor for the current cue, 1.
    QTest::keyClick(_area->listView(), Qt::Key_Return);   // Enter edits the active cue
    auto* dialog = openDialog<EditSubtitleDialog>(_area);
    QVERIFY(dialog);
    QCOMPARE(dialog->cueIndex(), 1);
    dialog->reject();
    QTRY_VERIFY(!openDialog<EditSubtitleDialog>(_area));

    clickRow(*_area, 0, SubtitleRowDelegate::Button::None, true);   // double-click edits
    dialog = openDialog<EditSubtitleDialog>(_area);
    QVERIFY(dialog);
    QCOMPARE(dialog->cueIndex(), 0);
    dialog->reject();
    QTRY_VERIFY(!openDialog<EditSubtitleDialog>(_area));

    // Long press edits and does not count as a tap.
    _state->document.setCurrentIndex(1);
    SubtitleListView* view = _area->listView();
    const QRect rect = view->visualRect(view->model()->index(0, 0));
    // The press is held: QTRY waits until the long press opens the editor. The release that
    // follows must not count as a tap, so the current cue stays 1 although row 0 was pressed.
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, rect.center());
    QTRY_VERIFY(openDialog<EditSubtitleDialog>(_area));
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, rect.center());
    QCOMPARE(openDialog<EditSubtitleDialog>(_area)->cueIndex(), 0);
    QCOMPARE(_state->document.currentIndex(), 1);
    openDialog<EditSubtitleDialog>(_area)->reject();

    // Ctrl+E opens the export dialog.
    QApplication::setActiveWindow(_window.get());
    // The window is made active and waited for, so the Ctrl+E shortcut has an active window to act
    // in.
    QVERIFY(QTest::qWaitForWindowActive(_window.get()));
    QTest::keyClick(view, Qt::Key_E, Qt::ControlModifier);
    auto* exportDialog = openDialog<ExportDialog>(_area);
    QVERIFY(exportDialog);
    exportDialog->reject();
}

void TstEditorArea::historySheetReopensAndDeletes()
{
    // Two files of the same name in two folders, and a record without a file
    // (as a history moved from an older version has them).
    QTemporaryDir dir;
    // Two keys from keyForPath for same-named files in different folders; the third key is not a
    // path, so no file stands behind it.
    const QString one = RecentDocuments::keyForPath(dir.filePath("one/same.srt"));
    const QString two = RecentDocuments::keyForPath(dir.filePath("two/same.srt"));
    const QString third = QStringLiteral("imported:third.srt");
    RecentDocuments& store = _state->recentDocuments;
    // result() waits for each asynchronous put. The writes go third, two, one, and the sheet lists
    // the newest first: one, two, third.
    QVERIFY(store.put(third, "third.srt", "1\n00:00:07,000 --> 00:00:08,000\nThird").result());
    QVERIFY(store.put(two, "same.srt", "1\n00:00:03,000 --> 00:00:04,000\nSecond\n\n2\n00:00:05,000 --> 00:00:06,000\nMore")
                .result());
    QVERIFY(store.put(one, "same.srt", "1\n00:00:01,000 --> 00:00:02,000\nFirst").result());
    // The open document's path matches none of the records.
    _state->document.setPath(QStringLiteral("/somewhere/else.srt"));
    _area->showHistorySheet();
    auto* sheet = _window->findChild<HistorySheet*>();
    QVERIFY(sheet && sheet->isVisible());
    auto* panel = sheet->findChild<QWidget*>("historySheetPanel");
    // The panel takes 72% of the window's height and sits on its bottom edge; the space above it
    // is the barrier.
    QCOMPARE(panel->height(), int(_window->height() * 0.72));
    QCOMPARE(panel->geometry().bottom(), _window->rect().bottom());
    QVERIFY(sheet->findChild<QLabel*>() && sheet->findChildren<QLabel*>()[0]->text() == "RECENT PROJECTS");
    QCOMPARE(sheet->list()->count(), 3);
    // The same name twice: each row says which folder it is from.
    auto rowText = [&](int row, const char* label) {
        auto* l = sheet->list()->itemWidget(sheet->list()->item(row))->findChild<QLabel*>(label);
        return l ? l->text() : QStringLiteral("<none>");
    };
    // The two same.srt rows each show their folder; the record without a file shows no folder
    // label.
    QCOMPARE(rowText(0, "historyEntryName"), QStringLiteral("same.srt"));
    QCOMPARE(rowText(1, "historyEntryName"), QStringLiteral("same.srt"));
    QCOMPARE(rowText(0, "historyEntryFolder"), QDir::toNativeSeparators(dir.filePath("one")));
    QCOMPARE(rowText(1, "historyEntryFolder"), QDir::toNativeSeparators(dir.filePath("two")));
    QCOMPARE(rowText(2, "historyEntryFolder"), QStringLiteral("<none>"));
    saveShot(_window.get(), "history_sheet");

    // Delete the first "same.srt": gone from the sheet at once, from the
    // store when the write is done; the other one stays.
    auto deleteButtons = [&] {
        QList<QToolButton*> out;
        for (int i = 0; i < sheet->list()->count(); ++i)
            out << sheet->list()->itemWidget(sheet->list()->item(i))->findChild<QToolButton*>("deleteHistoryEntry");
        return out;
    };
    // Deleting the top row (one) removes it from the list at once; after a flush the store holds
    // no content for it and two is the newest.
    QTest::mouseClick(deleteButtons()[0], Qt::LeftButton);
    QCOMPARE(sheet->list()->count(), 2);
    _state->history.flush();
    QCOMPARE(_state->history.entries().size(), 2);
    QCOMPARE(_state->history.entries()[0].key, two);
    QCOMPARE(store.content(one), std::nullopt);
    QTRY_COMPARE(rowText(0, "historyEntryFolder"), QDir::toNativeSeparators(dir.filePath("two")));

    // Clicking a record reopens that one, with its file, and closes the
    // sheet; the record is not rewritten.
    const QList<RecentDocument> before = _state->history.entries();
    const QRect rowRect = sheet->list()->visualItemRect(sheet->list()->item(0));
    // Clicking row 0 opens two's two cues; reopening does not rewrite the record, so the entries
    // are unchanged after a flush.
    QTest::mouseClick(sheet->list()->viewport(), Qt::LeftButton, {}, rowRect.center());
    QTRY_VERIFY(!_window->findChild<HistorySheet*>());
    QTRY_COMPARE(_area->listModel()->rowCount(), 2);
    QCOMPARE(_state->document.cues()[1].translated, QStringLiteral("More"));
    QCOMPARE(_state->document.shownName(), QStringLiteral("same.srt"));
    // For this record the document's path equals the record's key.
    QCOMPARE(_state->document.path(), std::optional<QString>(two));
    QCOMPARE(_area->header()->text(), QStringLiteral("same.srt"));
    _state->history.flush();
    QCOMPARE(_state->history.entries(), before);

    // A record without a file reopens without one: Save must not write it
    // over the file open before. Its later edits go to that same record.
    _area->showHistorySheet();
    sheet = _window->findChild<HistorySheet*>();
    QCOMPARE(sheet->list()->count(), 2);
    // Row 1 is now third; it opens with no path, so a later Save has no file to write into.
    sheet->openEntry(1);
    QTRY_VERIFY(!_window->findChild<HistorySheet*>());  // deleted later, after the close
    QTRY_COMPARE(_state->document.shownName(), QStringLiteral("third.srt"));
    QCOMPARE(_state->document.path(), std::nullopt);
    // The edit is stored in third's own record, which moves to the top; there are still two
    // records.
    QVERIFY(_state->documentOps().applyEdit(0, QStringLiteral("00:00:07,000 --> 00:00:08,000"), QStringLiteral("Edited")));
    QCOMPARE(newestStored(), QStringLiteral("1\n00:00:07,000 --> 00:00:08,000\nEdited"));
    QCOMPARE(_state->history.entries().size(), 2);
    QCOMPARE(_state->history.entries()[0].key, third);

    // Escape and a click on the barrier close it.
    _area->showHistorySheet();
    sheet = _window->findChild<HistorySheet*>();
    QTest::keyClick(sheet, Qt::Key_Escape);
    QTRY_VERIFY(!_window->findChild<HistorySheet*>());
    _area->showHistorySheet();
    // (10, 10) is near the top, above the bottom-anchored panel, so the click lands on the
    // barrier.
    QTest::mouseClick(_window->findChild<HistorySheet*>(), Qt::LeftButton, {}, QPoint(10, 10));
    QTRY_VERIFY(!_window->findChild<HistorySheet*>());
}

void TstEditorArea::exportsIntoChosenFolder()
{
    openMovie();
    QTemporaryDir out;
    const QString before = _state->outputFolder.path();
    // A cancelled folder pick keeps the output folder and stores no custom_save_path preference.
    _picker->nextFolder.reset();                       // cancelled: nothing changes
    QCoro::waitFor(TextExportOps((*_state).textExportParts()).pickSavePath());
    QCOMPARE(_state->outputFolder.path(), before);
    QVERIFY(!Services::preferences().contains(QStringLiteral("custom_save_path")));

    // A picked folder becomes the output folder, is kept in preferences as custom_save_path and is
    // announced in a message.
    _picker->nextFolder = out.path();
    QCoro::waitFor(TextExportOps((*_state).textExportParts()).pickSavePath());
    QCOMPARE(_state->outputFolder.path(), out.path());
    QCOMPARE(Services::preferences().getString(QStringLiteral("custom_save_path")), std::optional<QString>(out.path()));
    QCOMPARE(_messages->last().at(0).toString(), QStringLiteral("Exports now go to ") + out.path());

    // Cues are numbered from 1 with a comma before the milliseconds, and nothing follows the last
    // text.
    const QString srt = QStringLiteral("1\n00:00:01,000 --> 00:00:05,000\nHello there\n\n2\n00:00:08,000 --> 00:00:10,000\n") +
                        QString::fromUtf8(u8"မင်္ဂလာပါ");
    // VTT adds the WEBVTT header and uses a dot before the milliseconds; TXT keeps one line per
    // cue's text.
    const QList<QPair<QString, QString>> expected = {
        {"SRT", srt},
        {"VTT", "WEBVTT\n\n1\n00:00:01.000 --> 00:00:05.000\nHello there\n\n2\n00:00:08.000 --> 00:00:10.000\n" +
                    QString::fromUtf8(u8"မင်္ဂလာပါ")},
        {"TXT", "Hello there\n" + QString::fromUtf8(u8"မင်္ဂလာပါ")},
    };
    for (const auto& [format, content] : expected) {
        _area->showExportDialog();
        auto* dialog = openDialog<ExportDialog>(_area);
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("EXPORT PROJECT"));
        // The format box is reset to SRT each time the dialog opens, whatever was chosen last.
        QCOMPARE(dialog->formatBox()->currentText(), QStringLiteral("SRT"));   // preset every time
        QCOMPARE(dialog->formatBox()->count(), 4);
        dialog->formatBox()->setCurrentText(format);
        QTest::mouseClick(buttonNamed(dialog, "SAVE"), Qt::LeftButton);
        // Exports are named after the opened file plus "_PRO" and the format's lower-case
        // extension, inside the chosen folder.
        const QString path = out.filePath("movie_PRO." + format.toLower());
        QTRY_VERIFY(QFileInfo::exists(path));
        QCOMPARE(QString::fromUtf8(readAll(path)), content);
        QCOMPARE(_messages->last().at(0).toString(), "Saved movie_PRO." + format.toLower() + " to " + out.path());
        // A successful save closes the dialog.
        QVERIFY(!openDialog<ExportDialog>(_area));
    }

    // ASS, for other subtitle editors: the same cues read back from it.
    _area->showExportDialog();
    auto* dialog = openDialog<ExportDialog>(_area);
    QVERIFY(dialog);
    dialog->formatBox()->setCurrentText(QStringLiteral("ASS"));
    QCOMPARE(dialog->formatBox()->currentText(), QStringLiteral("ASS"));
    QTest::mouseClick(buttonNamed(dialog, "SAVE"), Qt::LeftButton);
    // ASS output is checked by reading it back: same number of cues, same translations and starts.
    const QString assPath = out.filePath("movie_PRO.ass");
    QTRY_VERIFY(QFileInfo::exists(assPath));
    const SubtitleList back = parseSubtitleDocument(QString::fromUtf8(readAll(assPath)), QStringLiteral("movie_PRO.ass"));
    QCOMPARE(back.size(), _state->document.cues().size());
    for (qsizetype i = 0; i < back.size(); ++i) {
        QCOMPARE(back[i].translated, _state->document.cues()[i].translated);
        QCOMPARE(back[i].start, _state->document.cues()[i].start);
    }
}

void TstEditorArea::failedExportKeepsOlderFile()
{
    openMovie();
    // A folder that does not exist.
    QTemporaryDir out;
    // The folder does not exist, so the export fails with a message naming the file, the folder
    // and the reason.
    _state->outputFolder.setPath(out.filePath("missing/folder"));
    QCoro::waitFor(TextExportOps((*_state).textExportParts()).executeExport(QStringLiteral("SRT")));
    QCOMPARE(_messages->last().at(0).toString(),
             QStringLiteral("Could not save movie_PRO.srt to %1: folder not found.").arg(out.filePath("missing/folder")));

    // A write that fails part-way (a file-size limit stands in for a full
    // disk, and works even for root) leaves the older export intact.
    _state->outputFolder.setPath(out.path());
    QFile older(out.filePath("movie_PRO.txt"));
    QVERIFY(older.open(QIODevice::WriteOnly));
    older.write("older export");
    older.close();
    // A copy of cue 0 with 20000 characters, appended at the end, makes the TXT export larger than
    // the 4096-byte limit set below.
    SubtitleItem big = _state->document.cues()[0];
    big.translated = QString(20000, QLatin1Char('x'));
    _state->document.insertCue(_state->document.count(), big);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 4096;
    // Writing past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default; while it is
    // ignored the write fails with an error instead. Both the limit and the handler are put back
    // right after the export.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    QCoro::waitFor(TextExportOps((*_state).textExportParts()).executeExport(QStringLiteral("TXT")));
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    QCOMPARE(_messages->last().at(0).toString(),
             QStringLiteral("Could not save movie_PRO.txt to %1: the file is larger than the disk allows.").arg(out.path()));
    // The failed export leaves the older file's bytes exactly as they were.
    QCOMPARE(readAll(out.filePath("movie_PRO.txt")), QByteArray("older export"));
}

void TstEditorArea::formatterLeavesCompositionAlone()
{
    openMovie();
    clickRow(*_area, 0, SubtitleRowDelegate::Button::Edit);
    auto* dialog = openDialog<EditSubtitleDialog>(_area);
    QVERIFY(dialog);
    QPlainTextEdit* edit = dialog->textEdit();
    edit->setFocus();
    edit->selectAll();

    // Typed keys, E before its consonant as it is seen: stored consonant first.
    typeText(edit, QStringLiteral("ab\u1031\u1000"));
    QCOMPARE(edit->toPlainText(), QStringLiteral("ab\u1000\u1031"));
    QCOMPARE(edit->textCursor().position(), 4);

    // A composition in progress: its committed part is left as typed and the
    // preedit stays on screen.
    edit->setPlainText(QStringLiteral("ab"));
    edit->moveCursor(QTextCursor::End);
    QInputMethodEvent compose(QStringLiteral("\u103B"), {});
    compose.setCommitString(QStringLiteral("\u1031\u1000"));
    QApplication::sendEvent(edit, &compose);
    // While a composition is open, the committed part stays in the order typed and the preedit
    // shows; 20 ms later nothing has been rewritten.
    QCOMPARE(edit->toPlainText(), QStringLiteral("ab\u1031\u1000"));
    QCOMPARE(edit->textCursor().block().layout()->preeditAreaText(), QStringLiteral("\u103B"));
    QTest::qWait(20);
    QCOMPARE(edit->toPlainText(), QStringLiteral("ab\u1031\u1000"));

    // The composition ends: normalised, cursor still at the end.
    QInputMethodEvent commit(QString(), {});
    commit.setCommitString(QStringLiteral("\u103B"));
    QApplication::sendEvent(edit, &commit);
    QTRY_COMPARE(edit->toPlainText(), QStringLiteral("ab\u1000\u103B\u1031"));
    QCOMPARE(edit->textCursor().position(), 5);

    // The cursor keeps its distance from the end when text before it shrinks.
    edit->setPlainText(QStringLiteral("xy"));
    QTextCursor c = edit->textCursor();
    c.setPosition(1);
    edit->setTextCursor(c);
    // The byte-order mark is dropped; the cursor, one character from the end before, is still one
    // from the end, position 1.
    typeText(edit, QStringLiteral("\uFEFF"));      // byte-order mark: removed
    QCOMPARE(edit->toPlainText(), QStringLiteral("xy"));
    QCOMPARE(edit->textCursor().position(), 1);

    // The same rules in a single-line entry.
    QLineEdit line;
    // attachMyanmarUnicodeInputFormatter gives a plain QLineEdit the same handling: characters
    // reordered as typed, and a composition left alone until it ends, here with an empty commit.
    attachMyanmarUnicodeInputFormatter(&line);
    line.show();
    line.setFocus();
    typeText(&line, QStringLiteral("\u1031\u1000z"));
    QCOMPARE(line.text(), QStringLiteral("\u1000\u1031z"));
    QCOMPARE(line.cursorPosition(), 3);
    line.setText(QStringLiteral("z"));
    QInputMethodEvent lineCompose(QStringLiteral("x"), {});
    lineCompose.setCommitString(QStringLiteral("\u1031\u1000"));
    QApplication::sendEvent(&line, &lineCompose);
    QTest::qWait(20);
    QCOMPARE(line.text(), QStringLiteral("z\u1031\u1000"));   // composing: untouched
    QInputMethodEvent lineEnd(QString(), {});                   // ends without committing more
    QApplication::sendEvent(&line, &lineEnd);
    QTRY_COMPARE(line.text(), QStringLiteral("z\u1000\u1031"));
    QCOMPARE(line.cursorPosition(), 3);
    dialog->reject();
}

// QTEST_MAIN creates a QApplication here, which the widgets need.
QTEST_MAIN(TstEditorArea)
#include "tst_editor_area.moc"
