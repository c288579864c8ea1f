// Sync to speech and to a reference subtitle, on sound made here: phrases
// spoken by espeak-ng at known times in silence and noise, encoded as a
// film's track, read back through the app's own decode. Each distorted copy
// of the true subtitle (shifted, played at another frame rate, cut by an
// advert) must come back onto the truth.

#include "document/core/SubtitleDocument.h"
#include "engine/core/FfmpegProcessRunner.h"
#include "support/CueBuilders.h"
#include "timeline/SpeechFixture.h"
#include "timeline/core/SyncJob.h"
#include "timeline/core/TimingEdits.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace speechfixture;

namespace {

// Shift moves every cue 2.5 s late and Scale stretches times by 25/23.976. Cut copies the plain
// film's truth unchanged: the distortion shows only when it is checked against the advert clip,
// whose later phrases sit 30 s further on.
enum class Distortion { Shift, Scale, Cut };

// Always starts from a truth list and gives one output cue per input cue, in the same order, so
// results can be matched to the truth by index.
QList<CueTiming> distorted(const QList<CueTiming>& truth, Distortion how)
{
    QList<CueTiming> out;
    for (const CueTiming& c : truth) {
        switch (how) {
        case Distortion::Shift:
            out.append({c.startMs + 2500, c.endMs + 2500});
            break;
        case Distortion::Scale:
            // Worked number: a start of 10000 ms gives 250000 / 23.976 ≈ 10427.09, rounded to
            // 10427 ms.
            out.append({std::llround(c.startMs * 25 / 23.976), std::llround(c.endMs * 25 / 23.976)});
            break;
        case Distortion::Cut:
            out.append(c);
            break;
        }
    }
    return out;
}

// The reference as another track of the same film would time it: every
// second pair of lines as one cue, each edge a few tens of ms off.
QList<CueTiming> referenceFor(const QList<CueTiming>& truth)
{
    QList<CueTiming> out;
    for (int i = 0; i < truth.size(); ++i) {
        // Cycles -40, 0, +40 ms with i. In the else branch a jitter of -40 narrows the cue by 40
        // ms at each end, and +40 widens it.
        const qint64 jitter = (i % 3 - 1) * 40;
        // Joins cues 1+2, 5+6 and 9+10. The ++i skips the joined partner. With 14 phrases, index
        // 13 has no partner and stays single. Worked number: i = 5 has jitter +40, so it gives
        // {truth[5].start + 40, truth[6].end - 40}.
        if (i % 4 == 1 && i + 1 < truth.size()) {
            out.append({truth[i].startMs + jitter, truth[i + 1].endMs - jitter});
            ++i;
        } else {
            out.append({truth[i].startMs - jitter, truth[i].endMs + jitter});
        }
    }
    return out;
}

qint64 percentile(std::vector<qint64> values, double p)
{
    std::sort(values.begin(), values.end());
    const size_t at = size_t(std::ceil(p * double(values.size()))) - 1;
    return values[std::min(at, values.size() - 1)];
}

// Only the times matter to the sync edits, so each cue is built from its start and end alone.
SubtitleList cuesOf(const QList<CueTiming>& times)
{
    SubtitleList cues;
    for (const CueTiming& t : times)
        cues.append(tessaly_test::timedCue(std::chrono::milliseconds(t.startMs), std::chrono::milliseconds(t.endMs)));
    return cues;
}

} // namespace

// Lets these types go through QTest::addColumn, QFETCH and QVariant, including the SyncResult read
// from the spy's arguments.
Q_DECLARE_METATYPE(Distortion)
Q_DECLARE_METATYPE(SyncTarget)
Q_DECLARE_METATYPE(SyncVerdict)
Q_DECLARE_METATYPE(SpeechActivity)

