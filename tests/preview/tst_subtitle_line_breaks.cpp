// Where subtitle lines wrap: spaces, phrase ends and word breaks from ICU's
// Burmese dictionary, then syllable breaks, then anywhere inside one
// over-long syllable; the lines of a cue balanced; the user's own line ends
// are kept; the wrapped Burmese box stays inside the frame; and a measured
// box holds its text exactly as the wrapping lays it out.

#include "platform/core/Services.h"
#include "preview/core/SubtitleBoxCache.h"
#include "preview/core/SubtitleBoxRenderer.h"
#include "preview/core/SubtitleLineBreaks.h"
#include "preview/core/SubtitleOverlayController.h"
#include "preview/core/SubtitleScene.h"
#include "platform/core/AppFonts.h"
#include "shell/core/AppContext.h"
#include "support/TaskWait.h"

#include <QFile>
#include <QPainter>
#include <QTextLayout>
#include <QtTest>

namespace {

// "Myanmar is in South-East Asia", written without spaces as usual.
const QString kSentence = QStringLiteral("မြန်မာနိုင်ငံသည်အရှေ့တောင်အာရှတွင်တည်ရှိသည်");
// A longer run of ordinary Burmese prose, no spaces.
const QString kProse = QStringLiteral(
    "ရန်ကုန်မြို့သည်မြန်မာနိုင်ငံ၏အကြီးဆုံးမြို့ဖြစ်ပြီးစီးပွားရေးအချက်အချာမြို့တော်ဟောင်းဖြစ်သည်။"
    "မိုးရာသီတွင်မိုးများစွာရွာသွန်းလေ့ရှိပြီးလမ်းများပေါ်တွင်ရေဝပ်တတ်သည်။"
    "တောင်ပေါ်ဒေသများတွင်ဆောင်းရာသီ၌အေးမြသောရာသီဥတုကိုခံစားနိုင်သည်။");

// Width of a stretch as its number of characters (trailing spaces excluded).
double charCount(const QString& text, qsizetype from, qsizetype to)
{
    // Trailing whitespace is dropped so a line ending in a space is measured by its visible
    // characters only: "one two " from 0 to 8 measures 7, which lets it fit a width of 8.
    while (to > from && text.at(to - 1).isSpace())
        --to;
    return double(to - from);
}

// The wrapped lines, measured in characters rather than pixels; wrap returns line lengths, not
// offsets, so their sum is the text length and the pieces joined give back the text.
QStringList wrapped(const QString& text, double width)
{
    // wrap calls the measure with half-open ranges [from, to) into the same text the lambda
    // captures by reference.
    const auto lengths = SubtitleLineBreaks::wrap(
        text, [&](qsizetype from, qsizetype to) { return charCount(text, from, to); }, width);
    QStringList lines;
    qsizetype at = 0;
    // `at` adds up the lengths: lengths {8, 5} for "one two three" give mid(0, 8) and then mid(8,
    // 5).
    for (qsizetype n : lengths) {
        lines << text.mid(at, n);
        at += n;
    }
    return lines;
}

// The lines of a laid-out box, without the separators between them.
QStringList layoutLines(const QTextLayout& layout)
{
    QStringList lines;
    for (int i = 0; i < layout.lineCount(); ++i) {
        // Each QTextLine gives a start and a length into the layout's text; where the user ended a
        // line that text holds a LineSeparator.
        QString line = layout.text().mid(layout.lineAt(i).textStart(), layout.lineAt(i).textLength());
        // Removing the separator turns a line that held only a user line end into an empty string,
        // as userLineEndsAreKept expects.
        line.remove(QChar::LineSeparator);
        lines << line;
    }
    return lines;
}

// Nonspacing and spacing combining marks both attach to the character before them, so a line that
// starts with either one means a cluster was cut.
bool isMark(QChar c)
{
    return c.category() == QChar::Mark_NonSpacing || c.category() == QChar::Mark_SpacingCombining;
}

} // namespace

// Qt Test runs these slots in declaration order, and each _data slot supplies the rows for the
// slot of the same name without the suffix.
class TstSubtitleLineBreaks : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void breakPreference_data();
    void breakPreference();
    void burmeseNeverSplitsASyllable_data();
    void burmeseNeverSplitsASyllable();
    void balanceFigures();
    void userLineEndsAreKept();
    void longBurmeseLineWrapsInsideTheFrame();
    void boxTextIsTheWrappedText_data();
    void boxTextIsTheWrappedText();
};

