// `velmar_ai_app convert INPUT -o OUTPUT`, run as the real program.

#include "document/core/AssFormat.h"
#include "document/core/ZawgyiDetector.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The real program, run as a process for every check.
const QString program = QStringLiteral(TESSALY_BINARY_DIR "/velmar_ai_app");

// Stays at exitCode -1 with empty output when the run times out or crashes.
struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

// `withoutSession`: as from a script or cron, with no runtime folder.
Run convert(const QStringList& arguments, bool withoutSession = false)
{
    QProcess p;
    // Without this flag the child inherits the test's environment unchanged.
    if (withoutSession) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        p.setProcessEnvironment(env);
    }
    p.start(program, QStringList{QStringLiteral("convert")} + arguments);
    Run r;
    // A timeout or crash returns the default Run, whose -1 exit code fails every comparison.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.exitCode = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// QVERIFY here only returns from this helper; the failure is still recorded for the running test.
void write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray read(const QString& path)
{
    QFile f(path);
    // An unreadable file reads as empty bytes.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Lines of the Unicode corpus that ICU turns into Zawgyi and back unchanged.
QStringList roundTripLines(int count)
{
    QFile file(QStringLiteral(TESSALY_FIXTURES_DIR "/burmese/unicode-corpus.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList out;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
        const QString z = ZawgyiDetector::convertUnicodeToZawgyi(line);
        // Besides surviving the round trip, a line must have at least 12 characters, contain no
        // zero-width space (U+200B), change when converted, and already be in NFC, so the output
        // can be compared exactly with the input.
        if (line.size() >= 12 && !line.contains(QChar(0x200B)) && z != line
            && ZawgyiDetector::convertZawgyiToUnicode(z) == line && line.normalized(QString::NormalizationForm_C) == line)
            out << line;
        // Stops at count; a shorter corpus yields fewer lines, which initTestCase rejects.
        if (out.size() == count)
            break;
    }
    return out;
}

QString srt(const QStringList& texts)
{
    QString out;
    // Cue i runs from 2i to 2i + 2 seconds with two-digit padding, e.g. three texts give 00–02,
    // 02–04 and 04–06.
    for (int i = 0; i < texts.size(); ++i)
        out += QStringLiteral("%1\n00:00:%2,000 --> 00:00:%3,000\n%4\n\n")
                   .arg(i + 1)
                   .arg(i * 2, 2, 10, QChar(u'0'))
                   .arg(i * 2 + 2, 2, 10, QChar(u'0'))
                   .arg(texts[i]);
    // Each block ends in a blank line; chopping one newline leaves the file ending in a single
    // "\n".
    out.chop(1);  // one line break at the end
    return out;
}

}  // namespace

class TstConvertCommand : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void zawgyiFileBecomesUnicode();
    void unicodeFileGoesThroughUnchanged();
    void outputFormatFollowsTheExtension();
    void otherEncodingIsNamed();
    void failures_data();
    void failures();

private:
    QTemporaryDir _dir;
    QStringList _unicode;
};

void TstConvertCommand::initTestCase()
{
    QVERIFY(QFile::exists(program));
    _unicode = roundTripLines(12);
    QCOMPARE(_unicode.size(), 12);
}

void TstConvertCommand::zawgyiFileBecomesUnicode()
{
    QStringList legacy;
    for (const QString& line : _unicode)
        legacy << ZawgyiDetector::convertUnicodeToZawgyi(line);
    write(_dir.filePath("zawgyi.srt"), srt(legacy).toUtf8());
    const Run r = convert({_dir.filePath("zawgyi.srt"), QStringLiteral("-o"), _dir.filePath("out.srt")});
    QCOMPARE(r.exitCode, 0);
    // The report names the detected script and encoding and counts the 12 converted lines.
    QCOMPARE(r.out, QStringLiteral("zawgyi.srt: Zawgyi Burmese, UTF-8. Converted from Zawgyi to Unicode: 12 lines\n"));
    QCOMPARE(QString::fromUtf8(read(_dir.filePath("out.srt"))), srt(_unicode));
}

void TstConvertCommand::unicodeFileGoesThroughUnchanged()
{
    const QByteArray bytes = srt(_unicode).toUtf8();
    write(_dir.filePath("unicode.srt"), bytes);
    const Run r = convert({_dir.filePath("unicode.srt"), QStringLiteral("-o"), _dir.filePath("same.srt")});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QStringLiteral("unicode.srt: Unicode Burmese, UTF-8\n"));
    // A file that is already Unicode must come back byte for byte.
    QCOMPARE(read(_dir.filePath("same.srt")), bytes);
}

