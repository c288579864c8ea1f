// Zawgyi detection and conversion on real Burmese: the Unicode corpus in
// tests/fixtures/burmese (scripts/build-burmese-corpus.sh) and its Zawgyi form
// made by ICU's my-Zawgyi transliterator.

#include "document/core/BurmeseChecks.h"
#include "document/core/MyanmarText.h"
#include "document/core/MyanmarTyping.h"
#include "document/core/MyanmarUnicodeInputFormatter.h"
#include "document/core/SubtitleDocument.h"
#include "document/core/SubtitleFormat.h"
#include "document/core/TextDecoding.h"
#include "document/core/ZawgyiDetector.h"

#include <QFile>
#include <QTest>

namespace {

QStringList corpus()
{
    QFile file(QStringLiteral(TESSALY_FIXTURES_DIR "/burmese/unicode-corpus.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

QString zawgyi(const QString& unicode)
{
    return ZawgyiDetector::convertUnicodeToZawgyi(unicode);
}

}  // namespace

class TstBurmeseEncoding : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void linesOnTheirOwn();
    void wholeFiles();
    void mixedFileConvertsOnlyItsZawgyiLines();
    void pieces_data();
    void pieces();
    void burmeseChecks_data();
    void burmeseChecks();
    void fixingIsOneUndoStep();
    void shortLines();
    void visualOrderUnicodeIsNoZawgyi();
    void validTextPassesEveryPath();

private:
    QStringList _unicode;
    QStringList _zawgyi;
};

void TstBurmeseEncoding::initTestCase()
{
    _unicode = corpus();
    QVERIFY2(_unicode.size() > 2000, "tests/fixtures/burmese/unicode-corpus.txt is missing");
    for (const QString& line : _unicode)
        _zawgyi << zawgyi(line);
    // ICU's converter is there and does what the figures rely on.
    QCOMPARE(ZawgyiDetector::convertZawgyiToUnicode(QString::fromUtf8("ေက်းဇူးတင္ပါတယ္")),
             QString::fromUtf8("ကျေးဇူးတင်ပါတယ်"));
}

// Unicode lines taken for Zawgyi: at most 0.5 %. Zawgyi lines of ten or more
// characters taken for Zawgyi: at least 99 %. Lines that read the same in both
// encodings are no Zawgyi sample.
void TstBurmeseEncoding::linesOnTheirOwn()
{
    int unicodeFlagged = 0;
    int zawgyiLines = 0;
    int zawgyiFlagged = 0;
    for (qsizetype i = 0; i < _unicode.size(); ++i) {
        unicodeFlagged += ZawgyiDetector::isZawgyi(_unicode[i]);
        if (_zawgyi[i].size() >= 10 && _zawgyi[i] != _unicode[i]) {
            ++zawgyiLines;
            zawgyiFlagged += ZawgyiDetector::isZawgyi(_zawgyi[i]);
        }
    }
    const double unicodeRate = 100.0 * unicodeFlagged / _unicode.size();
    const double zawgyiRate = 100.0 * zawgyiFlagged / zawgyiLines;
    qInfo("Unicode lines flagged: %d of %d (%.2f %%); Zawgyi lines of 10+ characters flagged: %d of %d (%.2f %%)",
          unicodeFlagged, int(_unicode.size()), unicodeRate, zawgyiFlagged, zawgyiLines, zawgyiRate);
    QVERIFY2(unicodeRate <= 0.5, qPrintable(QString::number(unicodeRate)));
    QVERIFY2(zawgyiRate >= 99.0, qPrintable(QString::number(zawgyiRate)));
}

// The corpus cut into subtitle-sized files of ten lines: every Unicode file
// comes back untouched, every Zawgyi file is converted whole.
void TstBurmeseEncoding::wholeFiles()
{
    int files = 0;
    int right = 0;
    int sameAsOriginal = 0;
    for (qsizetype at = 0; at + 10 <= _unicode.size(); at += 10) {
        const QString unicode = _unicode.mid(at, 10).join(u'\n');
        const QString legacy = _zawgyi.mid(at, 10).join(u'\n');
        const ZawgyiConversion u = ZawgyiDetector::toUnicode(unicode);
        const ZawgyiConversion z = ZawgyiDetector::toUnicode(legacy);
        ++files;
        const int differing = int(std::count_if(_unicode.begin() + at, _unicode.begin() + at + 10,
                                                [&, k = at](const QString& l) mutable { return l != _zawgyi[k++]; }));
        const bool ok = u.text == unicode && u.convertedLines == 0 && u.encoding == BurmeseEncoding::Unicode
                        && z.encoding == BurmeseEncoding::Zawgyi && z.convertedLines == differing;
        right += ok;
        if (!ok)
            qWarning() << "wrong at line" << at << int(u.encoding) << int(z.encoding) << z.convertedLines << differing;
        // How close the conversion comes back to the original (after the
        // normaliser, which both sides go through in the app).
        sameAsOriginal += normalizeMyanmarUnicodeText(z.text) == normalizeMyanmarUnicodeText(unicode);
    }
    qInfo("Whole files right: %d of %d; Zawgyi files converted back to the original text: %d of %d", right, files,
          sameAsOriginal, files);
    QCOMPARE(right, files);
}

// A file with Unicode cues and some cues pasted from a Zawgyi source.
void TstBurmeseEncoding::mixedFileConvertsOnlyItsZawgyiLines()
{
    QStringList lines;
    QStringList expected;
    int zawgyiLines = 0;
    for (qsizetype i = 0; i < 60; ++i) {
        const QString& u = _unicode[i * 7];
        if (u.size() < 25)
            continue;
        const bool legacy = i % 4 == 0;
        lines << QStringLiteral("00:00:%1,000 --> 00:00:%2,000").arg(i, 2, 10, QChar(u'0')).arg(i + 1, 2, 10, QChar(u'0'));
        lines << (legacy ? zawgyi(u) : u);
        expected << lines[lines.size() - 2] << (legacy ? ZawgyiDetector::convertZawgyiToUnicode(zawgyi(u)) : u);
        zawgyiLines += legacy && zawgyi(u) != u;
    }
    QVERIFY(zawgyiLines >= 5);
    const ZawgyiConversion c = ZawgyiDetector::toUnicode(lines.join(u'\n'));
    QCOMPARE(c.encoding, BurmeseEncoding::Mixed);
    QCOMPARE(c.convertedLines, zawgyiLines);
    QCOMPARE(c.text, expected.join(u'\n'));
    QCOMPARE(ZawgyiDetector::conversionMessage(c.convertedLines),
             QStringLiteral("Converted from Zawgyi to Unicode: %1 lines").arg(zawgyiLines));
}

void TstBurmeseEncoding::pieces_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("encoding");
    QTest::addColumn<QString>("unicode");
    QTest::newRow("no Burmese") << QStringLiteral("Hello\nworld") << int(BurmeseEncoding::NoBurmese)
                                << QStringLiteral("Hello\nworld");
    QTest::newRow("thank you in Zawgyi") << QString::fromUtf8("ေက်းဇူးတင္ပါတယ္") << int(BurmeseEncoding::Zawgyi)
                                         << QString::fromUtf8("ကျေးဇူးတင်ပါတယ်");
    QTest::newRow("thank you in Unicode") << QString::fromUtf8("ကျေးဇူးတင်ပါတယ်") << int(BurmeseEncoding::Unicode)
                                          << QString::fromUtf8("ကျေးဇူးတင်ပါတယ်");
    // Visual-order typing looks a little like Zawgyi; it is left to the
    // normaliser, not converted.
    QTest::newRow("visual-order Unicode") << QString::fromUtf8("ေကျာင်း\nြမန်မာ\nေြပာ OK")
                                          << int(BurmeseEncoding::Unicode)
                                          << QString::fromUtf8("ေကျာင်း\nြမန်မာ\nေြပာ OK");
    // Typed in visual order, the same keys as ကြေး: Unicode, left to the repair.
    QTest::newRow("visual-order ေ ြ in a line of its own") << QString::fromUtf8("ေြကး") << int(BurmeseEncoding::Unicode)
                                                         << QString::fromUtf8("ေြကး");
    // Too short for the model; read as Unicode it stacks across rows.
    QTest::newRow("short Zawgyi: လက္မ") << QString::fromUtf8("လက္မ") << int(BurmeseEncoding::Zawgyi)
                                        << QString::fromUtf8("လက်မ");
    // A line that reads as visual-order Unicode alone is Zawgyi among Zawgyi lines.
    QTest::newRow("ေရး among Zawgyi lines") << QString::fromUtf8("ေက်းဇူးတင္ပါတယ္\nေရးဆြဲပါ")
                                           << int(BurmeseEncoding::Zawgyi)
                                           << QString::fromUtf8("ကျေးဇူးတင်ပါတယ်\nရေးဆွဲပါ");
    QTest::newRow("one line, line breaks kept") << QString::fromUtf8("1\r\nျမန္မာ\r\n") << int(BurmeseEncoding::Zawgyi)
                                                << QString::fromUtf8("1\r\nမြန်မာ\r\n");
}

void TstBurmeseEncoding::pieces()
{
    QFETCH(QString, text);
    QFETCH(int, encoding);
    QFETCH(QString, unicode);
    const ZawgyiConversion c = ZawgyiDetector::toUnicode(text);
    QCOMPARE(int(c.encoding), encoding);
    QCOMPARE(c.text, unicode);
    const QStringList in = text.split(u'\n');
    const QStringList out = unicode.split(u'\n');
    int changed = 0;
    for (qsizetype i = 0; i < in.size(); ++i)
        changed += in[i] != out.value(i);
    QCOMPARE(c.convertedLines, changed);
}

void TstBurmeseEncoding::burmeseChecks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("issues");
    QTest::addColumn<QString>("fixed");
    auto row = [](const char* name, const char* text, BurmeseIssues issues, const char* fixed) {
        QTest::newRow(name) << QString::fromUtf8(text) << int(issues.toInt()) << QString::fromUtf8(fixed);
    };
    row("proper Burmese", "ကျေးဇူးတင်ပါတယ် 2024", {}, "ကျေးဇူးတင်ပါတယ် 2024");
    row("no Burmese", "o 1 0 \u200B", {}, "o 1 0 \u200B");
    row("still in Zawgyi", "ေက်းဇူးတင္ပါတယ္", BurmeseIssue::Zawgyi, "ကျေးဇူးတင်ပါတယ်");
    row("marks out of order", "\u1000\u103D\u103C", BurmeseIssue::MarkOrder, "\u1000\u103C\u103D");
    row("a mark twice", "ကိိ", BurmeseIssue::DoubledMark, "ကိ");
    row("ေ twice at the end", "နေ\u1031", BurmeseIssue::DoubledMark, "နေ");
    row("zero-width before a mark", "က\u200B\u103Aမ", BurmeseIssue::StrayInvisible, "က်မ");
    row("Latin o for ဝ", "oင်", BurmeseIssue::LookAlike, "ဝင်");
    row("digit ၀ for ဝ", "\u1021\u1040\u1010\u103A", BurmeseIssue::LookAlike, "အဝတ်");
    row("mixed digits", "အခန်း ၁2၃", BurmeseIssue::MixedDigits, "အခန်း ၁၂၃");
    row("Latin digits stay Latin", "၁23 ကျပ်", BurmeseIssue::MixedDigits, "123 ကျပ်");
}