// Runs once before every other slot: services are registered and the bundled fonts are awaited,
// because later slots lay out text in fontPyidaungsu.
void TstSubtitleLineBreaks::initTestCase()
{
    registerCoreServices();
    tessaly_test::awaitTask(loadBundledAppFonts());
}

// Widths in these rows are character counts through charCount, not pixels.
void TstSubtitleLineBreaks::breakPreference_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("width");
    QTest::addColumn<QStringList>("lines");
    // A dictionary word break fits: it wins over the later syllable break "…သည်အ".
    QTest::newRow("word break") << kSentence << 17.0
                                << QStringList{QStringLiteral("မြန်မာနိုင်ငံသည်"), QStringLiteral("အရှေ့တောင်အာရှ"),
                                               QStringLiteral("တွင်တည်ရှိသည်")};
    // No word fits: whole syllables.
    QTest::newRow("syllable break") << QStringLiteral("မြန်မာနိုင်ငံ") << 5.0
                                    << QStringList{QStringLiteral("မြန်"), QStringLiteral("မာ"),
                                                   QStringLiteral("နိုင်"), QStringLiteral("ငံ")};
    // One syllable wider than the line: only then inside it.
    QTest::newRow("over-long syllable") << QStringLiteral("တောင်တောင်") << 4.0
                                        << QStringList{QStringLiteral("တော"), QStringLiteral("င်"),
                                                       QStringLiteral("တော"), QStringLiteral("င်")};
    // "တောင်" is five code units, so at width 5 it fits exactly and stays whole, while at width 4
    // the row before splits it after three.
    QTest::newRow("syllables that fit stay whole") << QStringLiteral("တောင်တောင်") << 5.0
                                                   << QStringList{QStringLiteral("တောင်"), QStringLiteral("တောင်")};
    // At width 7 the seven code units of "ဖြစ်သည်" share one line, and the mark that follows the
    // asat stays with its syllable.
    QTest::newRow("visarga after asat") << QStringLiteral("မြို့တော်ဟောင်းဖြစ်သည်") << 7.0
                                        << QStringList{QStringLiteral("မြို့"), QStringLiteral("တော်"),
                                                       QStringLiteral("ဟောင်း"), QStringLiteral("ဖြစ်သည်")};
    // "one two " measures 7 with its trailing space excluded; adding "three" would make 13, over
    // 8, so the break falls after the space.
    QTest::newRow("Latin at spaces") << QStringLiteral("one two three") << 8.0
                                     << QStringList{QStringLiteral("one two "), QStringLiteral("three")};
    // With no break opportunity in "abcdefgh", the text is cut every three characters: 3 + 3 + 2.
    QTest::newRow("Latin long word anywhere") << QStringLiteral("abcdefgh") << 3.0
                                              << QStringList{QStringLiteral("abc"), QStringLiteral("def"),
                                                             QStringLiteral("gh")};
    // A space wins over a later dictionary break ("နိုင်ငံတစ် ‖ ခု" no more).
    QTest::newRow("space before word") << QStringLiteral("မြန်မာ နိုင်ငံတစ်ခု") << 14.0
                                       << QStringList{QStringLiteral("မြန်မာ "), QStringLiteral("နိုင်ငံတစ်ခု")};
    // A zero-width space is the writer's word break.
    QTest::newRow("zero-width space") << QStringLiteral("ကျောင်းသားများ\u200Bစာမေးပွဲ") << 16.0
                                      << QStringList{QStringLiteral("ကျောင်းသားများ\u200B"), QStringLiteral("စာမေးပွဲ")};
    // No word alone on the last line when the lines can share the text.
    QTest::newRow("balanced, no orphan") << QStringLiteral("aaaa bbbb cccc dddd e") << 20.0
                                         << QStringList{QStringLiteral("aaaa bbbb "), QStringLiteral("cccc dddd e")};
    QTest::newRow("phrase end") << QStringLiteral("ကျွန်တော်သွားမယ်မနက်ဖြန်ပြန်လာမယ်") << 20.0
                                << QStringList{QStringLiteral("ကျွန်တော်သွားမယ်"), QStringLiteral("မနက်ဖြန်ပြန်လာမယ်")};
    // "OK " measures 2, but the whole text is wider than 4; the Burmese part then falls back to
    // syllable breaks, and "မြန်" is exactly four code units.
    QTest::newRow("Burmese after Latin") << QStringLiteral("OK မြန်မာ") << 4.0
                                         << QStringList{QStringLiteral("OK "), QStringLiteral("မြန်"),
                                                        QStringLiteral("မာ")};
}

