// Every format written from every format: the file is read back by Tessaly
// and by FFmpeg (as another program would read it), and both must find the
// cues that were written, at the same times.

#include "document/core/SubtitleFormat.h"
#include "document/core/SubtitleMarkup.h"
#include "document/core/TextExport.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Each of the four formats is read from a fixture, exported to each of the four (itself included,
// sixteen rows), and the exported file is read back twice: by parseSubtitleDocument and, for timed
// formats, by an ffmpeg process. Both readings become Cue lists in milliseconds with markup
// stripped, and describe flattens a list into one string so a failed QCOMPARE prints every cue of
// both sides. TXT output is compared on texts only. Timed outputs must also keep other formats'
// cue settings out of the written file.
QString fixture(const QString& name)
{
    QFile f(QStringLiteral(TESSALY_FIXTURES_DIR "/document/round_trip/") + name);
    // qFatal ends the whole run, not just one row, since no row can go on without its source.
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return QString::fromUtf8(f.readAll());
}

// Times are whole milliseconds, so cues from Tessaly's reader and from the ffmpeg output fit the
// same shape and compare by the defaulted ==.
struct Cue {
    qint64 startMs = 0;
    qint64 endMs = 0;
    QString text;
    bool operator==(const Cue&) const = default;
};

// Each cue becomes start-end text, e.g. "1000-2500 Hello", joined by " | "; comparing these
// strings keeps mismatches readable in the test log.
QString describe(const QList<Cue>& cues)
{
    QStringList out;
    for (const Cue& c : cues)
        out << QStringLiteral("%1-%2 %3").arg(c.startMs).arg(c.endMs).arg(c.text);
    return out.join(QLatin1String(" | "));
}

// Drawn text only: tags (<i>, {\an8}) left out, as another program shows it.
QString shownText(const QString& text)
{
    // Brace groups such as {\an8} are cut out first, the remaining tags go through
    // stripSubtitleMarkup, and trimmed drops the whitespace they leave at the edges; static so the
    // pattern is built once.
    static const QRegularExpression overrides(QStringLiteral("\\{[^}]*\\}"));
    return stripSubtitleMarkup(QString(text).remove(overrides)).trimmed();
}

QList<Cue> cuesOf(const SubtitleList& list)
{
    QList<Cue> out;
    for (const SubtitleItem& s : list)
        out.append({qint64(s.start.count() / 1000), qint64(s.end.count() / 1000), shownText(s.translated)});
    return out;
}

// FFmpeg's reading of the file, written out by its own SRT muxer; its cue
// blocks are read here with a pattern, not with Tessaly's reader.
std::optional<QList<Cue>> readWithFfmpeg(const QString& path, QString* error)
{
    QProcess p;
    // ffmpeg must be on PATH; it writes its SRT to standard output ("-") and only errors to
    // standard error.
    p.start(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-i", path, "-f", "srt", "-"});
    // A timeout, a crash or a nonzero exit all count as refusal, with standard error as the
    // reason.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = QString::fromUtf8(p.readAllStandardError()).trimmed();
        return std::nullopt;
    }
    static const QRegularExpression timing(
        QStringLiteral("^(\\d+):(\\d\\d):(\\d\\d),(\\d\\d\\d) --> (\\d+):(\\d\\d):(\\d\\d),(\\d\\d\\d)$"));
    const auto ms = [](const QRegularExpressionMatch& m, int first) {
        // Captures from first are hours, minutes, seconds, milliseconds: 01:02:03,456 gives
        // ((1*60+2)*60+3)*1000+456 = 3723456.
        return ((m.captured(first).toLongLong() * 60 + m.captured(first + 1).toLongLong()) * 60
                + m.captured(first + 2).toLongLong()) * 1000 + m.captured(first + 3).toLongLong();
    };
    QList<Cue> cues;
    // CRLF is turned into LF first so the blank-line pattern splits blocks; each block is an
    // index, a timing line, then text.
    const QStringList blocks = QString::fromUtf8(p.readAllStandardOutput()).replace(QLatin1String("\r\n"), QLatin1String("\n"))
                                   .split(QRegularExpression(QStringLiteral("\n\\s*\n")), Qt::SkipEmptyParts);
    for (const QString& block : blocks) {
        const QStringList lines = block.trimmed().split(u'\n');
        // A block of fewer than two lines has no timing line and is skipped.
        if (lines.size() < 2)
            continue;
        const QRegularExpressionMatch m = timing.match(lines[1]);
        // A malformed timing line fails the whole reading rather than dropping one cue unnoticed.
        if (!m.hasMatch()) {
            *error = QStringLiteral("no timing line in: ") + block;
            return std::nullopt;
        }
        cues.append({ms(m, 1), ms(m, 5), shownText(lines.mid(2).join(u'\n'))});
    }
    return cues;
}

