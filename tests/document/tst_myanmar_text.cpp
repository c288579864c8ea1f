// The Myanmar normalisers: the document one and the export engine's reduced
// variant.

#include "document/core/MyanmarText.h"
#include "document/reference_normalizer.h"

#include <QRandomGenerator>

#include <QTest>

namespace {
// Short names for the letters used below.
QString my(std::initializer_list<const char*> parts)
{
    static const QHash<QString, QChar> letters{
        {"K", QChar(0x1000)}, {"KH", QChar(0x1001)}, {"P", QChar(0x1015)}, {"M", QChar(0x1019)},
        {"E", QChar(0x1031)}, {"YA", QChar(0x103B)}, {"RA", QChar(0x103C)}, {"WA", QChar(0x103D)},
        {"HA", QChar(0x103E)}, {"AA", QChar(0x102C)}, {"ASAT", QChar(0x103A)}, {"NGA", QChar(0x1004)},
        {"VIS", QChar(0x1038)}, {"DOT", QChar(0x25CC)}, {"ZW", QChar(0x200B)}};
    QString out;
    for (const char* p : parts) {
        const auto it = letters.find(QString::fromLatin1(p));
        out += it != letters.end() ? QString(*it) : QString::fromUtf8(p);
    }
    return out;
}
}  // namespace

class TstMyanmarText : public QObject {
    Q_OBJECT
private slots:
    void normalize_data();
    void normalize();
    void reorderingPass_data();
    void reorderingPass();
    void longChains();
    void matchesPlainImplementation();
};

void TstMyanmarText::normalize_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("document");
    QTest::addColumn<QString>("exported");

    QTest::newRow("latin unchanged") << QString("Hello, world 123 ! ") << QString("Hello, world 123 ! ")
                                     << QString("Hello, world 123 ! ");
    QTest::newRow("invisibles; dotted circle only in the document")
        << QString::fromUtf8("\xEF\xBB\xBF" "a\u200Bb\u200Cc\u200Dd\u25CCe")
        << QString("abcde") << QString::fromUtf8("abcd\u25CCe");
    QTest::newRow("E YA consonant") << my({"E", "YA", "K"}) << my({"K", "YA", "E"}) << my({"K", "RA", "E"});
    QTest::newRow("E RA consonant") << my({"E", "RA", "P", "AA"}) << my({"P", "RA", "E", "AA"})
                                    << my({"P", "RA", "E", "AA"});
    QTest::newRow("consonant E medials") << my({"K", "E", "WA", "HA"}) << my({"K", "WA", "HA", "E"})
                                         << my({"K", "WA", "HA", "E"});
    QTest::newRow("loose E before consonant") << my({"E", "K"}) << my({"K", "E"}) << my({"K", "E"});
    QTest::newRow("loose E after a space") << my({"x ", "E", "M"}) << my({"x ", "M", "E"}) << my({"x ", "M", "E"});
    QTest::newRow("E consonant medial (visual order)")
        << my({"E", "K", "YA", "AA", "NGA", "ASAT", "VIS"}) << my({"K", "YA", "E", "AA", "NGA", "ASAT", "VIS"})
        << my({"K", "YA", "E", "AA", "NGA", "ASAT", "VIS"});
    QTest::newRow("RA before consonant") << my({"RA", "M"}) << my({"M", "RA"}) << my({"RA", "M"});
    QTest::newRow("leading YA becomes RA") << my({"YA", "K", "E"}) << my({"K", "RA", "E"}) << my({"YA", "K", "E"});
    QTest::newRow("RA E consonant") << my({"RA", "E", "K"}) << my({"K", "RA", "E"}) << my({"K", "RA", "E"});
    QTest::newRow("E inside a syllable stays") << my({"K", "E", "K"}) << my({"K", "E", "K"}) << my({"K", "E", "K"});
    QTest::newRow("needs several iterations") << my({"E", "YA", "E", "YA", "K"})
                                              << my({"K", "YA", "E", "YA", "E"}) << my({"K", "RA", "E", "RA", "E"});
    QTest::newRow("normal text unchanged") << my({"M", "RA", "NGA", "ASAT", "M", "AA", " ", "K", "YA", "E", "AA"})
                                           << my({"M", "RA", "NGA", "ASAT", "M", "AA", " ", "K", "YA", "E", "AA"})
                                           << my({"M", "RA", "NGA", "ASAT", "M", "AA", " ", "K", "YA", "E", "AA"});
    QTest::newRow("lone marks at the end") << my({"a", "E"}) << my({"a", "E"}) << my({"a", "E"});
    QTest::newRow("empty") << QString() << QString() << QString();
}

