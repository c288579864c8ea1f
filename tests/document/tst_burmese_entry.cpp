// Burmese as it reaches the editor: a Zawgyi subtitle file opened, Zawgyi
// text pasted, and Unicode typed in visual order. Each must give the Unicode
// text and draw exactly as that Unicode text does.

#include "shell/FileOpener.h"
#include "document/EditorArea.h"
#include "document/MyanmarTextEntry.h"
#include "document/SubtitleDialogs.h"
#include "document/core/SubtitleFileOpener.h"
#include "document/SubtitleListView.h"
#include "document/core/ZawgyiDetector.h"
#include "platform/core/Services.h"
#include "shell/core/AppContext.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRawFont>
#include <QTextCursor>
#include <QTextLayout>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <QCoro/QCoroTask>

namespace {

// The file picker answers with nextFile, as its full path and its file name, and gives nothing
// when nextFile is unset. pickFolder always gives nothing.
class FakeFilePicker : public FilePicker {
public:
    // Nothing resets nextFile after a pick, so every later pick returns the same file until the
    // test changes it.
    std::optional<QString> nextFile;

    QCoro::Task<std::optional<PickedFile>> pickFile(FilePickRequest) override
    {
        if (!nextFile)
            co_return std::nullopt;
        co_return PickedFile{*nextFile, QFileInfo(*nextFile).fileName(), {}};
    }
    QCoro::Task<std::optional<QString>> pickFolder(QString) override { co_return std::nullopt; }
};

// Real key events carrying any text (QTest::keyClicks handles ASCII only).
void typeText(QWidget* w, const QString& text)
{
    // Each character goes out as its own press and release, with key code 0 and the character as
    // the event text. sendEvent delivers the events synchronously, so the text is in the widget
    // when this returns.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &release);
    }
}

// The grab always returns the image for comparison. A PNG is saved only when
// TESSALY_SCREENSHOT_DIR is set.
QImage shot(QWidget* w, const QString& name)
{
    const QImage image = w->grab().toImage();
    const QByteArray dir = qgetenv("TESSALY_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        image.save(QString::fromUtf8(dir) + "/" + name + ".png");
    return image;
}

// Every widget and layout here uses this one family and pixel size, so two drawings of the same
// text can be compared pixel by pixel.
QFont myanmarFont()
{
    QFont font(QStringLiteral("Noto Sans Myanmar"));
    font.setPixelSize(22);
    return font;
}

const QString kThankYou = QString::fromUtf8("ကျေးဇူးတင်ပါတယ်");
const QString kMyanmar = QString::fromUtf8("မြန်မာ");
const QString kIceWater = QString::fromUtf8("ရေခဲရေ");

}  // namespace

class TstBurmeseEntry : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void openingZawgyiFile();
    void pastingZawgyi();
    void typingInVisualOrder_data();
    void typingInVisualOrder();
    void typingAtTheCursor_data();
    void typingAtTheCursor();
    void asksOnceAboutVisualOrder();

private:
    // The same picker object is handed to Services, so setting nextFile here decides which file
    // the editor opens.
    std::shared_ptr<FakeFilePicker> _picker;
    // The directory lives for the whole test case. openingZawgyiFile and typingAtTheCursor both
    // write their files in it.
    QTemporaryDir _dir;
};

void TstBurmeseEntry::initTestCase()
{
    registerCoreServices();
    _picker = std::make_shared<FakeFilePicker>();
    Services::setFilePicker(_picker);
    // QFontInfo reports the family that was actually matched. Without Noto Sans Myanmar the case
    // stops here, instead of comparing pictures drawn with a fallback font.
    QVERIFY(QFontInfo(myanmarFont()).family() == QStringLiteral("Noto Sans Myanmar"));
}