void TstConvertCommand::outputFormatFollowsTheExtension()
{
    write(_dir.filePath("two.srt"), srt(_unicode.mid(0, 2)).toUtf8());
    // Run without a runtime folder, so stderr must stay empty even then.
    const Run vtt = convert({_dir.filePath("two.srt"), QStringLiteral("-o"), _dir.filePath("two.vtt")}, true);
    QCOMPARE(vtt.exitCode, 0);
    QCOMPARE(vtt.err, QString());  // no note of Qt's about a missing runtime folder
    // VTT output: a WEBVTT header, dots instead of commas in the times, and no blank line after
    // the last cue.
    QCOMPARE(QString::fromUtf8(read(_dir.filePath("two.vtt"))),
             QStringLiteral("WEBVTT\n\n1\n00:00:00.000 --> 00:00:02.000\n%1\n\n2\n00:00:02.000 --> 00:00:04.000\n%2\n")
                 .arg(_unicode[0], _unicode[1]));
    // The long option --output works as well, and .txt keeps only the cue texts, one per line.
    QCOMPARE(convert({_dir.filePath("two.srt"), QStringLiteral("--output"), _dir.filePath("two.txt")}).exitCode, 0);
    QCOMPARE(QString::fromUtf8(read(_dir.filePath("two.txt"))), _unicode[0] + u'\n' + _unicode[1] + u'\n');

    // ASS, as EXPORT writes it: a script whose events read back as the cues.
    QCOMPARE(convert({_dir.filePath("two.srt"), QStringLiteral("-o"), _dir.filePath("two.ass")}).exitCode, 0);
    const QString script = QString::fromUtf8(read(_dir.filePath("two.ass")));
    QVERIFY2(script.startsWith(QStringLiteral("[Script Info]")), qPrintable(script.left(80)));
    // Carriage returns are stripped before parsing, so any CRLF line ends in the script do not
    // reach the reader.
    const AssReadResult events = readAssDocument(QString(script).remove(u'\r'));
    QCOMPARE(events.cues.size(), 2);
    QCOMPARE(events.cues[1].translated, _unicode[1]);
    // The second cue ends at 4 s, which is 4,000,000 µs.
    QCOMPARE(events.cues[1].end, std::chrono::microseconds(4'000'000));
}

void TstConvertCommand::otherEncodingIsNamed()
{
    // Latin-1 bytes, with accented letters as single bytes, so the file is not valid UTF-8.
    write(_dir.filePath("latin1.srt"),
          QStringLiteral("1\n00:00:01,000 --> 00:00:02,000\nLe caf\u00e9 est d\u00e9j\u00e0 pr\u00eat, "
                         "r\u00e9pondit-elle \u00e0 l'\u00e9l\u00e8ve tr\u00e8s t\u00f4t.\n")
              .toLatin1());
    const Run r = convert({_dir.filePath("latin1.srt"), QStringLiteral("-o"), _dir.filePath("latin1.out.srt")});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QStringLiteral("latin1.srt: no Burmese text, ISO-8859-1. Read as ISO-8859-1 (the file is not UTF-8).\n"));
    QVERIFY(QString::fromUtf8(read(_dir.filePath("latin1.out.srt"))).contains(QStringLiteral("caf\u00e9")));
}

void TstConvertCommand::failures_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("error");
    // Exit 1 means the input could not be read; exit 2 means a usage error.
    QTest::newRow("no text") << QStringList{"binary.srt", "-o", "x.srt"} << 1
                             << "velmar_ai_app: cannot read binary.srt: it holds binary data, not text\n";
    QTest::newRow("missing input") << QStringList{"gone.srt", "-o", "x.srt"} << 1
                                   << "velmar_ai_app: cannot read gone.srt: No such file or directory\n";
    // The input here is the binary file, yet the usage error is expected, so the output's
    // extension is checked before the input is read.
    QTest::newRow("unknown output") << QStringList{"binary.srt", "-o", "x.doc"} << 2
                                    << "velmar_ai_app convert: the output must end in .srt, .vtt, .ass or .txt"
                                       " (see velmar_ai_app convert --help)\n";
    QTest::newRow("no output") << QStringList{"binary.srt"} << 2
                               << "velmar_ai_app convert: needs INPUT and -o OUTPUT (see velmar_ai_app convert --help)\n";
}

void TstConvertCommand::failures()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, error);
    // Rewritten for every row as sixteen bytes that are not text.
    write(_dir.filePath("binary.srt"), QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    // Only arguments containing a dot are file names and are moved into the temporary folder; "-o"
    // stays as it is.
    for (QString& a : arguments) {
        if (a.contains(u'.'))
            a = _dir.filePath(a);
    }
    const Run r = convert(arguments);
    QCOMPARE(r.exitCode, exitCode);
    // A failed run prints nothing to stdout.
    QVERIFY(r.out.isEmpty());
    // section with -2 keeps the last line and its newline, e.g. "a\nb\n" gives "b\n", so only the
    // final error message is compared.
    QCOMPARE(r.err.section(u'\n', -2), error);
}

QTEST_GUILESS_MAIN(TstConvertCommand)
#include "tst_convert_command.moc"
