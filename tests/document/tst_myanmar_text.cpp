// The Myanmar normalisers: the document one and the export engine's reduced
// variant.

#include "document/core/MyanmarText.h"
#include "document/core/MyanmarTyping.h"
#include "document/reference_normalizer.h"

#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <vector>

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

// A line as someone who types what they see types it: ေ and ြ of each
// consonant (also a stacked one) before that consonant.
QString asTypedInVisualOrder(const QString& s)
{
    QString out;
    qsizetype i = 0;
    while (i < s.size()) {
        if (s[i].unicode() < 0x1000 || s[i].unicode() > 0x1021) {
            out += s[i++];
            continue;
        }
        qsizetype j = i + 1;
        QString marks;
        bool e = false, ra = false;
        for (; j < s.size() && s[j].unicode() >= 0x102B && s[j].unicode() <= 0x103E && s[j].unicode() != 0x1039; ++j) {
            if (s[j].unicode() == 0x1031)
                e = true;
            else if (s[j].unicode() == 0x103C)
                ra = true;
            else
                marks += s[j];
        }
        out += QString(e ? QString(QChar(0x1031)) : QString()) + (ra ? QString(QChar(0x103C)) : QString()) + s[i] + marks;
        i = j;
    }
    return out;
}

int editDistance(const QString& a, const QString& b)
{
    std::vector<int> previous(size_t(b.size()) + 1), current(size_t(b.size()) + 1);
    for (qsizetype j = 0; j <= b.size(); ++j)
        previous[size_t(j)] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        current[0] = int(i);
        for (qsizetype j = 1; j <= b.size(); ++j)
            current[size_t(j)] = std::min({previous[size_t(j)] + 1, current[size_t(j) - 1] + 1,
                                           previous[size_t(j) - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
        std::swap(previous, current);
    }
    return previous[size_t(b.size())];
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
    void repairsVisualOrderTyping_data();
    void repairsVisualOrderTyping();
    void repairsByHowTheUserTypes_data();
    void repairsByHowTheUserTypes();
    void visualOrderCorpus();
    void storageOrderPassesUnchanged();
};

void TstMyanmarText::normalize_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("document");
    QTest::addColumn<QString>("exported");

    QTest::newRow("latin unchanged") << QString("Hello, world 123 ! ") << QString("Hello, world 123 ! ")
                                     << QString("Hello, world 123 ! ");
    // Zero-width space, joiner and non-joiner are the writer's: word-break
    // hints, an emoji family, Persian.
    const QString family = QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    const QString persian = QString::fromUtf8("\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645");
    const QString hinted = QString::fromUtf8("\u1000\u103B\u1031\u102C\u1004\u103A\u1038\u200B\u101E\u102C\u1038");
    QTest::newRow("zero-width characters kept") << family + persian + hinted << family + persian + hinted
                                                << family + persian + hinted;
    QTest::newRow("byte-order marks dropped") << QString::fromUtf8("\uFEFFa\uFEFFb") << QString("ab") << QString("ab");
    QTest::newRow("zero-width before a Myanmar mark dropped")
        << QString::fromUtf8("\u1000\u200B\u103A\u200D\u200C\u1038") << QString::fromUtf8("\u1000\u103A\u1038")
        << QString::fromUtf8("\u1000\u103A\u1038");
    QTest::newRow("dotted circle by Myanmar text dropped in the document only")
        << QString::fromUtf8("\u25CC\u103A = asat, \u25CC alone") << QString::fromUtf8("\u103A = asat, \u25CC alone")
        << QString::fromUtf8("\u25CC\u103A = asat, \u25CC alone");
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
                                              << my({"K", "YA", "E"}) << my({"K", "RA", "E", "RA", "E"});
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
    const QString d = normalizeMyanmarUnicodeText(input);
    const QString x = exportNormalizeMyanmarUnicodeText(input);
    QCOMPARE(d, document);
    QCOMPARE(x, exported);
    // Fixed point: a second run changes nothing.
    QCOMPARE(normalizeMyanmarUnicodeText(d), d);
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
    QCOMPARE(moveLooseMyanmarPreBaseE(input), document);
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
    // The document normaliser also drops the repeated marks.
    QCOMPARE(normalizeMyanmarUnicodeText(chain), my({"x ", "x ", "x ", "K", "YA", "E", " ", "M", "YA", "E", " y"}));
    QString exportedExpected = expected;
    exportedExpected.replace(QChar(0x103B), QChar(0x103C));
    QCOMPARE(exportNormalizeMyanmarUnicodeText(chain), exportedExpected);
}

// Random Myanmar-heavy texts against the plain implementation of the rules.
void TstMyanmarText::matchesPlainImplementation()
{
    const char16_t alphabet[] = {0x1000, 0x1001, 0x1019, 0x1021, 0x1022, 0x1031, 0x1031, 0x103B, 0x103B, 0x103C,
                                 0x103C, 0x103D, 0x103E, 0x102C, 0x103A, 0x1038, 0x1039, 0x1056, 0x25CC, 0x200B,
                                 0x200D, 0xFEFF, u' ', u'a'};
    QRandomGenerator rng(20240611);
    for (int round = 0; round < 3000; ++round) {
        QString text;
        const int len = int(rng.bounded(1, round < 2500 ? 24 : 400));
        for (int i = 0; i < len; ++i)
            text += QChar(alphabet[rng.bounded(int(sizeof alphabet / sizeof alphabet[0]))]);
        QCOMPARE(normalizeMyanmarUnicodeText(text), reference::normalize(text, true));
        QCOMPARE(exportNormalizeMyanmarUnicodeText(text), reference::normalize(text, false));
        QCOMPARE(moveLooseMyanmarPreBaseE(text), reference::moveLoosePreBaseE(text, true));
        QCOMPARE(exportMoveLooseMyanmarPreBaseE(text), reference::moveLoosePreBaseE(text, false));
    }
}

// What people type with ေ and ြ before their consonant, as they appear on
// screen, and the mistakes that leaves behind; each gives the Unicode text.
void TstMyanmarText::repairsVisualOrderTyping_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    auto row = [](const char* name, const char* typed, const char* stored) {
        QTest::newRow(name) << QString::fromUtf8(typed) << QString::fromUtf8(stored);
    };
    // ေ after a closed syllable belongs to the next consonant.
    row("ေ after vowel AI: ရေခဲရေ", "\u1031\u101B\u1001\u1032\u1031\u101B", "ရေခဲရေ");
    row("ေ after AA: ပါစေ", "ပါ\u1031\u1005", "ပါစေ");
    row("ေ after asat: ကောင်လေး", "\u1031\u1000\u102C\u1004\u103A\u1031\u101C\u1038", "ကောင်လေး");
    row("ေ after anusvara: ပုံသေ", "ပုံ\u1031\u101E", "ပုံသေ");
    row("ေ after U: ကုသေ", "ကု\u1031\u101E", "ကုသေ");
    row("ေ, consonant, medial after dot below: တဲ့ကျေ", "တဲ့\u1031\u1000\u103B", "တဲ့ကျေ");
    row("ြ after I: ရှိပြီ", "ရှိ\u103C\u1015\u102E", "ရှိပြီ");
    row("ြ, ေ after dot below: တဲ့ပြော", "တဲ့\u103C\u1031\u1015\u102C", "တဲ့ပြော");
    row("ေ, ြ after II: ပြီပြော", "ပြီ\u1031\u103C\u1015\u102C", "ပြီပြော");
    row("a sentence", "\u1031\u1019\u1010\u1039\u1010\u102C\u1015\u102B\u1031\u1000\u103B\u1038\u1007\u1030\u1038",
        "မေတ္တာပါကျေးဇူး");
    // Every closing mark ends a syllable, and a syllable has one ေ: none
    // is lost.
    row("ေ after visarga: များကေ", "များ\u1031\u1000", "များကေ");
    row("second ေ of a placed one: နေကောင်းလား", "န\u1031\u1031\u1000\u102C\u1004\u103A\u1038\u101C\u102C\u1038",
        "နေကောင်းလား");
    row("visual ေ twice: နေကောင်း", "\u1031\u1014\u1031\u1000\u102C\u1004\u103A\u1038", "နေကောင်း");
    row("ေ before a stacked consonant: သင်္ကေတ", "သင်္\u1031\u1000\u1010", "သင်္ကေတ");
    row("ြ after ျ: ချခြင်း", "ချ\u103C\u1001\u1004\u103A\u1038", "ချခြင်း");
    row("second ြ of a placed one: ပြခြင်း", "\u103C\u1015\u103C\u1001\u1004\u103A\u1038", "ပြခြင်း");
    row("ေ and ြ typed before their consonant: ကြေး", "\u1031\u103C\u1000\u1038", "ကြေး");
    row("ေ waiting at the end stays", "နေ\u1031", "နေ\u1031");
    // Repeated marks are dropped.
    row("ိိ", "ကိိ", "ကိ");
    row("ေေ", "\u1031\u1031\u1000", "ကေ");
    row("ျျ", "ကျျ", "ကျ");
    row("််", "ကက််", "ကက်");
    row("ုု in a run", "ကုို", "ကို");
    // Marks in the wrong order.
    row("ှ before ျ", "\u1000\u103E\u103B\u102C", "\u1000\u103B\u103E\u102C");
    row("ွ before ြ", "\u1000\u103D\u103C", "\u1000\u103C\u103D");
    row("ု before ိ", "\u1000\u102F\u102D", "\u1000\u102D\u102F");
    row("asat before dot below", "\u1004\u103A\u1037", "\u1004\u1037\u103A");
    row("ံ before ု", "\u1000\u1036\u102F", "\u1000\u102F\u1036");
    // Storage order that stays.
    row("ကျွန်ုပ် (asat before U)", "ကျွန်ုပ်", "ကျွန်ုပ်");
    row("kinzi", "သင်္ချိုင်း", "သင်္ချိုင်း");
    row("ေ inside its syllable", "ကေက", "ကေက");
    row("ေ after a medial", "ကျေ", "ကျေ");
}