void TstSubtitleLineBreaks::breakPreference()
{
    QFETCH(QString, text);
    QFETCH(double, width);
    // QTEST compares the result with the "lines" column of the current row.
    QTEST(wrapped(text, width), "lines");
}

void TstSubtitleLineBreaks::burmeseNeverSplitsASyllable_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("sentence") << kSentence;
    QTest::newRow("prose") << kProse;
    // These rows have stacked consonants and kinzi, where one cluster spans many code units.
    QTest::newRow("kinzi and stacks") << QStringLiteral("သင်္ချိုင်းမန္တလေးကမ္ဘာ့ဗိုလ်ချုပ်အင်္ဂလိပ်ကျွန်ုပ်တို့");
    QTest::newRow("dot below before asat") << QStringLiteral("ကြည့်ပါမင့်ကို့ခင့်ဆိုင့်ပြည့်စုံသည့်");
}

void TstSubtitleLineBreaks::burmeseNeverSplitsASyllable()
{
    QFETCH(QString, text);
    SubtitleTextStyle style;
    style.family = fontPyidaungsu;
    style.fontSize = 24;
    style.lineHeight = 1.42;
    // Every width from a few syllables to the whole text, in the real font.
    const double full = SubtitleBoxRenderer::naturalWidth(style, text);
    int wraps = 0;
    for (double width = 100; width < full; width += 13) {
        const auto layout = SubtitleBoxRenderer::layoutText(style, text, width);
        const QStringList lines = layoutLines(*layout);
        // Joined lines must give back the text exactly, with nothing dropped or repeated at a
        // break.
        QCOMPARE(lines.join(QString()), text);
        // A layout of n lines has n - 1 breaks at this width.
        wraps += lines.size() - 1;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QString& line = lines[i];
            QVERIFY2(!line.isEmpty(), qPrintable(QStringLiteral("empty line at width %1").arg(width)));
            // "တော|င်": a line must not start with a mark or with a final
            // consonant (consonant + asat), and never consist of one.
            QVERIFY2(!isMark(line.at(0)), qPrintable(line));
            // A consonant with the asat right after it at index 1 means the line starts with a
            // final consonant taken from the syllable before.
            QVERIFY2(!(line.size() >= 2 && line.at(1) == QChar(0x103A)), qPrintable(line));
            // The same check when a dot below sits between the consonant and the asat, as in the
            // "dot below before asat" row.
            QVERIFY2(!(line.size() >= 3 && line.at(1) == QChar(0x1037) && line.at(2) == QChar(0x103A)),
                     qPrintable(line));
            QVERIFY2(line != QStringLiteral("ည်"), qPrintable(line));
            // Every syllable is narrower than these widths, so every line fits.
            QVERIFY2(layout->lineAt(int(i)).naturalTextWidth() <= width + 0.5, qPrintable(line));
        }
    }
    // More than ten breaks over all widths show that the checks above ran on text that really
    // wrapped.
    QVERIFY(wraps > 10);
}