void TstBurmeseEncoding::burmeseChecks()
{
    QFETCH(QString, text);
    QFETCH(int, issues);
    QFETCH(QString, fixed);
    QCOMPARE(int(BurmeseChecks::check(text).toInt()), issues);
    QCOMPARE(BurmeseChecks::fix(text), fixed);
    QCOMPARE(int(BurmeseChecks::check(fixed).toInt()), 0);
}

void TstBurmeseEncoding::fixingIsOneUndoStep()
{
    SubtitleDocument document;
    SubtitleList cues(3);
    cues[0].translated = QString::fromUtf8("ေက်းဇူးတင္ပါတယ္");
    cues[1].translated = QString::fromUtf8("fine");
    cues[2].translated = QString::fromUtf8("ကိိ oင်");
    document.replaceCues(cues);
    const int steps = document.undoStack().count();
    QCOMPARE(BurmeseChecks::fixCues(document, 2), 1);
    QCOMPARE(document.cue(2).translated, QString::fromUtf8("ကိ ဝင်"));
    QCOMPARE(BurmeseChecks::fixCues(document), 1);
    QCOMPARE(document.cue(0).translated, QString::fromUtf8("ကျေးဇူးတင်ပါတယ်"));
    QCOMPARE(document.undoStack().count(), steps + 2);
    QCOMPARE(document.undoStack().undoText(), QStringLiteral("Fix Burmese text"));
    document.undoStack().undo();
    QCOMPARE(document.cue(0).translated, QString::fromUtf8("ေက်းဇူးတင္ပါတယ္"));
    QCOMPARE(BurmeseChecks::fixCues(document, 1), 0);
}

