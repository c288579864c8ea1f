// Formatting tags in cue text: what is drawn and with which formats.

#include "document/core/SubtitleMarkup.h"

#include <QFont>
#include <QTest>
#include <QTextCharFormat>

namespace {

// "start+length:flags" per range; flags i, b, u and the colour as #rrggbb.
QStringList describe(const QList<QTextLayout::FormatRange>& ranges)
{
    QStringList out;
    for (const QTextLayout::FormatRange& r : ranges) {
        QString flags;
        if (r.format.fontItalic())
            flags += u'i';
        if (r.format.fontWeight() >= QFont::Bold)
            flags += u'b';
        if (r.format.fontUnderline())
            flags += u'u';
        if (r.format.hasProperty(QTextFormat::ForegroundBrush))
            flags += r.format.foreground().color().name();
        out << QStringLiteral("%1+%2:%3").arg(r.start).arg(r.length).arg(flags);
    }
    return out;
}

}  // namespace

class TstSubtitleMarkup : public QObject {
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
};

void TstSubtitleMarkup::parse_data()
{
    QTest::addColumn<QString>("cue");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("formats");

    QTest::newRow("no tags") << "plain \u1019\u103c\u1014\u103a\u1019\u102c" << "plain \u1019\u103c\u1014\u103a\u1019\u102c"
                             << QStringList{};
    QTest::newRow("srt italic, bold, underline")
        << "<i>one</i> <b>two</b> <u>three</u>" << "one two three" << QStringList{"0+3:i", "4+3:b", "8+5:u"};
    QTest::newRow("upper-case tags") << "<I>Loud</I>" << "Loud" << QStringList{"0+4:i"};
    QTest::newRow("nested and across a line break")
        << "<i>a <b>b\nc</b></i> d" << "a b\nc d" << QStringList{"0+2:i", "2+3:ib"};
    QTest::newRow("font colour forms")
        << "<font color=\"#ffff00\">y</font><font color='red'>r</font><font color=00ff00>g</font>"
           "<font color=#0000FF>b</font>"
        << "yrgb" << QStringList{"0+1:#ffff00", "1+1:#ff0000", "2+1:#00ff00", "3+1:#0000ff"};
    QTest::newRow("font without colour keeps the outer colour")
        << "<font color=red>a<font face=\"Arial\">b</font>c</font>d" << "abcd" << QStringList{"0+3:#ff0000"};
    QTest::newRow("colour and italic together")
        << "<font color=red><i>Red italic</i></font>" << "Red italic" << QStringList{"0+10:i#ff0000"};
    QTest::newRow("unclosed tag runs to the end") << "<i>never closed" << "never closed" << QStringList{"0+12:i"};
    QTest::newRow("stray closing tags change nothing") << "</i>a</font>b" << "ab" << QStringList{};
    QTest::newRow("adjacent equal runs merge") << "<i>a</i><i>b</i>" << "ab" << QStringList{"0+2:i"};
    QTest::newRow("webvtt class, voice, language, timestamps not drawn")
        << "<v Roger Bingham>We are</v> <c.yellow.bg_blue>in</c><00:00:01.500> <lang en-GB>NYC</lang>"
        << "We are in NYC" << QStringList{};
    QTest::newRow("webvtt italic inside a voice") << "<v Anna><i>hi</i>" << "hi" << QStringList{"0+2:i"};
    QTest::newRow("unknown tags removed") << "a<blink>b</blink><ruby>c<rt>d</rt></ruby>" << "abcd" << QStringList{};
    QTest::newRow("character references")
        << "Tom &amp; Jerry &lt;3&gt; &nbsp;&foo;" << "Tom & Jerry <3> \u00a0&foo;" << QStringList{};
    QTest::newRow("angle brackets that are no tags")
        << "a < b, c > d, <3, < i>, <i" << "a < b, c > d, <3, < i>, <i" << QStringList{};
    QTest::newRow("a tag never spans lines") << "<i\n>x" << "<i\n>x" << QStringList{};
    QTest::newRow("override blocks from ass not drawn") << "{\\an8}Top {note}" << "Top {note}" << QStringList{};
    QTest::newRow("empty") << "" << "" << QStringList{};
}

void TstSubtitleMarkup::parse()
{
    QFETCH(QString, cue);
    QFETCH(QString, text);
    QFETCH(QStringList, formats);
    const StyledCueText styled = parseSubtitleMarkup(cue);
    QCOMPARE(styled.text, text);
    QCOMPARE(describe(styled.formats), formats);
    QCOMPARE(stripSubtitleMarkup(cue), text);
}

QTEST_GUILESS_MAIN(TstSubtitleMarkup)
#include "tst_subtitle_markup.moc"
