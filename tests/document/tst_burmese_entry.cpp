// Burmese as it reaches the editor: a Zawgyi subtitle file opened, Zawgyi
// text pasted, and Unicode typed in visual order. Each must give the Unicode
// text and draw exactly as that Unicode text does.

#include "shell/FileOpener.h"
#include "document/EditorArea.h"
#include "document/MyanmarTextEntry.h"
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
#include <QPushButton>
#include <QRawFont>
#include <QTextLayout>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <QCoro/QCoroTask>

namespace {

class FakeFilePicker : public FilePicker {
public:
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
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &release);
    }
}

QImage shot(QWidget* w, const QString& name)
{
    const QImage image = w->grab().toImage();
    const QByteArray dir = qgetenv("TESSALY_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        image.save(QString::fromUtf8(dir) + "/" + name + ".png");
    return image;
}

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

private:
    std::shared_ptr<FakeFilePicker> _picker;
    QTemporaryDir _dir;
};

void TstBurmeseEntry::initTestCase()
{
    registerCoreServices();
    _picker = std::make_shared<FakeFilePicker>();
    Services::setFilePicker(_picker);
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
    for (const auto& [folder, text] : {std::pair{"zawgyi", legacy}, std::pair{"unicode", srt.arg(kThankYou, kMyanmar)}}) {
        QFile f(_dir.filePath(QString::fromLatin1(folder) + "/movie.srt"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
    }

    QImage pictures[2];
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
        QTest::mouseClick(area->header(), Qt::LeftButton);
        QTRY_COMPARE(area->listModel()->rowCount(), 2);
        QCOMPARE(area->listModel()->cue(0).translated, kThankYou);
        QCOMPARE(area->listModel()->cue(1).translated, kMyanmar);
        if (i == 0) {
            QCOMPARE(messages.size(), 1);
            QCOMPARE(messages[0][0].toString(), QStringLiteral("Converted from Zawgyi to Unicode: 2 lines"));
        } else {
            QCOMPARE(messages.size(), 0);  // Unicode: nothing to tell
        }
        QTest::qWait(50);
        pictures[i] = shot(area, i == 0 ? "burmese_opened_zawgyi" : "burmese_opened_unicode");
    }
    QCOMPARE(pictures[0], pictures[1]);
}

void TstBurmeseEntry::pastingZawgyi()
{
    QWidget window;
    auto* state = new AppContext(&window);
    auto* pasted = new QPlainTextEdit(&window);
    auto* typed = new QPlainTextEdit(&window);
    for (QPlainTextEdit* e : {pasted, typed}) {
        e->setFont(myanmarFont());
        e->setCursorWidth(0);
        e->setFixedSize(360, 120);
    }
    typed->move(0, 130);
    tellZawgyiConversions(attachMyanmarUnicodeInputFormatter(pasted), &state->messages);
    QSignalSpy messages(&state->messages, &UserMessages::message);
    window.resize(380, 260);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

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

    const QString keys = QString::fromUtf8("\u1031\u101B\u1001\u1032\u1031\u101B");
    typeText(entry, keys);
    const QString text = lineEdit ? static_cast<QLineEdit*>(entry)->text()
                                  : static_cast<QPlainTextEdit*>(entry)->toPlainText();
    QCOMPARE(text, kIceWater);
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
    const quint32 dottedCircle = raw.glyphIndexesForString(QString(QChar(0x25CC))).value(0);
    QVERIFY(!glyphsOf(text).contains(dottedCircle));
    QVERIFY(glyphsOf(QString::fromUtf8("\u101B\u1031\u1001\u1032\u1031\u101B")).contains(dottedCircle));
    QCOMPARE(glyphsOf(text), glyphsOf(kIceWater));
    shot(&window, lineEdit ? "burmese_typed_line" : "burmese_typed_text");
}

QTEST_MAIN(TstBurmeseEntry)
#include "tst_burmese_entry.moc"