// The same cues saved once in Zawgyi and once in Unicode, under the same name
// in two folders, opened in two editor areas: the cue texts and the pictures
// must be the same.
void TstBurmeseEntry::openingZawgyiFile()
{
    const QString srt = QStringLiteral("1\n00:00:01,000 --> 00:00:02,000\n%1\n\n2\n00:00:02,000 --> 00:00:03,000\n%2\n");
    QVERIFY(QDir().mkpath(_dir.filePath("zawgyi")) && QDir().mkpath(_dir.filePath("unicode")));
    const QString legacy = srt.arg(QString::fromUtf8("ေက်းဇူးတင္ပါတယ္"), QString::fromUtf8("ျမန္မာ"));
    // The file name is the same in both folders, so nothing taken from the name can make the two
    // editor areas draw differently.
    for (const auto& [folder, text] : {std::pair{"zawgyi", legacy}, std::pair{"unicode", srt.arg(kThankYou, kMyanmar)}}) {
        QFile f(_dir.filePath(QString::fromLatin1(folder) + "/movie.srt"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
    }

    QImage pictures[2];
    // Each pass builds its own window, AppContext and editor area, all destroyed at the end of the
    // pass.
    for (int i = 0; i < 2; ++i) {
        QWidget window;
        window.resize(480, 360);
        window.setFont(myanmarFont());
        auto* state = new AppContext(&window);
        state->fileIntake = new FileOpener(*state, state);
        EditorArea* area = buildEditorArea(state->documentParts(), state->player, state->style, &window);
        area->setGeometry(window.rect());
        QSignalSpy messages(&state->messages, &UserMessages::message);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        _picker->nextFile = _dir.filePath(i == 0 ? "zawgyi/movie.srt" : "unicode/movie.srt");
        // Clicking the header is what opens the picker's file in this editor area. QTRY_COMPARE
        // then polls until both rows have arrived.
        QTest::mouseClick(area->header(), Qt::LeftButton);
        QTRY_COMPARE(area->listModel()->rowCount(), 2);
        QCOMPARE(area->listModel()->cue(0).translated, kThankYou);
        QCOMPARE(area->listModel()->cue(1).translated, kMyanmar);
        if (i == 0) {
            // Both cue lines differ between Zawgyi and Unicode, hence the single message with a
            // count of 2.
            QCOMPARE(messages.size(), 1);
            QCOMPARE(messages[0][0].toString(), QStringLiteral("Converted from Zawgyi to Unicode: 2 lines"));
        } else {
            QCOMPARE(messages.size(), 0);  // Unicode: nothing to tell
        }
        // The short wait lets pending paints finish before the area is grabbed, so the two
        // pictures show the finished state.
        QTest::qWait(50);
        pictures[i] = shot(area, i == 0 ? "burmese_opened_zawgyi" : "burmese_opened_unicode");
    }
    QCOMPARE(pictures[0], pictures[1]);
}

void TstBurmeseEntry::pastingZawgyi()
{
    QWidget window;
    auto* state = new AppContext(&window);
    // pasted gets the formatter and the conversion messages. typed is a plain edit that only draws
    // the expected text for the picture comparison.
    auto* pasted = new QPlainTextEdit(&window);
    auto* typed = new QPlainTextEdit(&window);
    for (QPlainTextEdit* e : {pasted, typed}) {
        e->setFont(myanmarFont());
        // A zero cursor width keeps the caret out of both grabs.
        e->setCursorWidth(0);
        e->setFixedSize(360, 120);
    }
    typed->move(0, 130);
    tellZawgyiConversions(attachMyanmarUnicodeInputFormatter(pasted), &state->messages);
    QSignalSpy messages(&state->messages, &UserMessages::message);
    window.resize(380, 260);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // Unicode is typed first, so the paste lands after existing text and the space, not in an
    // empty edit.
    typeText(pasted, kIceWater + u' ');
    QApplication::clipboard()->setText(QString::fromUtf8("ေက်းဇူးတင္ပါတယ္\nျမန္မာ"));
    pasted->setFocus();
    QTest::keyClick(pasted, Qt::Key_V, Qt::ControlModifier);
    const QString expected = kIceWater + u' ' + kThankYou + u'\n' + kMyanmar;
    QCOMPARE(pasted->toPlainText(), expected);
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages[0][0].toString(), QStringLiteral("Converted from Zawgyi to Unicode: 2 lines"));
    // Typing on after the paste converts nothing more.
    typeText(pasted, QString::fromUtf8("ပါ"));
    QCOMPARE(pasted->toPlainText(), expected + QString::fromUtf8("ပါ"));
    QCOMPARE(messages.size(), 1);

    // setPlainText fills the reference edit with the expected text directly, with no key events.
    typed->setPlainText(expected + QString::fromUtf8("ပါ"));
    typed->setFocus();
    QCOMPARE(shot(pasted, "burmese_pasted"), shot(typed, "burmese_pasted_expected"));
}

void TstBurmeseEntry::typingInVisualOrder_data()
{
    QTest::addColumn<bool>("lineEdit");
    QTest::newRow("cue text") << false;
    QTest::newRow("watermark field") << true;
}

// ေ + ရ + ခ + ဲ + ေ + ရ, one key at a time, as typed by someone who types
// what they see: vowel sign E first.
void TstBurmeseEntry::typingInVisualOrder()
{
    QFETCH(bool, lineEdit);
    QWidget window;
    QWidget* entry = nullptr;
    // The label holds the properly ordered text. It is only there to be drawn with the same font
    // in the screenshot.
    QLabel* expected = new QLabel(kIceWater, &window);
    if (lineEdit) {
        auto* line = new QLineEdit(&window);
        attachMyanmarUnicodeInputFormatter(line);
        entry = line;
    } else {
        auto* plain = new QPlainTextEdit(&window);
        attachMyanmarUnicodeInputFormatter(plain);
        entry = plain;
    }
    for (QWidget* w : {entry, static_cast<QWidget*>(expected)})
        w->setFont(myanmarFont());
    window.resize(300, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    entry->setFocus();

    // The keys are E sign, RA, KHA, AI sign, E sign, RA. Each E sign comes before the consonant it
    // belongs to.
    const QString keys = QString::fromUtf8("\u1031\u101B\u1001\u1032\u1031\u101B");
    typeText(entry, keys);
    const QString text = lineEdit ? static_cast<QLineEdit*>(entry)->text()
                                  : static_cast<QPlainTextEdit*>(entry)->toPlainText();
    QCOMPARE(text, kIceWater);
    // Each consonant is stored before its E sign: RA E KHA AI RA E.
    QCOMPARE(text, QString::fromUtf8("\u101B\u1031\u1001\u1032\u101B\u1031"));

    // The picture: the glyphs of the typed text are those of ရေခဲရေ (no
    // dotted circle), drawn by the same text layout.
    auto glyphsOf = [](const QString& s) {
        QTextLayout layout(s, myanmarFont());
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        QList<quint32> ids;
        for (const QGlyphRun& run : layout.glyphRuns())
            for (quint32 g : run.glyphIndexes())
                ids << g;
        return ids;
    };
    const QRawFont raw = QRawFont::fromFont(myanmarFont());
    // value(0) gives 0 if the font has no dotted-circle glyph. The check right after then looks
    // for glyph 0 instead.
    const quint32 dottedCircle = raw.glyphIndexesForString(QString(QChar(0x25CC))).value(0);
    QVERIFY(!glyphsOf(text).contains(dottedCircle));
    // A control string with its second E sign misplaced does draw the dotted circle. This shows
    // the check on the typed text above is able to fail.
    QVERIFY(glyphsOf(QString::fromUtf8("\u101B\u1031\u1001\u1032\u1031\u101B")).contains(dottedCircle));
    QCOMPARE(glyphsOf(text), glyphsOf(kIceWater));
    shot(&window, lineEdit ? "burmese_typed_line" : "burmese_typed_text");
}

void TstBurmeseEntry::typingAtTheCursor_data()
{
    QTest::addColumn<QString>("text");        // in the cue before typing
    QTest::addColumn<int>("cursor");          // where the keys go; -1: the end
    QTest::addColumn<QString>("keys");
    QTest::addColumn<bool>("visualOrder");    // the setting
    QTest::addColumn<QString>("stored");
    auto row = [](const char* name, const char* text, int cursor, const char* keys, bool visual, const char* stored) {
        QTest::newRow(name) << QString::fromUtf8(text) << cursor << QString::fromUtf8(keys) << visual
                            << QString::fromUtf8(stored);
    };
    // ေ typed first waits for its consonant instead of taking the next letter.
    row("ေ က at the start", "ပါ", 0, "\u1031\u1000", false, "ကေပါ");
    row("ေ က in the middle", "ပါပါ", 2, "\u1031\u1000", false, "ပါကေပါ");
    row("ေ က at the end", "ပါ", -1, "\u1031\u1000", false, "ပါကေ");
    row("ေ ြ က း at the start", "ပါ", 0, "\u1031\u103C\u1000\u1038", false, "ကြေးပါ");
    row("after a visarga", "များ", -1, "\u1031\u1000", false, "များကေ");
    row("a second ေ", "", -1, "\u1014\u1031\u1031\u1000\u102C\u1004\u103A\u1038\u101C\u102C\u1038", false,
        "နေကောင်းလား");
    // The next two rows type the same keys. Only the setting decides whether the E sign stays with
    // အ or waits for မ.
    row("ေ after an open syllable, storage order", "", -1, "\u1021\u1031\u1019", false, "အေမ");
    row("ေ after an open syllable, visual order", "", -1, "\u1021\u1031\u1019", true, "အမေ");
    row("visual order in the middle", "ပါပါ", 2, "\u1031\u1014\u1031\u1000", true, "ပါနေကေပါ");
    // With the visual-order setting on, text already in the cue keeps its order. Only new keys are
    // affected.
    row("visual order keeps what was there", "နေ", -1, "\u1000", true, "နေက");
}

// Keys typed one at a time in the real edit dialog, then what the same keys
// give pasted and in an opened file.
void TstBurmeseEntry::typingAtTheCursor()
{
    QFETCH(QString, text);
    QFETCH(int, cursor);
    QFETCH(QString, keys);
    QFETCH(bool, visualOrder);
    QFETCH(QString, stored);
    AppContext state;
    // Marking the question as already asked keeps the visual-order dialog from opening during the
    // typing.
    state.myanmarTyping.setAsked(true);
    state.myanmarTyping.setVisualOrder(visualOrder);
    SubtitleItem cue;
    cue.translated = cue.sourceText = text;
    cue.end = std::chrono::seconds(2);
    state.document.replaceCues({cue});
    // The dialog has no parent and is deleted explicitly once the typing checks are done.
    QPointer<EditSubtitleDialog> dialog = new EditSubtitleDialog(state.documentParts(), QString(), 0, nullptr);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    QPlainTextEdit* edit = dialog->textEdit();
    edit->setFocus();
    // Cursor 0 uses Ctrl+Home and -1 uses Ctrl+End. Any positive value is set directly on the text
    // cursor.
    if (cursor <= 0) {
        QTest::keyClick(edit, cursor == 0 ? Qt::Key_Home : Qt::Key_End, Qt::ControlModifier);
    } else {
        QTextCursor at = edit->textCursor();
        at.setPosition(cursor);
        edit->setTextCursor(at);
    }
    QCOMPARE(edit->textCursor().position(), cursor < 0 ? int(text.size()) : cursor);
    typeText(edit, keys);
    QCOMPARE(edit->toPlainText(), stored);
    // The cursor stays after what was typed.
    QCOMPARE(edit->textCursor().position(), int(stored.size() - (cursor < 0 ? 0 : text.size() - cursor)));
    delete dialog;
    // Only rows that start from an empty cue go on, since the paste and the file contain nothing
    // but the keys.
    if (!text.isEmpty())
        return;

    // Pasted into an empty entry, and in a file opened with the same setting.
    QPlainTextEdit pasted;
    // The formatter gets the same typing setting, so the paste must give the stored text too.
    attachMyanmarUnicodeInputFormatter(&pasted, &state.myanmarTyping);
    QApplication::clipboard()->setText(keys);
    pasted.paste();
    QCOMPARE(pasted.toPlainText(), stored);
    QFile file(_dir.filePath("typed.srt"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("1\n00:00:01,000 --> 00:00:02,000\n" + keys.toUtf8() + "\n");
    file.close();
    // The typing setting is passed to the reader, so an opened file follows the same rule as the
    // typing and the paste.
    const auto read = SubtitleFileOpener::readText(file.fileName(), nullptr, {}, state.myanmarTyping.typing());
    QVERIFY(read);
    const SubtitleList cues = parseSubtitleDocument(read->text, QStringLiteral("typed.srt"));
    QCOMPARE(cues.size(), 1);
    QCOMPARE(cues[0].translated, stored);
}

// ေ typed where nothing else can be meant shows a visual-order typist: the
// dialog asks once, and the answer becomes the setting.
void TstBurmeseEntry::asksOnceAboutVisualOrder()
{
    // A fresh AppContext has not asked about visual order yet, and storage order is the default.
    AppContext state;
    SubtitleItem cue;
    cue.end = std::chrono::seconds(2);
    state.document.replaceCues({cue});
    QPointer<EditSubtitleDialog> dialog = new EditSubtitleDialog(state.documentParts(), QString(), 0, nullptr);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    typeText(dialog->textEdit(), QString::fromUtf8("ပါ"));
    QTest::qWait(20);
    QVERIFY(!dialog->findChild<QMessageBox*>(QStringLiteral("visualOrderQuestion")));
    // ပါ alone never asks. An E sign followed by its consonant here is the case that brings up the
    // question.
    typeText(dialog->textEdit(), QString::fromUtf8("\u1031\u1000"));
    QMessageBox* box = nullptr;
    // QTRY_VERIFY polls because the question box appears after the key events. asked is already
    // true before any answer is given.
    QTRY_VERIFY((box = dialog->findChild<QMessageBox*>(QStringLiteral("visualOrderQuestion"))));
    QVERIFY(state.myanmarTyping.asked());
    QVERIFY(!state.myanmarTyping.visualOrder());
    box->button(QMessageBox::Yes)->click();
    QTRY_VERIFY(state.myanmarTyping.visualOrder());
    // From now on the ambiguous case goes the visual way, and nothing is asked again.
    typeText(dialog->textEdit(), QString::fromUtf8(" \u1021\u1031\u1019"));
    // The ကေ typed before the answer stays in storage order. The အမေ typed after it follows the
    // visual-order setting.
    QCOMPARE(dialog->textEdit()->toPlainText(), QString::fromUtf8("ပါကေ အမေ"));
    QTest::qWait(20);
    QVERIFY(!dialog->findChild<QMessageBox*>(QStringLiteral("visualOrderQuestion")));
    delete dialog;
}

// QTEST_MAIN creates a full application, which the windows, clipboard and font tests here need.
QTEST_MAIN(TstBurmeseEntry)
#include "tst_burmese_entry.moc"
