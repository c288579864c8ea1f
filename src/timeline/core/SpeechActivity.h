#pragma once
// Whether someone speaks, for every 10 ms of a sound: what subtitles are
// fitted onto. Read from decoded samples by SpeechDetector, or made from a
// reference subtitle's cues (a cue's time counts as speech).

#include "timeline/core/CueChecks.h"

#include <QList>

#include <span>
#include <vector>

class SpeechActivity {
public:
    static constexpr int kFrameMs = 10;

    SpeechActivity() = default;
    // One value per frame, non-zero for speech.
    explicit SpeechActivity(std::vector<quint8> frames);
    // The cues' times as speech, the rest as silence, up to the last end.
    static SpeechActivity fromCues(const QList<CueTiming>& cues);

    bool isEmpty() const { return m_frames.empty(); }
    qsizetype frameCount() const { return qsizetype(m_frames.size()); }
    qint64 durationMs() const { return frameCount() * kFrameMs; }
    std::span<const quint8> frames() const { return m_frames; }
    bool isSpeech(qsizetype frame) const { return frame >= 0 && frame < frameCount() && m_frames[size_t(frame)]; }
    qint64 speechMs() const { return m_speechFrames * kFrameMs; }

private:
    std::vector<quint8> m_frames;
    qint64 m_speechFrames = 0;
};

// Speech from 16-bit mono samples, fed in pieces as they are decoded. Each
// 10-ms frame's loudness in the speech band (a high-pass takes away hum,
// rumble and wind below 250 Hz) is compared with the noise floor around it:
// the quietest stretch of the two seconds on either side (digital silence
// aside). Speech starts 9 dB above that floor, reaching back over its soft
// onset, and lasts while it stays 4 dB above; blips shorter than 30 ms are
// dropped and pauses shorter than 80 ms bridged. The floor follows a noise
// that changes along the film; a steady tone, hiss or hum never counts as
// speech, however loud.
class SpeechDetector {
public:
    // sampleRate: a multiple of 100, so that a frame is a whole number of samples.
    explicit SpeechDetector(int sampleRate);
    void add(std::span<const qint16> samples);
    qint64 sampleCount() const { return m_samples; }
    SpeechActivity finish();

private:
    void endFrame();

    int m_frameSamples;
    // The high-pass biquad's coefficients and state.
    double m_b0 = 0, m_b1 = 0, m_b2 = 0, m_a1 = 0, m_a2 = 0;
    double m_x1 = 0, m_x2 = 0, m_y1 = 0, m_y2 = 0;
    double m_energy = 0;
    int m_inFrame = 0;
    qint64 m_samples = 0;
    // Loudness of each frame in dB (of 16-bit units squared).
    std::vector<float> m_levels;
};
