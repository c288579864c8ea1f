// `velmar_ai_app sync`, run as the real program on a clip made here: the
// synced file lands on the true times, what was found is printed, and bad
// input (no speech, no overlap) writes nothing and says why.

#include "document/core/SubtitleFormat.h"
#include "timeline/SpeechFixture.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace speechfixture;

namespace {

const QString program = QStringLiteral(TESSALY_BINARY_DIR "/velmar_ai_app");

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

Run sync(const QStringList& arguments)
{
    QProcess p;
    p.start(program, QStringList{QStringLiteral("sync")} + arguments);
    Run r;
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.exitCode = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

bool writeText(const QString& path, const QString& text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text.toUtf8()) > 0;
}

QList<CueTiming> readTimes(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QList<CueTiming> times;
    for (const SubtitleItem& c : parseSubtitleDocument(QString::fromUtf8(f.readAll()), QFileInfo(path).fileName()))
        times.append({std::chrono::duration_cast<std::chrono::milliseconds>(c.start).count(),
                      std::chrono::duration_cast<std::chrono::milliseconds>(c.end).count()});
    return times;
}

QList<CueTiming> shifted(const QList<CueTiming>& times, qint64 ms)
{
    QList<CueTiming> out;
    for (const CueTiming& t : times)
        out.append({t.startMs + ms, t.endMs + ms});
    return out;
}

} // namespace

class SyncCommandTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void writesTheSyncedCopy_data();
    void writesTheSyncedCopy();
    void badInputWritesNothing_data();
    void badInputWritesNothing();

private:
    QTemporaryDir m_dir;
    QList<CueTiming> m_truth;
};

void SyncCommandTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    std::vector<std::vector<qint16>> voices;
    for (const Phrase& phrase : phrases().mid(0, 8))
        voices.push_back(speak(phrase));
    const std::vector<double> starts = startsFor(voices);
    const Clip clip = makeClip(voices, starts, starts.back() + double(voices.back().size()) / kRate + 2);
    m_truth = clip.truth;
    QVERIFY(writeClip(clip, m_dir.filePath(QStringLiteral("film.mp4"))));
    QVERIFY(writeClip(makeClip({}, {}, 20), m_dir.filePath(QStringLiteral("hiss.mp4"))));
    QVERIFY(writeText(m_dir.filePath(QStringLiteral("late.srt")), srtOf(shifted(m_truth, 2500))));
    QVERIFY(writeText(m_dir.filePath(QStringLiteral("reference.srt")), srtOf(m_truth)));
    QVERIFY(writeText(m_dir.filePath(QStringLiteral("far.srt")), srtOf(shifted(m_truth, 3600000))));
}

void SyncCommandTest::writesTheSyncedCopy_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("to speech") << QStringList{"--video", "film.mp4"};
    QTest::newRow("to a reference") << QStringList{"--reference", "reference.srt"};
}

void SyncCommandTest::writesTheSyncedCopy()
{
    QFETCH(QStringList, arguments);
    for (QString& a : arguments)
        if (a.contains(u'.'))
            a = m_dir.filePath(a);
    const QString out = m_dir.filePath(QStringLiteral("synced.srt"));
    QFile::remove(out);
    const Run r = sync(arguments + QStringList{"--subtitles", m_dir.filePath("late.srt"), "-o", out});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QVERIFY2(r.out.startsWith(QStringLiteral("late.srt: Offset −2.")), qPrintable(r.out));
    QVERIFY2(r.out.contains(QStringLiteral("of cue time on")), qPrintable(r.out));
    const QList<CueTiming> synced = readTimes(out);
    QCOMPARE(synced.size(), m_truth.size());
    for (int i = 0; i < synced.size(); ++i)
        QVERIFY2(std::abs(synced[i].startMs - m_truth[i].startMs) <= 80,
                 qPrintable(QStringLiteral("cue %1: %2 for %3").arg(i + 1).arg(synced[i].startMs).arg(m_truth[i].startMs)));
}

void SyncCommandTest::badInputWritesNothing_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("error");
    QTest::newRow("no speech") << QStringList{"--video", "hiss.mp4"} << 1
                               << QStringLiteral("No speech found in the sound (0.0 s of speech in 20.0 s)");
    QTest::newRow("no overlap") << QStringList{"--reference", "far.srt"} << 1
                                << QStringLiteral("overlap no cue of the reference");
    QTest::newRow("missing video") << QStringList{"--video", "gone.mp4"} << 1 << QStringLiteral("could not be found");
    QTest::newRow("neither video nor reference") << QStringList{} << 2 << QStringLiteral("are required");
}

void SyncCommandTest::badInputWritesNothing()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, error);
    for (QString& a : arguments)
        if (a.contains(u'.'))
            a = m_dir.filePath(a);
    const QString out = m_dir.filePath(QStringLiteral("never.srt"));
    const Run r = sync(arguments + QStringList{"--subtitles", m_dir.filePath("late.srt"), "-o", out});
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY2(r.err.contains(error), qPrintable(r.err));
    QVERIFY(r.out.isEmpty());
    QVERIFY(!QFileInfo::exists(out));
}

QTEST_GUILESS_MAIN(SyncCommandTest)
#include "tst_sync_command.moc"