// Long real lines (the Burmese corpus of the tests) in the real font at two
// box widths. Of the cues that wrap, the share whose last line is under a
// third of the widest; and breaks between two words or syllables where a set
// of breaks at spaces only would fit as many lines without such a short last
// line.
void TstSubtitleLineBreaks::balanceFigures()
{
    // TESSALY_FIXTURES_DIR is a string literal joined to the path at compile time.
    QFile file(QStringLiteral(TESSALY_FIXTURES_DIR "/burmese/unicode-corpus.txt"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QStringList texts;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
        // Takes the first 30 non-empty lines of 60 to 110 characters, long enough to wrap at both
        // box widths.
        if (line.size() >= 60 && line.size() <= 110 && texts.size() < 30)
            texts << line;
    }
    // The figures below assume exactly 30 cues; a shorter corpus fails here.
    QCOMPARE(texts.size(), 30);
    SubtitleTextStyle style;
    style.family = fontPyidaungsu;
    style.fontSize = 24;
    style.lineHeight = 1.42;
    // Pieces are trimmed before measuring, so a space at a candidate break does not count, in line
    // with charCount.
    const auto width = [&](const QString& text) { return SubtitleBoxRenderer::naturalWidth(style, text.trimmed()); };
    // When this variable is set, pictures of the first six cues at each width are written there.
    const QByteArray shots = qgetenv("TESSALY_SCREENSHOT_DIR");
    int wrappedCues = 0, orphans = 0, wordBreaks = 0;
    // Thirty texts at two widths give at most 60 wrapped cues; at least 40 are required below.
    for (const double boxWidth : {420.0, 640.0}) {
        for (const QString& text : texts) {
            const auto layout = SubtitleBoxRenderer::layoutText(style, text, boxWidth);
            const QStringList lines = layoutLines(*layout);
            if (lines.size() < 2)
                continue;
            ++wrappedCues;
            double widest = 0;
            for (int i = 0; i < layout->lineCount(); ++i)
                widest = std::max(widest, double(layout->lineAt(i).naturalTextWidth()));
            // A cue counts as an orphan when its last line is under a third of the widest: with a
            // widest line of 600 px, a last line of 190 px counts.
            const bool orphan = layout->lineAt(layout->lineCount() - 1).naturalTextWidth() < widest / 3;
            orphans += orphan;
            // Only layouts of two or three lines are compared with spaces-only breaks, since the
            // search below tries one or two break points.
            if (lines.size() > 3)
                continue;
            // Spaces where the lines could end instead.
            QList<qsizetype> spaces;
            // Indices where a word starts after a space; a line ending there keeps the space at
            // its end.
            for (qsizetype i = 1; i < text.size(); ++i)
                if (text[i - 1].isSpace() && !text[i].isSpace())
                    spaces << i;
            // Tests a set of line starts: each piece is measured, and the set fits if the widest
            // piece is within the box plus 0.5 and the last is at least a third of the widest.
            // Starts {40} on a 90-character text give pieces [0, 40) and [40, 90).
            const auto fitsWithoutOrphan = [&](const QList<qsizetype>& ends) {
                QList<double> w;
                qsizetype from = 0;
                for (qsizetype e : ends)
                    w << width(text.mid(from, e - from)), from = e;
                w << width(text.mid(from));
                const double most = *std::max_element(w.begin(), w.end());
                return most <= boxWidth + 0.5 && w.back() >= most / 3;
            };
            bool spaceFits = false;
            // Tries each single space for two lines and each ordered pair for three, stopping at
            // the first set that fits.
            for (qsizetype a = 0; a < spaces.size() && !spaceFits; ++a) {
                if (lines.size() == 2)
                    spaceFits = fitsWithoutOrphan({spaces[a]});
                for (qsizetype b = a + 1; lines.size() == 3 && b < spaces.size() && !spaceFits; ++b)
                    spaceFits = fitsWithoutOrphan({spaces[a], spaces[b]});
            }
            // A break that is not at a space counts only when a spaces-only set with the same line
            // count would fit without an orphan.
            for (qsizetype i = 0; i + 1 < lines.size(); ++i)
                wordBreaks += spaceFits && !lines[i].back().isSpace();
            if (!shots.isEmpty() && texts.indexOf(text) < 6) {
                // Height is the line count times fontSize times lineHeight, plus a 10-pixel margin
                // above and below.
                QImage image(int(boxWidth) + 20, int(lines.size() * style.fontSize * style.lineHeight) + 20,
                             QImage::Format_ARGB32_Premultiplied);
                image.fill(Qt::black);
                QPainter painter(&image);
                painter.setPen(Qt::white);
                painter.drawRect(QRectF(10, 10, boxWidth, image.height() - 20));
                layout->draw(&painter, QPointF(10, 10));
                painter.end();
                // The file name holds the box width and the cue's index in the corpus.
                image.save(QStringLiteral("%1/balanced_%2_%3.png").arg(QString::fromUtf8(shots)).arg(int(boxWidth))
                               .arg(texts.indexOf(text)));
            }
        }
    }
    qInfo("Cues that wrap: %d; last line under a third of the widest: %d (%.1f %%); breaks inside a word where "
          "spaces fit: %d", wrappedCues, orphans, 100.0 * orphans / wrappedCues, wordBreaks);
    QVERIFY(wrappedCues >= 40);
    // At most one wrapped cue in ten may end in a short last line: 50 wrapped cues allow 5.
    QVERIFY(orphans * 10 <= wrappedCues);
    QCOMPARE(wordBreaks, 0);
}

void TstSubtitleLineBreaks::userLineEndsAreKept()
{
    SubtitleTextStyle style;
    style.fontSize = 20;
    // Each line-end convention must give the same four lines, and the doubled end gives an empty
    // one.
    for (const QString& end : {QStringLiteral("\n"), QStringLiteral("\r\n"), QStringLiteral("\r")}) {
        const QString text = QStringLiteral("first line") + end + QStringLiteral("second") + end + end +
                             QStringLiteral("မြန်မာ");
        // A width of 2000 keeps any wrapping away, so only the user's line ends break the text.
        const auto layout = SubtitleBoxRenderer::layoutText(style, text, 2000);
        QCOMPARE(layoutLines(*layout), (QStringList{QStringLiteral("first line"), QStringLiteral("second"),
                                                    QString(), QStringLiteral("မြန်မာ")}));
    }
}

void TstSubtitleLineBreaks::longBurmeseLineWrapsInsideTheFrame()
{
    AppContext state;
    SubtitleItem cue;
    cue.translated = kProse;
    cue.end = std::chrono::seconds(3);
    state.document.replaceCues({cue});
    // The controller lays out the current cue, so one must be selected.
    state.document.setCurrentIndex(0);
    // A small frame and a 1920 × 1080 frame, so the check holds at both scales.
    for (const QRectF rect : {QRectF(0, 0, 640, 360), QRectF(0, 0, 1920, 1080)}) {
        const auto g = SubtitleOverlayController(state.document, state.style).geometryForRect(rect);
        QVERIFY(g);
        // The prose must wrap into at least three lines even in the large frame.
        QVERIFY(g->layout.layout->lineCount() >= 3);
        for (int i = 0; i < g->layout.layout->lineCount(); ++i)
            QVERIFY(g->layout.layout->lineAt(i).naturalTextWidth() <= g->layout.textWidth + 0.5);
        QVERIFY(rect.contains(g->box));
        // The wrapped lines joined must give back the prose with nothing lost.
        QCOMPARE(layoutLines(*g->layout.layout).join(QString()), kProse);
    }
}

void TstSubtitleLineBreaks::boxTextIsTheWrappedText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("widthFraction");
    QTest::addColumn<bool>("outlined");
    QTest::newRow("one Burmese line") << QStringLiteral("ကြိုဆိုပါတယ် ဒီဗီဒီယိုကို ကြည့်ပါ 12") << 0.0 << false;
    // Markup tags, with strokeEnabled turned on through the outlined column.
    QTest::newRow("tags, outlined") << QStringLiteral("<i>Hello</i> <font color=\"#ff0000\">world</font>") << 0.0
                                    << true;
    QTest::newRow("trailing space") << QStringLiteral("ends in a space ") << 0.0 << false;
    QTest::newRow("wide fixed box") << QStringLiteral("short") << 0.6 << false;
    QTest::newRow("narrow fixed box") << kSentence << 0.15 << false;
    QTest::newRow("user line end") << QStringLiteral("two\nlines") << 0.0 << false;
    QTest::newRow("long prose") << kProse << 0.0 << true;
}