// How a failed comparison shows a time list.
char* toString(const QList<CueTiming>& times)
{
    QStringList parts;
    for (const CueTiming& t : times)
        parts << QStringLiteral("%1-%2").arg(t.startMs).arg(t.endMs);
    // QCOMPARE shows failed time lists as "start-end" pairs through this. qstrdup allocates with
    // new[], which is how QTest expects to free what toString returns.
    return qstrdup(qPrintable(parts.join(QLatin1Char(' '))));
}

class SpeechSyncTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void speechIsFoundWhereItWasPut();
    void syncMeetsTheTruth_data();
    void syncMeetsTheTruth();
    void proposalIsOneUndoStep();
    void jobRunsOffTheCallingThread();
    void cuesNeverComeOutOfOrder();
    void badInputChangesNothing_data();
    void badInputChangesNothing();

private:
    // Holds film.mp4 and film-advert.mp4 for the whole run. jobRunsOffTheCallingThread decodes
    // film.mp4 again from here.
    QTemporaryDir m_dir;
    Clip m_plain;   // the film
    Clip m_advert;  // the same with a 30-s advert mid-way
    SpeechActivity m_plainSpeech;
    SpeechActivity m_advertSpeech;
};

// Builds all sound once per run: speaks each phrase, lays the two clips out, encodes them and
// decodes them back through readSpeech. This is slow, so every test shares the result.
void SpeechSyncTest::initTestCase()
{
    registerFfmpegRunner();
    QVERIFY(m_dir.isValid());
    std::vector<std::vector<qint16>> voices;
    for (const Phrase& phrase : phrases()) {
        voices.push_back(speak(phrase));
        // More than a quarter second of audible samples (over 5512 at 22050 Hz) is required. An
        // empty result means espeak-ng failed or found no voice.
        QVERIFY2(voices.back().size() > size_t(kRate / 4), qPrintable(phrase.text));
    }
    const std::vector<std::vector<qint16>> advert{speak({"en", "Buy the new phone today, only ninety nine dollars."}),
                                                  speak({"en", "Call now and get a second one free."})};
    const std::vector<double> starts = startsFor(voices);
    // Ends the film 3 s after the last phrase finishes.
    const double length = starts.back() + double(voices.back().size()) / kRate + 3;
    m_plain = makeClip(voices, starts, length);
    // In the pause before the eighth phrase.
    m_advert = makeClip(voices, starts, length + 30, starts[7] - 0.5, 30, advert);
    const QString plainPath = m_dir.filePath(QStringLiteral("film.mp4"));
    const QString advertPath = m_dir.filePath(QStringLiteral("film-advert.mp4"));
    QVERIFY(writeClip(m_plain, plainPath));
    QVERIFY(writeClip(m_advert, advertPath));

    // A cancel flag that never turns true, so each decode runs to the end.
    const std::atomic<bool> never{false};
    SpeechReading plain = readSpeech(plainPath, never);
    QCOMPARE(plain.outcome, SoundDecode::Outcome::Finished);
    m_plainSpeech = plain.activity;
    SpeechReading advertReading = readSpeech(advertPath, never);
    QCOMPARE(advertReading.outcome, SoundDecode::Outcome::Finished);
    m_advertSpeech = advertReading.activity;
}

void SpeechSyncTest::speechIsFoundWhereItWasPut()
{
    // Inside each phrase nearly every 10 ms is speech; away from them (the
    // silent first second, the hiss, the hum) nearly none is.
    const QList<CueTiming>& truth = m_plain.truth;
    // Frames within 150 ms of a phrase edge, but outside it, are counted in neither group, because
    // the detector's edges may blur by about that much.
    qint64 inside = 0, insideSpeech = 0, outside = 0, outsideSpeech = 0;
    for (qsizetype k = 0; k < m_plainSpeech.frameCount(); ++k) {
        const qint64 ms = k * SpeechActivity::kFrameMs;
        const bool in = std::any_of(truth.begin(), truth.end(), [ms](const CueTiming& c) { return ms >= c.startMs && ms < c.endMs; });
        const bool near = std::any_of(truth.begin(), truth.end(),
                                      [ms](const CueTiming& c) { return ms >= c.startMs - 150 && ms < c.endMs + 150; });
        if (in) {
            ++inside;
            insideSpeech += m_plainSpeech.isSpeech(k);
        } else if (!near) {
            ++outside;
            outsideSpeech += m_plainSpeech.isSpeech(k);
        }
    }
    // At least 90 % of in-phrase frames must be speech. At most 2 % of far frames may be: for 3000
    // outside frames, at most 60.
    QVERIFY2(insideSpeech >= inside * 9 / 10, qPrintable(QStringLiteral("%1 of %2").arg(insideSpeech).arg(inside)));
    QVERIFY2(outsideSpeech <= outside / 50, qPrintable(QStringLiteral("%1 of %2").arg(outsideSpeech).arg(outside)));
    // The decoded length must match the clip's sample count to within 50 ms.
    QVERIFY(std::abs(m_plainSpeech.durationMs() - msOf(qsizetype(m_plain.samples.size()))) <= 50);
}