const char* extensionOf(const QString& format)
{
    // Matching is exact and upper case; any other name falls to txt.
    return format == QLatin1String("SRT") ? "srt" : format == QLatin1String("VTT") ? "vtt"
         : format == QLatin1String("ASS") ? "ass" : "txt";
}

}  // namespace

class TstFormatRoundTrip : public QObject {
    Q_OBJECT
private slots:
    void eachFormatToEach_data();
    void eachFormatToEach();
};

void TstFormatRoundTrip::eachFormatToEach_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    const QStringList formats{"SRT", "VTT", "ASS", "TXT"};
    for (const QString& from : formats) {
        for (const QString& to : formats)
            QTest::addRow("%s to %s", qPrintable(from), qPrintable(to)) << from << to;
    }
}

void TstFormatRoundTrip::eachFormatToEach()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    // The expected cues come from this first reading, so the test checks that export and
    // re-reading keep what was parsed; at least three cues guard against a fixture that parses to
    // almost nothing.
    const QString source = QStringLiteral("source.") + QLatin1String(extensionOf(from));
    const SubtitleList read = parseSubtitleDocument(fixture(source), source);
    QVERIFY(read.size() >= 3);
    const QList<Cue> expected = cuesOf(read);

    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out.") + QLatin1String(extensionOf(to)));
    QString error;
    QVERIFY2(writeTextExport(out, exportContent(read, to), &error), qPrintable(error));
    QFile file(out);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString written = QString::fromUtf8(file.readAll());
    const SubtitleList back = parseSubtitleDocument(written, out);

    if (to == QLatin1String("TXT")) {
        // Plain text keeps the texts and no times: one line per text line.
        QStringList texts;
        for (const Cue& c : expected)
            texts << c.text;
        QStringList backTexts;
        for (const Cue& c : cuesOf(back))
            backTexts << c.text;
        // Joining with newlines compares the texts as a whole, so one cue of two lines equals two
        // single-line cues read back.
        QCOMPARE(backTexts.join(u'\n'), texts.join(u'\n'));
        // TXT has no times, so the settings checks and the ffmpeg reading are skipped.
        return;
    }
    QCOMPARE(describe(cuesOf(back)), describe(expected));
    // Each format carries only its own cue settings.
    if (to != QLatin1String("VTT"))
        QVERIFY2(!written.contains(QLatin1String("align:")) && !written.contains(QLatin1String("size:")), qPrintable(written));
    if (to != QLatin1String("SRT"))
        QVERIFY2(!written.contains(QLatin1String("X1:")), qPrintable(written));

    const std::optional<QList<Cue>> ffmpeg = readWithFfmpeg(out, &error);
    // On refusal the message shows ffmpeg's error and the whole written file.
    QVERIFY2(ffmpeg, qPrintable(QStringLiteral("FFmpeg refused %1: %2\n%3").arg(out, error, written)));
    QCOMPARE(describe(*ffmpeg), describe(expected));
}

QTEST_GUILESS_MAIN(TstFormatRoundTrip)
#include "tst_format_round_trip.moc"