void TstSubtitleLineBreaks::boxTextIsTheWrappedText()
{
    QFETCH(QString, text);
    QFETCH(double, widthFraction);
    QFETCH(bool, outlined);
    // Apart from the stroke, the style keeps its default values.
    SubtitleStyle style;
    style.strokeEnabled = outlined;
    const SubtitleBoxRequest request =
        SubtitleScene::boxRequestFor(style, QRectF(0, 0, 1920, 1080), text, style.fontSize, widthFraction);
    const SubtitleBoxLayout box = SubtitleBoxCache::layOut(request);
    SubtitleBoxLayout wrapped = box;
    // Lays the raw text out again with the fill style at the width the cache chose, writing its
    // height into wrapped.textHeight.
    wrapped.layout = SubtitleBoxRenderer::layoutText(request.fill, text, box.textWidth, &wrapped.textHeight);
    QCOMPARE(box.textHeight, wrapped.textHeight);
    QCOMPARE(layoutLines(*box.layout), layoutLines(*wrapped.layout));
    // Beyond equal heights and lines, drawing both at scale 1.0 must give equal output.
    QCOMPARE(SubtitleBoxCache::draw(request, box, 1.0), SubtitleBoxCache::draw(request, wrapped, 1.0));
}

// The .moc include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TstSubtitleLineBreaks)
#include "tst_subtitle_line_breaks.moc"