void SpeechSyncTest::syncMeetsTheTruth_data()
{
    QTest::addColumn<Distortion>("distortion");
    QTest::addColumn<SyncTarget>("target");
    QTest::addColumn<int>("parts");
    // The advert rows expect two parts: one offset before the advert and one after it.
    QTest::newRow("speech, shifted +2.5 s") << Distortion::Shift << SyncTarget::Speech << 1;
    QTest::newRow("speech, scaled 25/23.976") << Distortion::Scale << SyncTarget::Speech << 1;
    QTest::newRow("speech, 30-s advert") << Distortion::Cut << SyncTarget::Speech << 2;
    QTest::newRow("reference, shifted +2.5 s") << Distortion::Shift << SyncTarget::Reference << 1;
    QTest::newRow("reference, scaled 25/23.976") << Distortion::Scale << SyncTarget::Reference << 1;
    QTest::newRow("reference, 30-s advert") << Distortion::Cut << SyncTarget::Reference << 2;
}

void SpeechSyncTest::syncMeetsTheTruth()
{
    QFETCH(Distortion, distortion);
    QFETCH(SyncTarget, target);
    QFETCH(int, parts);
    // The result is scored against the clip the speech came from: the advert version for Cut.
    const Clip& clip = distortion == Distortion::Cut ? m_advert : m_plain;
    // For the Reference target, the activity is built from a jittered, partly merged copy of the
    // truth rather than from decoded sound.
    const SpeechActivity speech = target == SyncTarget::Speech
                                      ? (distortion == Distortion::Cut ? m_advertSpeech : m_plainSpeech)
                                      : SpeechActivity::fromCues(referenceFor(clip.truth));
    const QList<CueTiming> input = distorted(m_plain.truth, distortion);

    const SyncProposal proposal = SyncAlignment::align(input, speech, target);
    QVERIFY2(proposal.isFitted(), qPrintable(proposal.summary()));
    QCOMPARE(int(proposal.parts.size()), parts);
    const QList<CueTiming> synced = SyncAlignment::apply(input, proposal);
    std::vector<qint64> errors;
    // Only starts are scored, pairing the synced and true cues by index.
    for (int i = 0; i < synced.size(); ++i)
        errors.push_back(std::abs(synced[i].startMs - clip.truth[i].startMs));
    const qint64 median = percentile(errors, 0.5);
    const qint64 p95 = percentile(errors, 0.95);
    qInfo().noquote() << QStringLiteral("%1: median %2 ms, 95th %3 ms; %4")
                             .arg(QString::fromUtf8(QTest::currentDataTag()))
                             .arg(median)
                             .arg(p95)
                             .arg(proposal.summary());
    // Median start error within 80 ms, 95th percentile within 200 ms.
    QVERIFY2(median <= 80, qPrintable(QString::number(median)));
    QVERIFY2(p95 <= 200, qPrintable(QString::number(p95)));
}