// Zawgyi lines of under ten characters, alone (a paste, a one-cue file), in
// a Zawgyi file and in a Unicode file: right when the text comes out as the
// Unicode it was made from (after the normaliser every way in applies).
void TstBurmeseEncoding::shortLines()
{
    int lines = 0, alone = 0, amongZawgyi = 0, amongUnicode = 0;
    const auto right = [](const QString& converted, const QString& unicode) {
        return normalizeMyanmarUnicodeText(converted) == normalizeMyanmarUnicodeText(unicode);
    };
    for (qsizetype i = 0; i < _unicode.size(); ++i) {
        if (_zawgyi[i].size() >= 10 || _zawgyi[i] == _unicode[i])
            continue;
        ++lines;
        const qsizetype a = (i + 7) % _unicode.size(), b = (i + 13) % _unicode.size();
        alone += right(ZawgyiDetector::toUnicode(_zawgyi[i]).text, _unicode[i]);
        const QString inZawgyi = _zawgyi[a] + u'\n' + _zawgyi[b] + u'\n' + _zawgyi[i];
        amongZawgyi += right(ZawgyiDetector::toUnicode(inZawgyi).text.split(u'\n').last(), _unicode[i]);
        const QString inUnicode = _unicode[a] + u'\n' + _unicode[b] + u'\n' + _zawgyi[i];
        amongUnicode += right(ZawgyiDetector::toUnicode(inUnicode).text.split(u'\n').last(), _unicode[i]);
    }
    qInfo("Zawgyi lines under 10 characters: %d; right alone %d (%.1f %%), among Zawgyi lines %d (%.1f %%), "
          "among Unicode lines %d (%.1f %%)",
          lines, alone, 100.0 * alone / lines, amongZawgyi, 100.0 * amongZawgyi / lines, amongUnicode,
          100.0 * amongUnicode / lines);
    QVERIFY(lines > 100);
    QVERIFY(amongZawgyi * 100 >= lines * 95);
    QVERIFY(alone * 100 >= lines * 90);
    QVERIFY(amongUnicode * 100 >= lines * 85);
}

