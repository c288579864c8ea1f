// Zawgyi detection and conversion on real Burmese: the Unicode corpus in
// tests/fixtures/burmese (scripts/build-burmese-corpus.sh) and its Zawgyi form
// made by ICU's my-Zawgyi transliterator.

#include "document/core/MyanmarText.h"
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
    QCOMPARE(c.convertedLines, text == unicode ? 0 : 1);
}

QTEST_GUILESS_MAIN(TstBurmeseEncoding)
#include "tst_burmese_encoding.moc"