void TstMyanmarText::repairsVisualOrderTyping()
{
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    const QString out = normalizeMyanmarUnicodeText(typed);
    QCOMPARE(out, stored);
    QCOMPARE(normalizeMyanmarUnicodeText(out), out);
}

// Real Unicode Burmese (tests/fixtures/burmese, made by
// scripts/build-burmese-corpus.sh) in storage order passes through unchanged.
// The corpus writes dot below and asat in either order, which is the same
// text to Unicode; its canonical form (NFC: dot below first) is the storage
// order, and every line in it comes back byte for byte.
// The one case only the user can decide: ေ or ြ after a consonant without
// a vowel and before another consonant.
void TstMyanmarText::repairsByHowTheUserTypes_data()
{
    QTest::addColumn<QString>("context");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("storageOrder");
    QTest::addColumn<QString>("visualOrder");
    auto row = [](const char* name, const char* context, const char* typed, const char* storage, const char* visual) {
        QTest::newRow(name) << QString::fromUtf8(context) << QString::fromUtf8(typed) << QString::fromUtf8(storage)
                            << QString::fromUtf8(visual);
    };
    row("အ ေ မ", "", "\u1021\u1031\u1019", "အေမ", "အမေ");
    row("အ ြ မ", "", "\u1021\u103C\u1019", "\u1021\u103C\u1019", "အမြ");
    // ေ ြ then a consonant is read as that consonant's either way.
    row("ေ, ြ after ကျ", "", "ကျ\u1031\u103C\u1015\u102C", "ကျပြော", "ကျပြော");
    row("ေ after ကျ", "", "ကျ\u1031\u1015\u102B", "ကျေပါ", "ကျပေါ");
    row("a whole visual sentence", "", "\u1031\u1019\u1010\u1039\u1010\u102C\u1021\u1031\u1019", "မေတ္တာအေမ",
        "မေတ္တာအမေ");
    // A final or the top of a stack takes no ေ: storage order either way.
    row("before a final: နေက်", "", "\u1014\u1031\u1000\u103A", "နေက်", "နေက်");
    row("before a stack: မေတ္တာ", "", "မေတ္တာ", "မေတ္တာ", "မေတ္တာ");
    // Only what was typed is decided; the text before it stays as it is.
    row("context is kept", "နေ", "\u1000", "နေက", "နေက");
    row("typed after the context", "အ", "\u1031\u1019", "အေမ", "အမေ");
    row("waiting ေ then its consonant", "", "\u1031\u1015\u102B", "ပေါ", "ပေါ");
}

