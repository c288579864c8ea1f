#include "timeline/core/SpeechActivity.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <numbers>

namespace {

constexpr double kHighPassHz = 250;
// Floor search: this many frames back and ahead (three seconds).
constexpr int kFloorReach = 300;
constexpr float kStartAboveFloorDb = 9;
constexpr float kStayAboveFloorDb = 4;
// Below this a frame is digital silence, which says nothing of the noise.
constexpr float kDigitalSilenceDb = 10;
// A start found at kStartAboveFloorDb is moved back over the soft onset
// before it, by up to this many frames.
constexpr int kOnsetReachFrames = 20;
// Below this a frame is silence whatever the floor (about -60 dBFS).
constexpr float kQuietestSpeechDb = 30;
constexpr int kShortestSpeechFrames = 3;
constexpr int kLongestBridgedPauseFrames = 8;

// The mean of the levels over five frames around each: one loud click or a
// short dip between syllables moves the floor little.
std::vector<float> smoothed(const std::vector<float>& levels)
{
    const qsizetype n = qsizetype(levels.size());
    std::vector<float> out(levels.size());
    for (qsizetype k = 0; k < n; ++k) {
        const qsizetype from = std::max<qsizetype>(0, k - 2);
        const qsizetype to = std::min(n, k + 3);
        float sum = 0;
        for (qsizetype i = from; i < to; ++i)
            sum += levels[size_t(i)];
        out[size_t(k)] = sum / float(to - from);
    }
    return out;
}

constexpr float kNone = std::numeric_limits<float>::infinity();

// The lowest value of each frame and the kFloorReach frames before it;
// digital silence does not count (nothing but silence gives kNone).
std::vector<float> minimumBefore(const std::vector<float>& levels)
{
    const qsizetype n = qsizetype(levels.size());
    std::vector<float> values(levels.size());
    for (qsizetype k = 0; k < n; ++k)
        values[size_t(k)] = levels[size_t(k)] < kDigitalSilenceDb ? kNone : levels[size_t(k)];
    std::vector<float> out(levels.size());
    std::deque<qsizetype> window;  // indices of increasing values
    for (qsizetype k = 0; k < n; ++k) {
        while (!window.empty() && values[size_t(window.back())] >= values[size_t(k)])
            window.pop_back();
        window.push_back(k);
        while (window.front() < k - kFloorReach)
            window.pop_front();
        out[size_t(k)] = values[size_t(window.front())];
    }
    return out;
}

// The noise floor of each frame: the quietest stretch before it and the one
// after it, whichever is louder, so that where the noise steps up or down
// the louder side's floor holds and the step is not taken for speech. Next
// to digital silence the other side's floor counts.
std::vector<float> noiseFloor(const std::vector<float>& levels)
{
    std::vector<float> before = minimumBefore(levels);
    const std::vector<float> reversed(levels.rbegin(), levels.rend());
    std::vector<float> after = minimumBefore(reversed);
    std::reverse(after.begin(), after.end());
    for (size_t k = 0; k < before.size(); ++k)
        before[k] = before[k] == kNone || after[k] == kNone ? std::min(before[k], after[k]) : std::max(before[k], after[k]);
    return before;
}

// Sets runs of `value` shorter than `shortest` frames to the other value.
// Runs at either end of the sound are kept.
void dropShortRuns(std::vector<quint8>& frames, quint8 value, int shortest)
{
    const size_t n = frames.size();
    size_t i = 0;
    while (i < n) {
        size_t j = i;
        while (j < n && frames[j] == frames[i])
            ++j;
        if (frames[i] == value && i > 0 && j < n && j - i < size_t(shortest))
            std::fill(frames.begin() + qsizetype(i), frames.begin() + qsizetype(j), quint8(!value));
        i = j;
    }
}

} // namespace

SpeechActivity::SpeechActivity(std::vector<quint8> frames) : m_frames(std::move(frames))
{
    m_speechFrames = std::count_if(m_frames.begin(), m_frames.end(), [](quint8 f) { return f != 0; });
}

SpeechActivity SpeechActivity::fromCues(const QList<CueTiming>& cues)
{
    qint64 lastEnd = 0;
    for (const CueTiming& c : cues)
        lastEnd = std::max(lastEnd, c.endMs);
    std::vector<quint8> frames(size_t(lastEnd / kFrameMs), 0);
    for (const CueTiming& c : cues) {
        const qint64 from = std::max<qint64>(0, c.startMs / kFrameMs);
        const qint64 to = std::min<qint64>(qint64(frames.size()), c.endMs / kFrameMs);
        if (from < to)
            std::fill(frames.begin() + from, frames.begin() + to, quint8(1));
    }
    return SpeechActivity(std::move(frames));
}

SpeechDetector::SpeechDetector(int sampleRate) : m_frameSamples(sampleRate * SpeechActivity::kFrameMs / 1000)
{
    Q_ASSERT(sampleRate % 100 == 0);
    // A second-order Butterworth high-pass.
    const double w0 = 2 * std::numbers::pi * kHighPassHz / sampleRate;
    const double alpha = std::sin(w0) / (2 * std::numbers::sqrt2 / 2);
    const double c = std::cos(w0);
    const double a0 = 1 + alpha;
    m_b0 = (1 + c) / 2 / a0;
    m_b1 = -(1 + c) / a0;
    m_b2 = (1 + c) / 2 / a0;
    m_a1 = -2 * c / a0;
    m_a2 = (1 - alpha) / a0;
}

void SpeechDetector::add(std::span<const qint16> samples)
{
    m_samples += qint64(samples.size());
    for (const qint16 sample : samples) {
        const double x = sample;
        const double y = m_b0 * x + m_b1 * m_x1 + m_b2 * m_x2 - m_a1 * m_y1 - m_a2 * m_y2;
        m_x2 = m_x1;
        m_x1 = x;
        m_y2 = m_y1;
        m_y1 = y;
        m_energy += y * y;
        if (++m_inFrame == m_frameSamples)
            endFrame();
    }
}

void SpeechDetector::endFrame()
{
    m_levels.push_back(float(10 * std::log10(m_energy / std::max(m_inFrame, 1) + 1.0)));
    m_energy = 0;
    m_inFrame = 0;
}

SpeechActivity SpeechDetector::finish()
{
    if (m_inFrame * 2 >= m_frameSamples)
        endFrame();
    const std::vector<float> floor = noiseFloor(smoothed(m_levels));
    std::vector<quint8> frames(m_levels.size(), 0);
    auto above = [&](size_t k, float db) {
        return m_levels[k] >= kQuietestSpeechDb && m_levels[k] - floor[k] >= db;
    };
    bool speaking = false;
    for (size_t k = 0; k < m_levels.size(); ++k) {
        const bool started = !speaking && above(k, kStartAboveFloorDb);
        speaking = above(k, speaking ? kStayAboveFloorDb : kStartAboveFloorDb);
        frames[k] = speaking;
        for (size_t back = k; started && back > 0 && k - back < size_t(kOnsetReachFrames) && !frames[back - 1]
                              && above(back - 1, kStayAboveFloorDb);
             --back)
            frames[back - 1] = 1;
    }
    dropShortRuns(frames, 1, kShortestSpeechFrames);
    dropShortRuns(frames, 0, kLongestBridgedPauseFrames);
    m_levels.clear();
    return SpeechActivity(std::move(frames));
}