// The corpus typed in visual order (ေ and ြ before their consonant), in
// files of ten lines and alone: a line that only the repair makes proper
// Unicode of is never converted as Zawgyi. A line that reads as proper
// Burmese either way (အေရး) is the model's to judge.
void TstBurmeseEncoding::visualOrderUnicodeIsNoZawgyi()
{
    QStringList typed;
    for (const QString& line : _unicode) {
        QString visual;
        for (qsizetype i = 0; i < line.size(); ++i) {
            const char16_t c = line[i].unicode();
            if ((c == 0x1031 || c == 0x103C) && i > 0 && line[i - 1].unicode() >= 0x1000 && line[i - 1].unicode() <= 0x1021) {
                visual.insert(visual.size() - 1, line[i]);  // before its consonant
                continue;
            }
            visual += line[i];
        }
        if (visual != line)
            typed << visual;
    }
    QVERIFY(typed.size() > 1000);
    int converted = 0;
    int alone = 0;
    int explainedConverted = 0;
    for (qsizetype at = 0; at + 10 <= typed.size(); at += 10) {
        const QStringList in = typed.mid(at, 10);
        const QStringList out = ZawgyiDetector::toUnicode(in.join(u'\n')).text.split(u'\n');
        for (qsizetype i = 0; i < in.size(); ++i) {
            const bool changed = out[i] != in[i];
            const bool lone = ZawgyiDetector::toUnicode(in[i]).convertedLines > 0;
            converted += changed;
            alone += lone;
            const bool explained = !isWellFormedMyanmar(in[i]) && isWellFormedMyanmar(normalizeMyanmarUnicodeText(in[i]));
            if (explained && (changed || lone)) {
                ++explainedConverted;
                qWarning().noquote() << "taken for Zawgyi:" << in[i];
            }
        }
    }
    qInfo("Visual-order Unicode lines: %d; taken for Zawgyi in files: %d, alone: %d", int(typed.size()), converted, alone);
    QCOMPARE(explainedConverted, 0);
    QVERIFY(converted * 200 <= typed.size());
    QVERIFY(alone * 100 <= typed.size());
}

