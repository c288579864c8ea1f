// `velmar_ai_app burn` run as a process: its progress lines, its one line of
// error, its exit codes, the burned box against the preview renderer's box at
// output size, and its ffmpeg dying with it.

#include "engine/EngineTestSupport.h"
#include "export/core/RenderedOverlays.h"
#include "platform/core/Services.h"
#include "platform/core/SettingsPreferences.h"
#include "platform/core/AppFonts.h"
#include "shell/core/AppContext.h"
#include "shell/core/SettingsStore.h"
#include "support/TaskWait.h"

#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>

using namespace std::chrono;
using tessaly_test::awaitTask;

namespace {

// The built application, located through the build-time TESSALY_BINARY_DIR macro.
const QString program = QStringLiteral(TESSALY_BINARY_DIR "/velmar_ai_app");

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

// Waits up to timeoutMs (240,000 ms by default) and kills the process if it is still running. The
// second wait reaps the process in either case. A crash or a kill is reported as exitCode -1, not
// as the code left behind.
Run runProgram(const QStringList& args, int timeoutMs = 240000)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs))
        p.kill();
    p.waitForFinished();
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// The bounding box of the pixels that differ from the source frame.
QRect changedBox(const QImage& burned, const QImage& source, int threshold = 60)
{
    // The threshold applies to the sum of the three channel differences. (30, 20, 15) sums to 65
    // and counts as changed, while (20, 20, 20) sums to 60 and does not. Uniting with the empty
    // starting rectangle yields the first pixel's rectangle, and an unchanged frame returns an
    // empty QRect.
    QRect box;
    for (int y = 0; y < burned.height(); ++y)
        for (int x = 0; x < burned.width(); ++x) {
            const QRgb a = burned.pixel(x, y), b = source.pixel(x, y);
            if (std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b))
                > threshold)
                box = box.united(QRect(x, y, 1, 1));
        }
    return box;
}

QList<qint64> childrenOf(qint64 pid)
{
    // Reads each thread's /proc/<pid>/task/<tid>/children list of space-separated child PIDs.
    // Trimming drops the trailing newline and empty fields. Threads whose file cannot be opened
    // are skipped, so the result is empty if the process is gone.
    QList<qint64> found;
    QDirIterator tasks(QStringLiteral("/proc/%1/task").arg(pid), QDir::Dirs | QDir::NoDotAndDotDot);
    while (tasks.hasNext()) {
        QFile list(tasks.next() + QStringLiteral("/children"));
        if (list.open(QIODevice::ReadOnly))
            for (const QByteArray& child : list.readAll().split(' '))
                if (!child.trimmed().isEmpty())
                    found.append(child.trimmed().toLongLong());
    }
    return found;
}

} // namespace

class TstBurnCommand : public QObject {
    Q_OBJECT
    QTemporaryDir _dir;
    QString path(const QString& name) const { return _dir.filePath(name); }

    // The style: an opaque box, so its edges are easy to find.
    void writeSettings(const QString& file, bool stroke)
    {
        // Points the preferences at file before the settings are stored, so persistOverlaySettings
        // writes into that file. The burn then reads the same file through --settings.
        Services::setPreferences(std::make_shared<SettingsPreferences>(file));
        AppContext s;
        // A fully opaque background gives the box hard edges, which changedBox can find against
        // the plain source colour.
        s.style.update([&](SubtitleStyle& style_) { style_.backgroundOpacity = 1.0; });
        s.style.update([&](SubtitleStyle& style_) { style_.fontSize = 18; });
        s.style.update([&](SubtitleStyle& style_) { style_.strokeEnabled = stroke; });
        SettingsStore(s).persistOverlaySettings();
        QVERIFY(Services::preferences().sync().ok);
    }

private slots:
    void initTestCase()
    {
        registerCoreServices();
        QVERIFY(_dir.isValid());
        awaitTask(loadBundledAppFonts());
    }

