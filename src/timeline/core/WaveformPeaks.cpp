/*
 * Builds a pyramid of peak levels from the finest 5-ms bins and answers per-pixel-column min/max
 * queries at any zoom by picking one level. It also writes the finest level to a little-endian
 * cache format and reads it back. PeakReducer's add() calls fill bins from a stream of 16-bit
 * samples, and finish() hands them out as the vector the WaveformPeaks constructor takes. That
 * constructor derives every coarser level; fromBytes goes through it as well, so a loaded outline
 * rebuilds its levels instead of storing them. Copies share one immutable Levels block through the
 * shared_ptr.
 */
#include "timeline/core/WaveformPeaks.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr char kMagic[4] = {'T', 'W', 'P', 'K'};
constexpr quint32 kFormatVersion = 1;
// Header layout: magic, format version, bin length in ms and sample rate take four bytes each,
// then the bin count takes eight bytes. That is 24 bytes in all, followed by four bytes per bin.
constexpr qsizetype kHeaderSize = 4 + 4 + 4 + 4 + 8;

std::vector<PeakBin> mergedPairs(const std::vector<PeakBin>& finer)
{
    // Rounds up so an odd last bin still gets a coarser bin of its own: 5 finer bins give 3
    // coarser ones, and the last merges bin 4 with itself.
    std::vector<PeakBin> coarser((finer.size() + 1) / 2);
    for (size_t i = 0; i < coarser.size(); ++i) {
        const PeakBin& a = finer[2 * i];
        const PeakBin& b = 2 * i + 1 < finer.size() ? finer[2 * i + 1] : a;
        coarser[i] = {std::min(a.low, b.low), std::max(a.high, b.high)};
    }
    return coarser;
}

} // namespace

struct WaveformPeaks::Levels {
    std::vector<std::vector<PeakBin>> levels;  // levels[0] is the finest
};

WaveformPeaks::WaveformPeaks(std::vector<PeakBin> bins)
{
    // An empty bin list leaves m_levels null, which every accessor below treats as zero bins.
    if (bins.empty())
        return;
    auto levels = std::make_shared<Levels>();
    levels->levels.push_back(std::move(bins));
    // Halving continues down to a single bin. For example, 1000 bins give levels of 1000, 500,
    // 250, 125, 63, 32, 16, 8, 4, 2 and 1, which is 11 levels.
    while (levels->levels.back().size() > 1)
        levels->levels.push_back(mergedPairs(levels->levels.back()));
    m_levels = std::move(levels);
}

qsizetype WaveformPeaks::binCount() const
{
    return m_levels ? qsizetype(m_levels->levels.front().size()) : 0;
}

std::span<const PeakBin> WaveformPeaks::bins() const
{
    if (!m_levels)
        return {};
    return m_levels->levels.front();
}

int WaveformPeaks::levelCount() const
{
    return m_levels ? int(m_levels->levels.size()) : 0;
}

qsizetype WaveformPeaks::memoryBytes() const
{
    if (!m_levels)
        return 0;
    // Counts capacity rather than size, so room reserved by PeakReducer but not filled is
    // included, plus each vector's own header.
    qsizetype bytes = sizeof(Levels);
    for (const auto& level : m_levels->levels)
        bytes += qsizetype(level.capacity() * sizeof(PeakBin) + sizeof(level));
    return bytes;
}

void WaveformPeaks::columns(double startMs, double msPerColumn, std::span<PeakColumn> out) const
{
    // Clearing first means columns that fall outside the sound stay silent, and so does every
    // column when there is nothing to draw or the zoom is not positive.
    std::fill(out.begin(), out.end(), PeakColumn{});
    if (!m_levels || !(msPerColumn > 0))
        return;
    // The coarsest level whose stretches are no longer than a column: each
    // column then merges one to three stored values.
    const auto& levels = m_levels->levels;
    size_t level = 0;
    double levelMs = kBinMs;
    // Example: at 30 ms per column, levelMs goes 5, 10, 20 and stops because 40 > 30. That selects
    // level 2 with 20-ms stretches, about 1.5 of them per column.
    while (level + 1 < levels.size() && levelMs * 2 <= msPerColumn) {
        ++level;
        levelMs *= 2;
    }
    const std::vector<PeakBin>& stored = levels[level];
    const qint64 count = qint64(stored.size());
    // Full scale of a signed 16-bit sample: -32768 maps to -1.0 and 32767 to just under 1.
    constexpr float scale = 1.0f / 32768.0f;
    for (size_t c = 0; c < out.size(); ++c) {
        const double from = startMs + double(c) * msPerColumn;
        // A stretch belongs to the column its start time falls in, except
        // when zoomed in so far that a column holds no start of its own.
        qint64 first = qint64(std::floor(from / levelMs));
        // Example with 20-ms stretches, 30 ms per column and from = 45: first = floor(2.25) = 2
        // and last = floor(3.75) = 3, so only stretch 2 is read. When a column is narrower than a
        // 5-ms bin, first and last can be equal, and the max forces one stretch to be read.
        qint64 last = std::max(first + 1, qint64(std::floor((from + msPerColumn) / levelMs)));
        // The clamp comes after last is computed, so a column starting before 0 still covers the
        // stretches from 0 on. A column past the end gives first >= last and stays zero.
        first = std::max<qint64>(first, 0);
        last = std::min(last, count);
        if (first >= last)
            continue;
        qint16 low = stored[size_t(first)].low;
        qint16 high = stored[size_t(first)].high;
        for (qint64 i = first + 1; i < last; ++i) {
            low = std::min(low, stored[size_t(i)].low);
            high = std::max(high, stored[size_t(i)].high);
        }
        out[c] = {float(low) * scale, float(high) * scale};
    }
}