// Valid Unicode comes back byte for byte from every way in and out: the
// corpus and texts with zero-width characters and trailing spaces, through
// decoding (UTF-8, UTF-16 with and without a byte-order mark), the Zawgyi
// check, reading, the normalisers, the repair, a paste, and writing and
// reading back.
void TstBurmeseEncoding::validTextPassesEveryPath()
{
    QStringList lines;
    for (const QString& line : _unicode)
        lines << line.normalized(QString::NormalizationForm_C);
    lines << QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467 family")
          << QString::fromUtf8("\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645")
          << QString::fromUtf8("ကျောင်း\u200Bသား\u200Bများ") << QString::fromUtf8("ends in spaces  ")
          << QString::fromUtf8("မင်္ဂလာပါ ");
    SubtitleList cues;
    QString srt;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        srt += QStringLiteral("%1\n%2\n%3\n\n").arg(i + 1).arg(timestampFromDurations(Duration(i * 1'000'000),
                                                                                     Duration((i + 1) * 1'000'000)))
                   .arg(lines[i]);
        const QString& l = lines[i];
        QCOMPARE(normalizeMyanmarUnicodeText(l).toUtf8(), l.toUtf8());
        QCOMPARE(exportNormalizeMyanmarUnicodeText(l).toUtf8(), l.toUtf8());
        QCOMPARE(repairMyanmarText(l, MyanmarTyping::StorageOrder).toUtf8(), l.toUtf8());
        TextEditingValue pasted{l, int(l.size()), int(l.size())};
        QCOMPARE(MyanmarUnicodeInputFormatter().formatEditUpdate({}, pasted).text.toUtf8(), l.toUtf8());
    }
    QByteArray utf16le;
    for (QChar c : srt)
        utf16le += char(c.unicode() & 0xFF), utf16le += char(c.unicode() >> 8);
    for (const QByteArray& bytes : {srt.toUtf8(), QByteArray("\xFF\xFE", 2) + utf16le, utf16le}) {
        const std::optional<DecodedText> decoded = TextDecoding::decode(bytes);
        QVERIFY(decoded);
        QCOMPARE(decoded->text.toUtf8(), srt.toUtf8());
        const ZawgyiConversion burmese = ZawgyiDetector::toUnicode(decoded->text);
        QCOMPARE(burmese.convertedLines, 0);
        cues = parseSubtitleDocument(burmese.text, QStringLiteral("corpus.srt"));
        QCOMPARE(cues.size(), lines.size());
        for (qsizetype i = 0; i < lines.size(); ++i)
            QCOMPARE(cues[i].translated.toUtf8(), lines[i].toUtf8());
    }
    // Written and read back (the last cue's trailing spaces are the writer's to keep or not).
    const SubtitleList reread = parseSubtitleDocument(generateSubtitleContent(cues, QStringLiteral("SRT")),
                                                      QStringLiteral("again.srt"));
    QCOMPARE(reread.size(), lines.size());
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        QCOMPARE(reread[i].translated.toUtf8(), lines[i].toUtf8());
}

QTEST_GUILESS_MAIN(TstBurmeseEncoding)
#include "tst_burmese_encoding.moc"
