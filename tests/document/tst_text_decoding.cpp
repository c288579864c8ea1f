// Bytes of subtitle files from many editors turned into text: byte-order
// marks, charset detection for other encodings, and files that are no text.

#include "document/core/TextDecoding.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

QByteArray utf16(const QString& text, bool littleEndian, bool marked = true)
{
    QByteArray out = !marked ? QByteArray() : littleEndian ? QByteArray("\xFF\xFE", 2) : QByteArray("\xFE\xFF", 2);
    for (QChar c : text) {
        const char lo = char(c.unicode() & 0xFF);
        const char hi = char(c.unicode() >> 8);
        out += littleEndian ? QByteArray{&lo, 1} + QByteArray{&hi, 1} : QByteArray{&hi, 1} + QByteArray{&lo, 1};
    }
    return out;
}

const QString kFrench = QStringLiteral("1\n00:00:01,000 --> 00:00:02,000\nLe caf\u00e9 est d\u00e9j\u00e0 pr\u00eat, "
                                       "r\u00e9pondit-elle \u00e0 l'\u00e9l\u00e8ve.\n\n2\n00:00:02,000 --> "
                                       "00:00:03,000\nO\u00f9 est la biblioth\u00e8que ? Tr\u00e8s bien, "
                                       "merci beaucoup, \u00e7a va.\n");
const QString kBurmese = QString::fromUtf8("1\n00:00:01,000 --> 00:00:02,000\nမင်္ဂလာပါ\n");

}  // namespace

class TstTextDecoding : public QObject {
    Q_OBJECT
private slots:
    void decodes_data();
    void decodes();
    void refuses_data();
    void refuses();
    void fileErrorsNameTheFile();
};

void TstTextDecoding::decodes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<bool>("detected");
    QTest::newRow("UTF-8") << kBurmese.toUtf8() << kBurmese << "UTF-8" << false;
    QTest::newRow("UTF-8 with BOM") << QByteArray("\xEF\xBB\xBF") + kBurmese.toUtf8() << kBurmese << "UTF-8" << false;
    QTest::newRow("empty") << QByteArray() << QString() << "UTF-8" << false;
    QTest::newRow("UTF-16LE with BOM") << utf16(kBurmese, true) << kBurmese << "UTF-16LE" << false;
    QTest::newRow("UTF-16BE with BOM") << utf16(kFrench, false) << kFrench << "UTF-16BE" << false;
    // Some Windows editors save UTF-16 without a byte-order mark.
    QTest::newRow("UTF-16LE without BOM") << utf16(kBurmese, true, false) << kBurmese << "UTF-16LE" << true;
    QTest::newRow("UTF-16BE without BOM") << utf16(kFrench, false, false) << kFrench << "UTF-16BE" << true;
    QTest::newRow("Latin-1") << kFrench.toLatin1() << kFrench << "ISO-8859-1" << true;
    // Curly quotes and the euro sign only exist in Windows-1252.
    const QString windows = kFrench + QStringLiteral("\u201cDeux \u20ac\u201d, dit-il.\n");
    QTest::newRow("Windows-1252") << kFrench.toLatin1() + QByteArray("\x93" "Deux \x80\x94" ", dit-il.\n")
                                  << windows << "windows-1252" << true;
}

void TstTextDecoding::decodes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(QString, encoding);
    QFETCH(bool, detected);
    QString reason;
    const std::optional<DecodedText> decoded = TextDecoding::decode(bytes, &reason);
    QVERIFY2(decoded, qPrintable(reason));
    QCOMPARE(decoded->text, text);
    QCOMPARE(decoded->encoding, encoding);
    QCOMPARE(decoded->detected, detected);
    QCOMPARE(TextDecoding::detectionMessage(*decoded).isEmpty(), !detected);
    if (detected)
        QCOMPARE(TextDecoding::detectionMessage(*decoded),
                 QStringLiteral("Read as %1 (the file is not UTF-8).").arg(encoding));
}

void TstTextDecoding::refuses_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");
    QByteArray png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10\0\0\0\x10\x08\x06\0\0\0\x1f\xf3\xff" "a", 33);
    QTest::newRow("PNG image") << png << "it holds binary data, not text";
    QTest::newRow("UTF-16 without BOM, cut in a character") << utf16(kBurmese, true, false).chopped(1)
                                                            << "it holds binary data, not text";
    // ASCII, then binary data: read as UTF-16 it has neither lines nor ASCII.
    QTest::newRow("binary after a timing line") << QByteArray("1\n00:00:00,500 --> 00:00:01,500\n\0\x01\x02\x89PNG\0\xff\n", 42)
                                                << "it holds binary data, not text";
    QTest::newRow("UTF-16 cut in a character") << utf16(kBurmese, true).chopped(1)
                                               << "it starts with a UTF-16LE byte-order mark but is not valid UTF-16LE text";
    QTest::newRow("UTF-8 BOM, then broken UTF-8") << QByteArray("\xEF\xBB\xBF" "ab\xC3")
                                                  << "it starts with a UTF-8 byte-order mark but is not valid UTF-8 text";
}

void TstTextDecoding::refuses()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    QString why;
    QVERIFY(!TextDecoding::decode(bytes, &why));
    QCOMPARE(why, reason);
}

void TstTextDecoding::fileErrorsNameTheFile()
{
    QTemporaryDir dir;
    QString error;
    QVERIFY(!TextDecoding::readFile(dir.filePath("missing.srt"), &error));
    QVERIFY2(error.startsWith(QStringLiteral("missing.srt: ")), qPrintable(error));

    QFile file(dir.filePath("movie.srt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("\0\x01\x02\x03\xff\xfe\0\0binary", 14));
    file.close();
    QVERIFY(!TextDecoding::readFile(file.fileName(), &error));
    QCOMPARE(error, QStringLiteral("movie.srt: it holds binary data, not text"));
}

QTEST_GUILESS_MAIN(TstTextDecoding)
#include "tst_text_decoding.moc"