void SpeechSyncTest::proposalIsOneUndoStep()
{
    SubtitleDocument document;
    const QList<CueTiming> input = distorted(m_plain.truth, Distortion::Scale);
    document.replaceCues(cuesOf(input));
    // Counted after replaceCues, so any step that loading adds is not charged to the sync.
    const int steps = document.undoStack().count();
    const SyncProposal proposal = SyncAlignment::align(TimingEdits::timesOf(document), m_plainSpeech, SyncTarget::Speech);
    QVERIFY(TimingEdits::applySync(document, proposal));
    QCOMPARE(document.undoStack().count(), steps + 1);
    QCOMPARE(document.undoStack().undoText(), QStringLiteral("Sync to speech"));
    // The sixth cue lands within 80 ms of where its phrase was placed.
    QVERIFY(std::abs(TimingEdits::timesOf(document)[5].startMs - m_plain.truth[5].startMs) <= 80);
    document.undoStack().undo();
    // One undo must bring back the exact scaled input.
    QCOMPARE(TimingEdits::timesOf(document), input);
}

void SpeechSyncTest::jobRunsOffTheCallingThread()
{
    // The window's way: the same fit, handed back by a signal.
    SyncJob job;
    QSignalSpy finished(&job, &SyncJob::finished);
    job.startSpeech(m_dir.filePath(QStringLiteral("film.mp4")), distorted(m_plain.truth, Distortion::Shift));
    QVERIFY(job.isRunning());
    QVERIFY(finished.wait(60000));
    const auto result = finished.first().first().value<SyncResult>();
    QVERIFY(result.proposal.isFitted());
    // The input was shifted +2.5 s, so the fit moves it back. Dividing by 10 truncates toward
    // zero, so offsets from -2509 through -2500 ms pass.
    QCOMPARE(result.proposal.parts.front().offsetMs / 10, qint64(-250));
    // The job's own decode of film.mp4 must give as many frames as the one made in initTestCase.
    QCOMPARE(result.activity.frameCount(), m_plainSpeech.frameCount());
}

void SpeechSyncTest::cuesNeverComeOutOfOrder()
{
    // Timed on the broadcast with the advert, fitted to the film without it:
    // the second part goes 30 s earlier.
    const QList<CueTiming> input = m_advert.truth;
    SyncProposal proposal = SyncAlignment::align(input, m_plainSpeech, SyncTarget::Speech);
    QVERIFY2(proposal.isFitted(), qPrintable(proposal.summary()));
    QCOMPARE(int(proposal.parts.size()), 2);
    // The second part's offset is within 80 ms of -30000.
    QVERIFY(std::abs(proposal.parts[1].offsetMs + 30000) <= 80);
    QVERIFY(SyncAlignment::keepsOrder(input, proposal));

    // The split moved before the first part's last cue would put that cue
    // 30 s early, among the cues before it: refused.
    const SyncProposal was = proposal;
    // input[6] is the last cue before the advert, which was laid in half a second before the
    // eighth phrase. Moving the split 100 ms before that cue would pull it 30 s early.
    QVERIFY(!SyncAlignment::moveSplit(proposal, 1, input[6].startMs - 100, input, m_plainSpeech));
    // A refused move leaves the proposal's parts as they were.
    QCOMPARE(proposal.parts, was.parts);

    // Nor is such a proposal ever applied.
    SubtitleDocument document;
    document.replaceCues(cuesOf(input));
    SyncProposal reordering = was;
    // The same bad split is set by hand, bypassing moveSplit, to check that applySync rejects it
    // on its own.
    reordering.parts[1].fromMs = input[6].startMs - 100;
    QVERIFY(!SyncAlignment::keepsOrder(input, reordering));
    QVERIFY(!TimingEdits::applySync(document, reordering));
    QCOMPARE(TimingEdits::timesOf(document), input);
}