    void helpAndUsageErrors()
    {
        // Help exits 0. Both usage errors exit 2, and a missing -o gives exactly one line of
        // error.
        const Run help = runProgram({"--help"});
        QCOMPARE(help.exitCode, 0);
        QVERIFY(help.out.contains("burn --video V --subtitles S -o OUT.mp4 [--settings FILE] [--quality high|medium|low]"));
        const Run missing = runProgram({"burn", "--video", "v.mp4", "--subtitles", "s.srt"});
        QCOMPARE(missing.exitCode, 2);
        QCOMPARE(missing.err.count('\n'), 1);
        const Run quality = runProgram({"burn", "--video", "v", "--subtitles", "s", "-o", "o.mp4", "--quality", "best"});
        QCOMPARE(quality.exitCode, 2);
        QVERIFY(quality.err.contains("--quality must be high, medium or low"));
    }

    void failureIsOneLineAndNoFile()
    {
        QVERIFY(enginetest::writeText(path("one.srt"), "1\n00:00:00,200 --> 00:00:01,000\nHi\n"));
        const Run r = runProgram({"burn", "--video", path("missing.mp4"), "--subtitles", path("one.srt"), "-o",
                                  path("never.mp4")});
        // A runtime failure exits 1, unlike the usage errors' 2.
        QCOMPARE(r.exitCode, 1);
        const QStringList lines = r.err.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.last(), "velmar_ai_app: Merge failed: the video " + path("missing.mp4") + " does not exist");
        // Every line except the last is a bare progress percentage, so the error itself is the
        // only other line.
        QCOMPARE(lines.filter(QRegularExpression("^\\d{1,3}%$")).size(), lines.size() - 1);
        QVERIFY(!QFile::exists(path("never.mp4")));
    }

    // A settings line the app would ignore is named and the burn goes on; a
    // settings file that is not there is the one line of error.
    void ignoredSettingsAreNamed()
    {
        const QString clip = path("small.mp4");
        QVERIFY(enginetest::makeVideo(clip, 320, 180, 1, true, "color=c=0x2040a0"));
        QVERIFY(enginetest::writeText(path("one.srt"), "1\n00:00:00,200 --> 00:00:00,800\nHi\n"));
        // A key that the real settings file keeps under [real] is written here under [int]. The
        // command must name it in a warning and still burn.
        QVERIFY(enginetest::writeText(path("hand.ini"), "[int]\nsubtitle_stroke_width=3\n"));
        const QStringList burn{"burn", "--video", clip, "--subtitles", path("one.srt"), "-o", path("small_out.mp4"),
                               "--settings"};
        const Run r = runProgram(burn + QStringList{path("hand.ini")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        const QStringList lines = r.err.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.filter("warning"), QStringList{"velmar_ai_app: warning: " + path("hand.ini")
                                                      + ": [int] subtitle_stroke_width is ignored: it belongs under [real]"});
        QCOMPARE(lines.filter(QRegularExpression("^\\d{1,3}%$")).size(), lines.size() - 1);
        QVERIFY(QFile::exists(path("small_out.mp4")));

        // The same arguments with a settings file that does not exist. The whole of stderr must be
        // that single line, with no progress before it.
        const Run missing = runProgram(burn + QStringList{path("none.ini")});
        QCOMPARE(missing.exitCode, 1);
        QCOMPARE(missing.err, "velmar_ai_app: the settings file " + path("none.ini") + " does not exist\n");
    }

    // The burned box is where the preview renderer puts it, at output size.
    void burnedBoxMatchesThePreviewRenderer_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("stroke");
        QTest::newRow("Latin, 360p") << QSize(640, 360) << "Hello there, one line" << false;
        QTest::newRow("Burmese, two lines, stroke, 720p") << QSize(1280, 720)
                                                          << "မြန်မာစာ စမ်းသပ်ချက်\nဒုတိယ စာကြောင်း" << true;
    }
    void burnedBoxMatchesThePreviewRenderer()
    {
        QFETCH(QSize, size);
        QFETCH(QString, text);
        QFETCH(bool, stroke);
        const QString clip = path(QStringLiteral("clip%1.mp4").arg(size.height()));
        // A 2-second clip of one plain colour. The cue runs from 0.2 s to 1.8 s, so 1.0 s falls
        // inside it and 1.9 s after it.
        QVERIFY(enginetest::makeVideo(clip, size.width(), size.height(), 2, true, "color=c=0x2040a0"));
        const QString srt = path("cue.srt");
        QVERIFY(enginetest::writeText(srt, ("1\n00:00:00,200 --> 00:00:01,800\n" + text + "\n").toUtf8()));
        const QString settings = path(QStringLiteral("settings%1.ini").arg(size.height()));
        writeSettings(settings, stroke);
        const QString out = path(QStringLiteral("out%1.mp4").arg(size.height()));

        const Run r = runProgram({"burn", "--video", clip, "--subtitles", srt, "-o", out, "--settings", settings,
                                  "--quality", "high"});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        const QStringList lines = r.err.split('\n', Qt::SkipEmptyParts);
        QVERIFY(!lines.isEmpty());
        // On success every stderr line is a bare percentage, ending at 100%.
        for (const QString& line : lines)
            QVERIFY2(QRegularExpression("^\\d{1,3}%$").match(line).hasMatch(), qPrintable(line));
        QCOMPARE(lines.last(), "100%");

        // The same cue drawn by the renderer with the same saved settings.
        Services::setPreferences(std::make_shared<SettingsPreferences>(settings));
        AppContext state;
        SettingsStore(state).loadStoredSettings();
        SubtitleOverlayImageRequest request;
        request.text = text;
        request.start = 200ms;
        request.end = 1800ms;
        request.anchor = state.style.style().position;
        request.fontSize = state.style.style().fontSize;
        request.look.backgroundColor = state.style.style().backgroundColor;
        request.look.backgroundOpacity = state.style.style().backgroundOpacity;
        request.look.strokeEnabled = state.style.style().strokeEnabled;
        request.look.strokeWidth = state.style.style().strokeWidth;
        request.frameSize = QSizeF(size);
        const auto drawn = RenderedOverlays(state.overlayParts()).drawSubtitleOverlayImage(request);
        QVERIFY(drawn);
        // The drawn overlay's position and image size give the box the burn is expected to match.
        const QRect expected(drawn->position.toPoint(), drawn->image.size());

        const QImage burned = enginetest::frameAt(out, 1.0);
        const QImage source = enginetest::frameAt(clip, 1.0);
        burned.save(QDir::tempPath() + QStringLiteral("/tessaly_burn_%1.png").arg(size.height()));
        const QRect found = changedBox(burned, source);
        // Each edge may differ by at most 2 pixels. The message lists both boxes when it fails.
        QVERIFY2(std::abs(found.left() - expected.left()) <= 2 && std::abs(found.top() - expected.top()) <= 2
                     && std::abs(found.right() - expected.right()) <= 2
                     && std::abs(found.bottom() - expected.bottom()) <= 2,
                 qPrintable(QStringLiteral("burned %1,%2 %3x%4, drawn %5,%6 %7x%8")
                                .arg(found.x()).arg(found.y()).arg(found.width()).arg(found.height())
                                .arg(expected.x()).arg(expected.y()).arg(expected.width()).arg(expected.height())));
        // At 1.9 s the cue has ended, so no pixel may differ and the box must be empty.
        QCOMPARE(changedBox(enginetest::frameAt(out, 1.9), enginetest::frameAt(clip, 1.9)), QRect());
    }

    // Killing the command kills its ffmpeg/ffprobe child too.
    void childDiesWithTheCommand()
    {
        const QString fifo = path("never.fifo");
        // Nothing ever writes to the FIFO, and opening a FIFO for reading blocks until a writer
        // appears. The command and its child therefore stay running long enough to be found.
        QCOMPARE(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
        QVERIFY(enginetest::writeText(path("one.srt"), "1\n00:00:00,200 --> 00:00:01,000\nHi\n"));
        QProcess p;
        p.start(program, {"burn", "--video", fifo, "--subtitles", path("one.srt"), "-o", path("fifo.mp4")});
        QVERIFY(p.waitForStarted());
        QList<qint64> kids;
        // Polls for up to 20 s, keeping the last non-empty list of children.
        QTRY_VERIFY_WITH_TIMEOUT(!(kids = childrenOf(p.processId())).isEmpty(), 20000);
        ::kill(pid_t(p.processId()), SIGKILL);
        QVERIFY(p.waitForFinished());
        // Within 2 s the first child's /proc exe entry must no longer be found, meaning the child
        // has died with the command.
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(QStringLiteral("/proc/%1/exe").arg(kids.first())), 2000);
        QVERIFY(!QFile::exists(path("fifo.mp4")));
    }
};

QTEST_MAIN(TstBurnCommand)
#include "tst_burn_command.moc"