QByteArray WaveformPeaks::toBytes() const
{
    const std::span<const PeakBin> finest = bins();
    QByteArray bytes(kHeaderSize + qsizetype(finest.size() * sizeof(PeakBin)), Qt::Uninitialized);
    char* at = bytes.data();
    std::memcpy(at, kMagic, 4);
    qToLittleEndian<quint32>(kFormatVersion, at + 4);
    // Bin length and sample rate go into the header so fromBytes can reject a cache written with
    // other constants.
    qToLittleEndian<quint32>(quint32(kBinMs), at + 8);
    qToLittleEndian<quint32>(quint32(kSampleRate), at + 12);
    qToLittleEndian<quint64>(quint64(finest.size()), at + 16);
    at += kHeaderSize;
    for (const PeakBin& bin : finest) {
        qToLittleEndian<qint16>(bin.low, at);
        qToLittleEndian<qint16>(bin.high, at + 2);
        at += 4;
    }
    return bytes;
}

std::optional<WaveformPeaks> WaveformPeaks::fromBytes(QByteArrayView bytes)
{
    if (bytes.size() < kHeaderSize || std::memcmp(bytes.data(), kMagic, 4) != 0)
        return std::nullopt;
    const char* at = bytes.data();
    if (qFromLittleEndian<quint32>(at + 4) != kFormatVersion || qFromLittleEndian<quint32>(at + 8) != quint32(kBinMs)
        || qFromLittleEndian<quint32>(at + 12) != quint32(kSampleRate))
        return std::nullopt;
    const quint64 count = qFromLittleEndian<quint64>(at + 16);
    // The header count and the payload must both describe a whole number of four-byte bins.
    // Example: 24 + 4002 bytes gives 1000 by division but leaves a remainder of 2, so it is
    // rejected.
    if (count != quint64(bytes.size() - kHeaderSize) / sizeof(PeakBin)
        || (bytes.size() - kHeaderSize) % qsizetype(sizeof(PeakBin)) != 0)
        return std::nullopt;
    std::vector<PeakBin> bins(count);
    at += kHeaderSize;
    for (PeakBin& bin : bins) {
        bin.low = qFromLittleEndian<qint16>(at);
        bin.high = qFromLittleEndian<qint16>(at + 2);
        at += 4;
    }
    // Going through the constructor rebuilds the coarser levels, which the cache never holds.
    return WaveformPeaks(std::move(bins));
}

bool WaveformPeaks::operator==(const WaveformPeaks& other) const
{
    const auto a = bins();
    const auto b = other.bins();
    // Only the finest level is compared, since the coarser ones follow from it; two empty outlines
    // compare equal.
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

void PeakReducer::reserveForMs(qint64 durationMs)
{
    // The two extra slots cover the shorter last bin and the remainder lost by integer division. A
    // zero or negative duration reserves nothing.
    if (durationMs > 0)
        m_bins.reserve(size_t(durationMs / WaveformPeaks::kBinMs + 2));
}

void PeakReducer::add(std::span<const qint16> samples)
{
    m_samples += qint64(samples.size());
    size_t i = 0;
    while (i < samples.size()) {
        // Takes only what the current bin still needs, so a chunk that crosses bin edges is split.
        // With 40 samples per bin, 10 already in and a chunk of 100, it takes 30, then 40, and
        // leaves 30 in progress.
        const size_t take = std::min(samples.size() - i, size_t(WaveformPeaks::kSamplesPerBin - m_inBin));
        const auto [low, high] = std::minmax_element(samples.begin() + i, samples.begin() + i + take);
        m_current.low = std::min(m_current.low, *low);
        m_current.high = std::max(m_current.high, *high);
        m_inBin += int(take);
        i += take;
        if (m_inBin == WaveformPeaks::kSamplesPerBin) {
            m_bins.push_back(m_current);
            // Resetting to the opposite extremes makes the first sample of the next bin become
            // both its low and its high.
            m_current = {32767, -32768};
            m_inBin = 0;
        }
    }
}

std::vector<PeakBin> PeakReducer::finish()
{
    // A partial last bin is kept, and an empty vector comes back if no samples were added.
    // m_samples is not reset, so sampleCount() still reports the total.
    if (m_inBin > 0)
        m_bins.push_back(m_current);
    m_current = {32767, -32768};
    m_inBin = 0;
    return std::move(m_bins);
}