void SpeechSyncTest::badInputChangesNothing_data()
{
    QTest::addColumn<QList<CueTiming>>("cues");
    QTest::addColumn<SpeechActivity>("speech");
    QTest::addColumn<SyncTarget>("target");
    QTest::addColumn<SyncVerdict>("verdict");
    QTest::addColumn<QString>("figure");

    // A sound of silence, hiss, a loud hum and a steady whistle: no speech.
    constexpr int rate = SoundDecode::kSampleRate;
    // The first second is digital silence. After it come hiss of about ±300, a 50-Hz hum of
    // amplitude 4000, and from 12 to 20 s a 1-kHz whistle of amplitude 3000 on top.
    std::vector<qint16> noise(size_t(30 * rate), 0);
    QRandomGenerator random(7);
    for (size_t i = size_t(rate); i < noise.size(); ++i) {
        const double t = double(i) / rate;
        noise[i] = qint16((random.generateDouble() - 0.5) * 600 + 4000 * std::sin(2 * M_PI * 50 * t)
                          + (t > 12 && t < 20 ? 3000 * std::sin(2 * M_PI * 1000 * t) : 0));
    }
    // The detector is fed directly at the decode rate, skipping any file.
    SpeechDetector detector(rate);
    detector.add(noise);
    const SpeechActivity noSpeech = detector.finish();

    // Cues of some other film: lengths and pauses drawn at random.
    QList<CueTiming> unrelated;
    QRandomGenerator draw(5);
    // Fourteen cues from 1000 ms on, each 800–3799 ms long, with pauses of 500–4499 ms, from a
    // fixed seed so each run gets the same list.
    for (qint64 at = 1000; unrelated.size() < 14; at += 500 + draw.bounded(4000)) {
        const qint64 length = 800 + draw.bounded(3000);
        unrelated.append({at, at + length});
        at += length;
    }
    const QList<CueTiming> truth = m_plain.truth;
    QList<CueTiming> farAway;
    // The same cues moved 40 minutes on, so they cannot overlap the film's speech.
    for (const CueTiming& c : truth)
        farAway.append({c.startMs + 40 * 60000, c.endMs + 40 * 60000});

    QTest::newRow("no speech") << truth << noSpeech << SyncTarget::Speech << SyncVerdict::NoSpeech
                               << QStringLiteral("(0.0 s of speech in 30.0 s)");
    QTest::newRow("unrelated subtitle") << unrelated << m_plainSpeech << SyncTarget::Speech << SyncVerdict::PoorFit
                                        << QStringLiteral("standard errors above chance");
    QTest::newRow("reference far away") << truth << SpeechActivity::fromCues(farAway) << SyncTarget::Reference
                                        << SyncVerdict::NoOverlap << QStringLiteral("(0 % of cue time");
    // A default-constructed activity stands for a reference with no cues.
    QTest::newRow("empty reference") << truth << SpeechActivity() << SyncTarget::Reference << SyncVerdict::NoSpeech
                                     << QStringLiteral("(0.0 s of cue time)");
}

void SpeechSyncTest::badInputChangesNothing()
{
    QFETCH(QList<CueTiming>, cues);
    QFETCH(SpeechActivity, speech);
    QFETCH(SyncTarget, target);
    QFETCH(SyncVerdict, verdict);
    QFETCH(QString, figure);
    const SyncProposal proposal = SyncAlignment::align(cues, speech, target);
    // Each failed fit must name its reason and show the figure behind it in the summary.
    QCOMPARE(proposal.verdict, verdict);
    QVERIFY2(proposal.summary().contains(figure), qPrintable(proposal.summary()));
    QVERIFY2(proposal.summary().endsWith(QStringLiteral("nothing changed.")), qPrintable(proposal.summary()));

    SubtitleDocument document;
    document.replaceCues(cuesOf(cues));
    const int steps = document.undoStack().count();
    // A proposal that was not fitted must add no undo step and leave every time as loaded.
    QVERIFY(!TimingEdits::applySync(document, proposal));
    QCOMPARE(document.undoStack().count(), steps);
    QCOMPARE(TimingEdits::timesOf(document), cues);
}

QTEST_GUILESS_MAIN(SpeechSyncTest)
#include "tst_speech_sync.moc"
