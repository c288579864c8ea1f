#include "timeline/core/CueChecks.h"

#include "document/core/SubtitleMarkup.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace {

enum class ClusterKind { LineBreak, Space, Invisible, Visible };

constexpr char16_t kMyanmarVirama = 0x1039;  // stacks the next consonant under this one

ClusterKind kindOf(QStringView cluster)
{
    bool allSpace = true;
    bool allFormat = true;
    for (const QChar c : cluster) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::LineSeparator
            || c == QChar::ParagraphSeparator)
            return ClusterKind::LineBreak;
        allSpace = allSpace && c.isSpace();
        allFormat = allFormat && c.category() == QChar::Other_Format;
    }
    if (allSpace)
        return ClusterKind::Space;
    return allFormat ? ClusterKind::Invisible : ClusterKind::Visible;
}

// One iterator per thread: creating one loads its rules. ICU's, because
// Qt 6.4's grapheme finder splits a Myanmar consonant from its medial or
// vowel sign.
icu::BreakIterator* graphemeIterator()
{
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale("my"), status));
        return U_FAILURE(status) ? nullptr : std::move(it);
    }();
    return iterator.get();
}

// Calls visit(cluster) for each grapheme cluster of text.
template <typename Visit>
void forEachCluster(const QString& text, Visit visit)
{
    icu::BreakIterator* it = graphemeIterator();
    if (!it) {
        for (qsizetype i = 0; i < text.size(); ++i)
            visit(QStringView(text).sliced(i, 1));
        return;
    }
    const icu::UnicodeString alias(false, reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
    it->setText(alias);
    int32_t from = it->first();
    for (int32_t to = it->next(); to != icu::BreakIterator::DONE; from = to, to = it->next())
        visit(QStringView(text).sliced(from, to - from));
    it->setText(icu::UnicodeString());  // drop the alias before text goes away
}

qint64 atLeastZero(qint64 ms)
{
    return std::max<qint64>(0, ms);
}

} // namespace

namespace CueChecks {

int readingLength(const QString& text)
{
    const QString plain = stripSubtitleMarkup(text);
    int count = 0;
    bool lineStarted = false;
    bool spacePending = false;
    bool joinsNext = false;
    forEachCluster(plain, [&](QStringView cluster) {
        switch (kindOf(cluster)) {
        case ClusterKind::LineBreak:
            lineStarted = spacePending = joinsNext = false;
            break;
        case ClusterKind::Space:
            spacePending = lineStarted;
            joinsNext = false;
            break;
        case ClusterKind::Invisible:
            break;
        case ClusterKind::Visible:
            // Unicode leaves a few spacing vowel signs and tone marks
            // (Myanmar aa and visarga among them) out of the cluster before
            // them, yet they are read as part of that syllable.
            if (spacePending || !lineStarted)
                ++count;
            else if (!joinsNext && !cluster.front().isMark())
                ++count;
            if (spacePending)
                ++count;
            lineStarted = true;
            spacePending = false;
            // Grapheme rules end a cluster after the virama, yet the stacked
            // consonant is written as part of the same unit.
            joinsNext = cluster.back() == QChar(kMyanmarVirama);
            break;
        }
    });
    return count;
}

double readingSpeed(int readingLength, qint64 durationMs)
{
    return durationMs > 0 ? readingLength * 1000.0 / double(durationMs) : 0.0;
}

QList<CueFlags> check(std::span<const CueTiming> times, std::span<const int> readingLengths,
                      const CueLimits& limits)
{
    QList<CueFlags> flags(qsizetype(times.size()));
    // Sorted by start, a cue overlaps an earlier one exactly when the latest
    // end so far lies after its start; the cue holding that end is flagged too
    // (any other earlier cue it overlaps also overlaps that one).
    qint64 latestEnd = std::numeric_limits<qint64>::min();
    qsizetype latestIndex = -1;
    for (qsizetype i = 0; i < qsizetype(times.size()); ++i) {
        const CueTiming& t = times[size_t(i)];
        const qint64 duration = t.endMs - t.startMs;
        CueFlags& f = flags[i];
        if (latestIndex >= 0 && latestEnd > t.startMs && t.endMs > t.startMs) {
            f |= CueFlag::Overlap;
            flags[latestIndex] |= CueFlag::Overlap;
        }
        if (t.endMs > latestEnd) {
            latestEnd = t.endMs;
            latestIndex = i;
        }
        if (duration < limits.minDurationMs)
            f |= CueFlag::TooShort;
        if (duration > limits.maxDurationMs)
            f |= CueFlag::TooLong;
        const int length = size_t(i) < readingLengths.size() ? readingLengths[size_t(i)] : 0;
        if (length > 0 && (duration <= 0 || readingSpeed(length, duration) > limits.maxCharsPerSecond))
            f |= CueFlag::TooFast;
    }
    return flags;
}

QList<CueFlags> check(const QList<TimedText>& cues, const CueLimits& limits)
{
    std::vector<CueTiming> times;
    std::vector<int> lengths;
    times.reserve(size_t(cues.size()));
    lengths.reserve(size_t(cues.size()));
    for (const TimedText& cue : cues) {
        times.push_back({cue.startMs, cue.endMs});
        lengths.push_back(readingLength(cue.text));
    }
    return check(times, lengths, limits);
}

QList<CueTiming> fixOverlaps(const QList<CueTiming>& times)
{
    QList<CueTiming> fixed = times;
    for (qsizetype i = 0; i + 1 < fixed.size(); ++i) {
        const qint64 nextStart = fixed[i + 1].startMs;
        if (fixed[i].endMs > nextStart && fixed[i].startMs < nextStart)
            fixed[i].endMs = nextStart;
    }
    return fixed;
}

QList<CueTiming> shiftTimes(const QList<CueTiming>& times, qint64 offsetMs)
{
    QList<CueTiming> shifted;
    shifted.reserve(times.size());
    for (const CueTiming& t : times)
        shifted.append({atLeastZero(t.startMs + offsetMs), atLeastZero(t.endMs + offsetMs)});
    return shifted;
}

QList<CueTiming> stretchTimes(const QList<CueTiming>& times, SyncPoint a, SyncPoint b)
{
    const double run = double(b.fromMs - a.fromMs);
    const double rise = double(b.toMs - a.toMs);
    if (run == 0 || rise / run <= 0)
        return times;
    const double scale = rise / run;
    auto map = [&](qint64 ms) { return atLeastZero(std::llround(double(a.toMs) + double(ms - a.fromMs) * scale)); };
    QList<CueTiming> stretched;
    stretched.reserve(times.size());
    for (const CueTiming& t : times)
        stretched.append({map(t.startMs), map(t.endMs)});
    return stretched;
}

} // namespace CueChecks