void TstMyanmarText::repairsByHowTheUserTypes()
{
    QFETCH(QString, context);
    QFETCH(QString, typed);
    QTEST(repairMyanmarInput(context, typed, MyanmarTyping::StorageOrder), "storageOrder");
    QTEST(repairMyanmarInput(context, typed, MyanmarTyping::VisualOrder), "visualOrder");
    // What the repair gives draws as proper Unicode, and is left as it is
    // by the document normaliser every write goes through.
    const QString visual = repairMyanmarInput(context, typed, MyanmarTyping::VisualOrder);
    QCOMPARE(normalizeMyanmarUnicodeText(visual), visual);
}

// Real Burmese typed in visual order: every syllable with ေ and ြ typed
// before its consonant (the corpus below, rewritten as someone who types
// what they see would type it). With the visual-order setting every line
// comes back; without it every line that has no ambiguous case does; no line
// ever comes out farther from what was meant than it went in.
void TstMyanmarText::visualOrderCorpus()
{
    QFile file(QStringLiteral(TESSALY_FIXTURES_DIR "/burmese/unicode-corpus.txt"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    int samples = 0, visualRight = 0, unambiguous = 0, storageRight = 0, worse = 0;
    for (const QString& raw : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
        const QString line = raw.normalized(QString::NormalizationForm_C);
        const QString typed = asTypedInVisualOrder(line);
        if (typed == line)
            continue;
        ++samples;
        const QString visual = repairMyanmarText(typed, MyanmarTyping::VisualOrder);
        const QString storage = repairMyanmarText(typed, MyanmarTyping::StorageOrder);
        visualRight += visual == line;
        if (visual == storage) {
            ++unambiguous;
            storageRight += storage == line;
        }
        for (const QString& out : {visual, storage}) {
            QString a = out, b = typed;
            std::sort(a.begin(), a.end());
            std::sort(b.begin(), b.end());
            if (out != line && (a != b || editDistance(out, line) > editDistance(typed, line))) {
                ++worse;
                qWarning().noquote() << "made worse:" << line << "->" << out;
            }
        }
    }
    qInfo("Visual-order lines: %d; repaired with the setting: %d (%.1f %%); without it, of %d unambiguous: %d "
          "(%.1f %%); made worse: %d",
          samples, visualRight, 100.0 * visualRight / samples, unambiguous, storageRight,
          100.0 * storageRight / unambiguous, worse);
    QVERIFY(samples > 1500);
    QCOMPARE(worse, 0);
    QVERIFY(visualRight * 100 >= samples * 99);
    QVERIFY(storageRight * 100 >= unambiguous * 99);
}

void TstMyanmarText::storageOrderPassesUnchanged()
{
    QFile file(QStringLiteral(TESSALY_FIXTURES_DIR "/burmese/unicode-corpus.txt"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    QVERIFY(lines.size() > 2000);
    int asIs = 0;
    int withZeroWidth = 0;
    for (const QString& line : lines) {
        const QString canonical = line.normalized(QString::NormalizationForm_C);
        const QByteArray bytes = canonical.toUtf8();
        QCOMPARE(normalizeMyanmarUnicodeText(canonical).toUtf8(), bytes);
        QCOMPARE(exportNormalizeMyanmarUnicodeText(canonical).toUtf8(), bytes);
        withZeroWidth += canonical.contains(QChar(0x200B));
        if (canonical == line) {
            QCOMPARE(normalizeMyanmarUnicodeText(line).toUtf8(), line.toUtf8());
            ++asIs;
        }
    }
    qInfo("%d corpus lines, %d of them already canonical, %d with zero-width spaces", int(lines.size()), asIs,
          withZeroWidth);
    QVERIFY(asIs > 1500);
    QVERIFY(withZeroWidth > 10);
}

QTEST_GUILESS_MAIN(TstMyanmarText)
#include "tst_myanmar_text.moc"