void TstMyanmarText::normalize()
{
    QFETCH(QString, input);
    QFETCH(QString, document);
    QFETCH(QString, exported);
    const QString d = _normalizeMyanmarUnicodeText(input);
    const QString x = exportNormalizeMyanmarUnicodeText(input);
    QCOMPARE(d, document);
    QCOMPARE(x, exported);
    // Fixed point: a second run changes nothing.
    QCOMPARE(_normalizeMyanmarUnicodeText(d), d);
    QCOMPARE(exportNormalizeMyanmarUnicodeText(x), x);
}

void TstMyanmarText::reorderingPass_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("document");
    QTest::addColumn<QString>("exported");
    // One pass only: the E moved by rule 5 is not looked at again.
    QTest::newRow("rule 5 then no syllable start") << my({"E", "K", "E", "M"}) << my({"K", "E", "E", "M"})
                                                   << my({"K", "E", "E", "M"});
    QTest::newRow("rule 1") << my({"YA", "E", "K"}) << my({"K", "RA", "E"}) << my({"K", "RA", "E"});
    QTest::newRow("rule 2") << my({"RA", "K", "E"}) << my({"K", "RA", "E"}) << my({"RA", "K", "E"});
    QTest::newRow("rule 3") << my({"YA", "K", "AA"}) << my({"K", "RA", "AA"}) << my({"YA", "K", "AA"});
    QTest::newRow("rule 4") << my({"E", "K", "HA"}) << my({"K", "HA", "E"}) << my({"K", "E", "HA"});
    QTest::newRow("look-ahead past the end") << my({"RA"}) << my({"RA"}) << my({"RA"});
    QTest::newRow("no syllable start after 1056..1059")
        << QString(QChar(0x1056)) + my({"E", "K"}) << QString(QChar(0x1056)) + my({"E", "K"})
        << QString(QChar(0x1056)) + my({"E", "K"});
}

void TstMyanmarText::reorderingPass()
{
    QFETCH(QString, input);
    QFETCH(QString, document);
    QFETCH(QString, exported);
    QCOMPARE(_moveLooseMyanmarPreBaseE(input), document);
    QCOMPARE(exportMoveLooseMyanmarPreBaseE(input), exported);
}

// Each iteration moves the consonant only two places left: a long chain
// needs as many iterations as it has links, and must still come out right
// (and not take time in proportion to length x links).
void TstMyanmarText::longChains()
{
    const int links = 200000;
    QString chain = my({"x "}).repeated(3);
    chain += my({"E", "YA"}).repeated(links) + my({"K"});
    chain += my({" "}) + my({"E", "YA"}).repeated(links) + my({"M", " y"});
    const QString expected = my({"x "}).repeated(3) + my({"K"}) + my({"YA", "E"}).repeated(links) + my({" ", "M"})
                             + my({"YA", "E"}).repeated(links) + my({" y"});
    QCOMPARE(_normalizeMyanmarUnicodeText(chain), expected);
    QString exportedExpected = expected;
    exportedExpected.replace(QChar(0x103B), QChar(0x103C));
    QCOMPARE(exportNormalizeMyanmarUnicodeText(chain), exportedExpected);
}

// Random Myanmar-heavy texts against the plain implementation of the rules.
void TstMyanmarText::matchesPlainImplementation()
{
    const char16_t alphabet[] = {0x1000, 0x1001, 0x1019, 0x1021, 0x1022, 0x1031, 0x1031, 0x103B, 0x103B, 0x103C,
                                 0x103C, 0x103D, 0x103E, 0x102C, 0x103A, 0x1056, 0x25CC, 0x200B, u' ', u'a'};
    QRandomGenerator rng(20240611);
    for (int round = 0; round < 3000; ++round) {
        QString text;
        const int len = int(rng.bounded(1, round < 2500 ? 24 : 400));
        for (int i = 0; i < len; ++i)
            text += QChar(alphabet[rng.bounded(int(sizeof alphabet / sizeof alphabet[0]))]);
        QCOMPARE(_normalizeMyanmarUnicodeText(text), reference::normalize(text, true));
        QCOMPARE(exportNormalizeMyanmarUnicodeText(text), reference::normalize(text, false));
        QCOMPARE(_moveLooseMyanmarPreBaseE(text), reference::moveLoosePreBaseE(text, true));
        QCOMPARE(exportMoveLooseMyanmarPreBaseE(text), reference::moveLoosePreBaseE(text, false));
    }
}

QTEST_GUILESS_MAIN(TstMyanmarText)
#include "tst_myanmar_text.moc"
