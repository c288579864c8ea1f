#pragma once
// The loudness outline of a video's sound: the lowest and highest sample of
// every 5-ms stretch, with coarser copies (each level merges pairs of the one
// below) so that any zoom reads only a couple of stored values per pixel.
// Immutable and cheap to copy: copies share the same storage.

#include <QByteArray>
#include <QByteArrayView>
#include <QMetaType>

#include <memory>
#include <optional>
#include <span>
#include <vector>

// One stretch of sound (or one pixel column): the lowest and the highest
// sample, as fractions of full scale (-1..1).
struct PeakColumn {
    float low = 0;
    float high = 0;
};

// One stored stretch: lowest and highest 16-bit sample.
struct PeakBin {
    qint16 low = 0;
    qint16 high = 0;
    bool operator==(const PeakBin&) const = default;
};

class WaveformPeaks {
public:
    // The audio is read at this rate, mono; fine enough for the outline and
    // about the cheapest rate ffmpeg resamples to.
    static constexpr int kSampleRate = 8000;
    // Five milliseconds per stored stretch places the start of a sound within
    // a few milliseconds; two hours take 1.44 million stretches (5.8 MB).
    static constexpr int kBinMs = 5;
    static constexpr int kSamplesPerBin = kSampleRate * kBinMs / 1000;

    WaveformPeaks() = default;
    // Takes the finest level; the coarser ones are built from it.
    explicit WaveformPeaks(std::vector<PeakBin> bins);

    bool isEmpty() const { return binCount() == 0; }
    qsizetype binCount() const;
    qint64 durationMs() const { return qint64(binCount()) * kBinMs; }
    // The finest level, kBinMs per stretch.
    std::span<const PeakBin> bins() const;
    // Number of levels, the finest being 0.
    int levelCount() const;
    // Bytes held for all levels together.
    qsizetype memoryBytes() const;

    // Fills out[c] with the lowest and highest sample of the time from
    // startMs + c * msPerColumn to startMs + (c + 1) * msPerColumn. Columns
    // outside the sound stay 0. Reads at most a few stored stretches per
    // column, whatever the zoom.
    void columns(double startMs, double msPerColumn, std::span<PeakColumn> out) const;

    // The finest level as bytes (for the cache) and back; nullopt when the
    // bytes are not a whole, well-formed outline.
    QByteArray toBytes() const;
    static std::optional<WaveformPeaks> fromBytes(QByteArrayView bytes);

    bool operator==(const WaveformPeaks& other) const;

private:
    struct Levels;
    std::shared_ptr<const Levels> m_levels;
};

Q_DECLARE_METATYPE(WaveformPeaks)

// Reduces a stream of 16-bit samples to PeakBins, kSamplesPerBin at a time;
// the last, shorter stretch is kept by finish().
class PeakReducer {
public:
    void reserveForMs(qint64 durationMs);
    void add(std::span<const qint16> samples);
    std::vector<PeakBin> finish();
    qint64 sampleCount() const { return m_samples; }

private:
    std::vector<PeakBin> m_bins;
    PeakBin m_current{32767, -32768};
    int m_inBin = 0;
    qint64 m_samples = 0;
};
