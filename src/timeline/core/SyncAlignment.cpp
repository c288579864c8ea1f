#include "timeline/core/SyncAlignment.h"

#include "timeline/core/TimingEdits.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr qint64 kFrameMs = SpeechActivity::kFrameMs;
// The first search steps the offset by 100 ms; each part is then placed to 10 ms.
constexpr int kCoarseFrames = 10;
constexpr int kFineReachFrames = 15;
// Offsets are looked for this far either way.
constexpr qint64 kMaxOffsetMs = 10 * 60 * 1000;
// A part this long or longer also gets its scale fine-tuned, in steps of
// 0.02 % up to 0.2 % either way.
constexpr qint64 kLeastScaledPartMs = 120 * 1000;
constexpr double kScaleStep = 0.0002;
constexpr int kScaleSteps = 10;
// Less speech than this is no speech.
constexpr qint64 kLeastSpeechMs = 1000;

// The frame rates a film is commonly shown at; a subtitle timed for one and
// played at another runs at their ratio.
struct RatePair {
    double timedFor;
    double playedAt;
};
constexpr RatePair kRatePairs[] = {
    {25, 23.976}, {23.976, 25}, {25, 24}, {24, 25}, {24, 23.976}, {23.976, 24},
};

// Sums over frames of +1 for speech and -1 for anything else, the time
// before and after the sound counting as silence.
class Scorer {
public:
    explicit Scorer(const SpeechActivity& activity) : m_count(activity.frameCount())
    {
        m_prefix.resize(size_t(m_count + 1), 0);
        const std::span<const quint8> frames = activity.frames();
        for (qint64 k = 0; k < m_count; ++k)
            m_prefix[size_t(k + 1)] = m_prefix[size_t(k)] + (frames[size_t(k)] ? 1 : -1);
    }

    qint64 frameCount() const { return m_count; }

    // Frames [a, b).
    qint64 sum(qint64 a, qint64 b) const
    {
        if (b <= a)
            return 0;
        if (a >= 0 && b <= m_count)
            return m_prefix[size_t(b)] - m_prefix[size_t(a)];
        const qint64 from = std::clamp<qint64>(a, 0, m_count);
        const qint64 to = std::clamp<qint64>(b, 0, m_count);
        return m_prefix[size_t(to)] - m_prefix[size_t(from)] - ((b - a) - (to - from));
    }

    // Speech frames in [a, b).
    qint64 speech(qint64 a, qint64 b) const
    {
        const qint64 from = std::clamp<qint64>(a, 0, m_count);
        const qint64 to = std::clamp<qint64>(b, 0, m_count);
        return ((m_prefix[size_t(to)] - m_prefix[size_t(from)]) + (to - from)) / 2;
    }

private:
    qint64 m_count;
    std::vector<qint32> m_prefix;
};

// The cues in frames under one scale.
struct FrameCue {
    qint64 start;
    qint64 end;
};

std::vector<FrameCue> framesOf(const QList<CueTiming>& cues, double scale, int first, int last)
{
    std::vector<FrameCue> out;
    out.reserve(size_t(last - first));
    for (int i = first; i < last; ++i) {
        const qint64 start = std::llround(double(cues[i].startMs) * scale / kFrameMs);
        out.push_back({start, std::max(start + 1, qint64(std::llround(double(cues[i].endMs) * scale / kFrameMs)))});
    }
    return out;
}

qint64 scoreAt(const Scorer& scorer, const std::vector<FrameCue>& cues, qint64 offset)
{
    qint64 total = 0;
    for (const FrameCue& c : cues)
        total += scorer.sum(c.start + offset, c.end + offset);
    return total;
}

// One candidate: a scale, a coarse offset per cue, and its score.
struct Candidate {
    double scale = 1.0;
    qint64 score = std::numeric_limits<qint64>::min();
    std::vector<qint64> offsets;  // frames, per cue
};

// The best coarse offset of every cue such that the offset changes only
// between cues that do not overlap, each change costing `splitCost`: a
// dynamic programme over (cue, offset), remembering per cell only whether
// the best way in came from the best cell of the cue before.
Candidate bestCoarse(const Scorer& scorer, const QList<CueTiming>& cues, double scale, qint64 splitCost)
{
    Candidate result;
    result.scale = scale;
    const int n = int(cues.size());
    const std::vector<FrameCue> frames = framesOf(cues, scale, 0, n);
    const qint64 reach = kMaxOffsetMs / kFrameMs;
    // On the 100-ms grid, so that a whole-step offset is tried exactly.
    const qint64 lowest = std::max(-reach, -frames.back().end) / kCoarseFrames * kCoarseFrames - kCoarseFrames;
    const qint64 highest = std::min(reach, scorer.frameCount() - frames.front().start);
    if (lowest > highest)
        return result;
    const qint64 count = (highest - lowest) / kCoarseFrames + 1;
    const qint64 words = (count + 63) / 64;
    std::vector<quint64> cameFromBest(size_t(n * words), 0);
    std::vector<qint64> bestOfRow(size_t(n), 0);
    std::vector<qint64> row(size_t(count), 0);
    qint64 best = 0;
    qint64 bestAt = 0;
    for (int i = 0; i < n; ++i) {
        const bool canSplit = i > 0 && cues[i].startMs >= cues[i - 1].endMs;
        const qint64 jumpFrom = canSplit ? best - splitCost : std::numeric_limits<qint64>::min();
        quint64* bits = cameFromBest.data() + qint64(i) * words;
        qint64 rowBest = std::numeric_limits<qint64>::min();
        qint64 rowBestAt = 0;
        for (qint64 j = 0; j < count; ++j) {
            const qint64 offset = lowest + j * kCoarseFrames;
            qint64 before = row[size_t(j)];
            if (jumpFrom > before) {
                before = jumpFrom;
                bits[j / 64] |= quint64(1) << (j % 64);
            }
            const qint64 value = before + scorer.sum(frames[size_t(i)].start + offset, frames[size_t(i)].end + offset);
            row[size_t(j)] = value;
            if (value > rowBest) {
                rowBest = value;
                rowBestAt = j;
            }
        }
        bestOfRow[size_t(i)] = rowBestAt;
        best = rowBest;
        bestAt = rowBestAt;
    }
    result.score = best;
    result.offsets.resize(size_t(n));
    qint64 j = bestAt;
    for (int i = n - 1; i >= 0; --i) {
        result.offsets[size_t(i)] = lowest + j * kCoarseFrames;
        if (i > 0 && (cameFromBest[size_t(qint64(i) * words + j / 64)] >> (j % 64)) & 1)
            j = bestOfRow[size_t(i - 1)];
    }
    return result;
}

// The best offset within `reach` frames of `around`; among equal scores the
// middle one, so a plateau is not left at its edge.
std::pair<qint64, qint64> bestOffsetNear(const Scorer& scorer, const std::vector<FrameCue>& cues, qint64 around,
                                         qint64 reach)
{
    qint64 best = std::numeric_limits<qint64>::min();
    qint64 firstAt = around;
    qint64 lastAt = around;
    for (qint64 o = around - reach; o <= around + reach; ++o) {
        const qint64 score = scoreAt(scorer, cues, o);
        if (score > best) {
            best = score;
            firstAt = lastAt = o;
        } else if (score == best && lastAt == o - 1) {
            lastAt = o;
        }
    }
    return {firstAt + (lastAt - firstAt) / 2, best};
}

// One part placed to 10 ms, and its score.
struct PlacedPart {
    SyncPart part;
    qint64 score = 0;
};

// Places the cues first..last-1 of one part to 10 ms; with `tuneScale`, a
// long part's scale is fine-tuned too.
PlacedPart placePart(const Scorer& scorer, const QList<CueTiming>& cues, int first, int last, double scale,
                     qint64 coarseOffset, bool tuneScale)
{
    const std::vector<FrameCue> frames = framesOf(cues, scale, first, last);
    auto [offset, best] = bestOffsetNear(scorer, frames, coarseOffset, kFineReachFrames);
    double bestScale = scale;
    const qint64 span = cues[last - 1].endMs - cues[first].startMs;
    if (tuneScale && span >= kLeastScaledPartMs) {
        const double middle = double(cues[first].startMs + cues[last - 1].endMs) / 2;
        const qint64 baseOffset = offset;
        for (int step = -kScaleSteps; step <= kScaleSteps; ++step) {
            if (step == 0)
                continue;
            const double tried = scale * (1 + step * kScaleStep);
            // The part's middle stays where the first fit put it.
            const qint64 around = baseOffset + std::llround(middle * (scale - tried) / kFrameMs);
            const auto [o, score] = bestOffsetNear(scorer, framesOf(cues, tried, first, last), around, 3 * kFineReachFrames);
            if (score > best) {
                best = score;
                offset = o;
                bestScale = tried;
            }
        }
    }
    return {{0, offset * kFrameMs, bestScale}, best};
}

struct Fit {
    std::vector<SyncPart> parts;
    qint64 score = std::numeric_limits<qint64>::min();
};

// The parts of a coarse candidate (runs of cues with one offset), each
// placed to 10 ms; a split starts halfway between the cues it falls between.
Fit placeParts(const Scorer& scorer, const QList<CueTiming>& cues, const Candidate& coarse, qint64 splitCost,
               bool tuneScale)
{
    Fit fit;
    if (coarse.offsets.empty())
        return fit;
    fit.score = 0;
    const int n = int(cues.size());
    for (int first = 0; first < n;) {
        int last = first + 1;
        while (last < n && coarse.offsets[size_t(last)] == coarse.offsets[size_t(first)])
            ++last;
        PlacedPart placed = placePart(scorer, cues, first, last, coarse.scale, coarse.offsets[size_t(first)], tuneScale);
        placed.part.fromMs = first == 0 ? 0 : (cues[first - 1].endMs + cues[first].startMs) / 2;
        fit.parts.push_back(placed.part);
        fit.score += placed.score - (first > 0 ? splitCost : 0);
        first = last;
    }
    return fit;
}

struct Coverage {
    double covered = 0;  // share of cue time over speech
    double chance = 0;   // share of speech over the time the cues span
    double standardErrors = 0;
};

Coverage coverageOf(const Scorer& scorer, const QList<CueTiming>& times)
{
    qint64 cueFrames = 0;
    qint64 speechFrames = 0;
    qint64 from = std::numeric_limits<qint64>::max();
    qint64 to = std::numeric_limits<qint64>::min();
    std::vector<double> shares;
    shares.reserve(size_t(times.size()));
    for (const CueTiming& t : times) {
        const qint64 a = t.startMs / kFrameMs;
        const qint64 b = std::max(a + 1, t.endMs / kFrameMs);
        const qint64 speech = scorer.speech(a, b);
        cueFrames += b - a;
        speechFrames += speech;
        shares.push_back(double(speech) / double(b - a));
        from = std::min(from, a);
        to = std::max(to, b);
    }
    Coverage c;
    if (cueFrames > 0)
        c.covered = double(speechFrames) / double(cueFrames);
    if (to > from)
        c.chance = double(scorer.speech(from, to)) / double(to - from);
    // How far the cues' own shares lie above chance, in standard errors of
    // their mean: a real fit puts cue after cue over speech, a lucky one a few.
    if (!shares.empty()) {
        const double n = double(shares.size());
        double mean = 0;
        for (double v : shares)
            mean += v / n;
        double variance = 0;
        for (double v : shares)
            variance += (v - mean) * (v - mean) / n;
        const double error = std::max(std::sqrt(variance), 0.05) / std::sqrt(n);
        c.standardErrors = (mean - c.chance) / error;
    }
    return c;
}

void countCoverage(SyncProposal& proposal, const Scorer& scorer, const QList<CueTiming>& cues)
{
    const Coverage before = coverageOf(scorer, cues);
    const Coverage after = coverageOf(scorer, SyncAlignment::apply(cues, proposal));
    proposal.coverageBefore = before.covered;
    proposal.coverage = after.covered;
    proposal.chance = after.chance;
    proposal.standardErrors = after.standardErrors;
}

// Parts whose own cues lie too few standard errors above chance are a
// lucky placement of a handful of cues, not a cut: each such part, weakest
// first, takes the fit of the neighbour that places its cues better.
void mergeWeakParts(SyncProposal& proposal, const Scorer& scorer, const QList<CueTiming>& cues)
{
    while (proposal.parts.size() > 1) {
        std::vector<QList<CueTiming>> byPart(proposal.parts.size());
        for (const CueTiming& c : cues) {
            const SyncPart& part = proposal.partAt(c.startMs);
            byPart[size_t(&part - proposal.parts.data())].append(c);
        }
        size_t weakest = 0;
        double weakestErrors = std::numeric_limits<double>::max();
        for (size_t p = 0; p < byPart.size(); ++p) {
            SyncProposal alone;
            alone.parts = {proposal.parts[p]};
            const double errors = coverageOf(scorer, SyncAlignment::apply(byPart[p], alone)).standardErrors;
            if (errors < weakestErrors) {
                weakestErrors = errors;
                weakest = p;
            }
        }
        if (weakestErrors >= SyncAlignment::kLeastStandardErrors)
            return;
        auto scoreWith = [&](size_t neighbour) {
            SyncProposal alone;
            alone.parts = {proposal.parts[neighbour]};
            return coverageOf(scorer, SyncAlignment::apply(byPart[weakest], alone)).covered;
        };
        const bool takePrevious = weakest > 0
                                  && (weakest + 1 == proposal.parts.size() || scoreWith(weakest - 1) >= scoreWith(weakest + 1));
        const qint64 fromMs = proposal.parts[weakest].fromMs;
        if (takePrevious) {
            proposal.parts.erase(proposal.parts.begin() + qsizetype(weakest));
        } else {
            proposal.parts.erase(proposal.parts.begin() + qsizetype(weakest));
            proposal.parts[weakest].fromMs = fromMs;
        }
    }
}

// A split whose later part would start before the earlier one's last cue
// is dropped (the later part takes the earlier fit): applied, it would put
// cues out of order.
void dropOrderBreakingSplits(SyncProposal& proposal, const QList<CueTiming>& cues)
{
    while (!SyncAlignment::keepsOrder(cues, proposal)) {
        const QList<CueTiming> mapped = SyncAlignment::apply(cues, proposal);
        for (int i = 1; i < cues.size(); ++i) {
            if (mapped[i].startMs >= mapped[i - 1].startMs || cues[i].startMs < cues[i - 1].startMs)
                continue;
            const qsizetype later = &proposal.partAt(cues[i].startMs) - proposal.parts.data();
            if (later == 0)
                return;
            proposal.parts.erase(proposal.parts.begin() + later);
            break;
        }
    }
}

QString percent(double share)
{
    return QStringLiteral("%1 %").arg(qRound(share * 100));
}

QString seconds(qint64 ms)
{
    return QStringLiteral("%1 s").arg(double(ms) / 1000, 0, 'f', 1);
}

// "scale 1.04271 (timed for 25 fps, the film at 23.976)", or empty for 1.
QString scaleWords(double scale)
{
    if (std::abs(scale - 1) < 1e-9)
        return {};
    QString words = QStringLiteral("scale %1").arg(scale, 0, 'f', 5);
    for (const RatePair& r : kRatePairs)
        if (std::abs(scale - r.timedFor / r.playedAt) < 0.0001)
            words += QStringLiteral(" (timed for %1 fps, the film at %2)").arg(r.timedFor).arg(r.playedAt);
    return words;
}

} // namespace

qint64 SyncPart::map(qint64 ms) const
{
    return std::llround(double(ms) * scale) + offsetMs;
}

const SyncPart& SyncProposal::partAt(qint64 ms) const
{
    auto after = std::upper_bound(parts.begin(), parts.end(), ms,
                                  [](qint64 t, const SyncPart& p) { return t < p.fromMs; });
    return after == parts.begin() ? parts.front() : *(after - 1);
}

double SyncProposal::quality() const
{
    return chance < 1 ? (coverage - chance) / (1 - chance) : 0;
}

QString SyncProposal::summary() const
{
    const QString what = target == SyncTarget::Speech ? QStringLiteral("speech") : QStringLiteral("the reference's cues");
    switch (verdict) {
    case SyncVerdict::NoCues:
        return QStringLiteral("The subtitles have no cues: nothing to sync.");
    case SyncVerdict::NoSpeech:
        return target == SyncTarget::Speech
                   ? QStringLiteral("No speech found in the sound (%1 of speech in %2); nothing changed.")
                         .arg(seconds(speechMs), seconds(soundMs))
                   : QStringLiteral("The reference has no cues (%1 of cue time); nothing changed.").arg(seconds(speechMs));
    case SyncVerdict::NoOverlap:
        return QStringLiteral("The subtitles overlap no cue of the reference at any offset within ±%1 min "
                              "(%2 of cue time on the reference's cues); nothing changed.")
            .arg(kMaxOffsetMs / 60000)
            .arg(percent(coverage));
    case SyncVerdict::PoorFit:
        return QStringLiteral("The best fit is too poor to trust: %1 of cue time on %2, %3 by chance "
                              "(quality %4 of at least %5 needed, %6 of at least %7 standard errors above chance); "
                              "nothing changed.")
            .arg(percent(coverage), what, percent(chance))
            .arg(quality(), 0, 'f', 2)
            .arg(SyncAlignment::kLeastQuality, 0, 'f', 2)
            .arg(standardErrors, 0, 'f', 1)
            .arg(SyncAlignment::kLeastStandardErrors, 0, 'f', 1);
    case SyncVerdict::Fitted:
        break;
    }
    QStringList fit;
    if (parts.size() == 1) {
        fit << QStringLiteral("offset %1").arg(SyncAlignment::formatOffset(parts.front().offsetMs));
    } else {
        QStringList splits;
        QStringList offsets;
        for (size_t i = 0; i < parts.size(); ++i) {
            if (i > 0)
                splits << TimingEdits::formatTime(parts[i].fromMs);
            offsets << SyncAlignment::formatOffset(parts[i].offsetMs);
        }
        fit << QStringLiteral("%1 parts split at %2, offsets %3")
                   .arg(parts.size())
                   .arg(splits.join(QStringLiteral(", ")), offsets.join(QStringLiteral(", ")));
    }
    QStringList scales;
    for (const SyncPart& p : parts)
        if (const QString words = scaleWords(p.scale); !words.isEmpty() && !scales.contains(words))
            scales << words;
    fit << scales;
    QString line = QStringLiteral("%1; %2 of cue time on %3 (was %4; %5 by chance).")
                       .arg(fit.join(QStringLiteral(", ")), percent(coverage), what, percent(coverageBefore),
                            percent(chance));
    line[0] = line[0].toUpper();
    return line;
}

namespace SyncAlignment {

SyncProposal align(const QList<CueTiming>& cues, const SpeechActivity& activity, SyncTarget target)
{
    SyncProposal proposal;
    proposal.target = target;
    proposal.speechMs = activity.speechMs();
    proposal.soundMs = activity.durationMs();
    if (cues.isEmpty())
        return proposal;
    if (activity.speechMs() < kLeastSpeechMs) {
        proposal.verdict = SyncVerdict::NoSpeech;
        return proposal;
    }
    const Scorer scorer(activity);
    qint64 cueFrames = 0;
    for (const CueTiming& c : cues)
        cueFrames += std::max<qint64>(1, (c.endMs - c.startMs) / kFrameMs);
    // A split has to win at least 5 s of cue time over speech, or 2 % of all.
    const qint64 splitCost = std::max<qint64>(500, cueFrames / 50);
    // Another rate has to fit clearly better than the film's own: on a short
    // clip a slightly wrong scale can score as well by a frame or two.
    const qint64 scaleMargin = std::max<qint64>(20, cueFrames / 200);

    // Each rate is placed to 10 ms before rates are compared: at 100 ms a
    // slightly wrong rate can come out ahead by the rounding alone.
    Candidate chosen = bestCoarse(scorer, cues, 1.0, splitCost);
    Fit best = placeParts(scorer, cues, chosen, splitCost, false);
    const qint64 unscaled = best.score;
    for (const RatePair& r : kRatePairs) {
        Candidate c = bestCoarse(scorer, cues, r.timedFor / r.playedAt, splitCost);
        Fit fit = placeParts(scorer, cues, c, splitCost, false);
        if (fit.score > best.score && fit.score > unscaled + scaleMargin) {
            best = std::move(fit);
            chosen = std::move(c);
        }
    }
    if (best.parts.empty()) {
        proposal.verdict = target == SyncTarget::Reference ? SyncVerdict::NoOverlap : SyncVerdict::PoorFit;
        return proposal;
    }
    proposal.parts = placeParts(scorer, cues, chosen, splitCost, true).parts;
    mergeWeakParts(proposal, scorer, cues);
    dropOrderBreakingSplits(proposal, cues);
    countCoverage(proposal, scorer, cues);
    if (target == SyncTarget::Reference && proposal.coverage <= 0)
        proposal.verdict = SyncVerdict::NoOverlap;
    else if (proposal.quality() < kLeastQuality || proposal.standardErrors < kLeastStandardErrors)
        proposal.verdict = SyncVerdict::PoorFit;
    else
        proposal.verdict = SyncVerdict::Fitted;
    return proposal;
}

QList<CueTiming> apply(const QList<CueTiming>& cues, const SyncProposal& proposal)
{
    if (proposal.parts.empty())
        return cues;
    QList<CueTiming> out;
    out.reserve(cues.size());
    for (const CueTiming& c : cues) {
        const SyncPart& part = proposal.partAt(c.startMs);
        out.append({std::max<qint64>(0, part.map(c.startMs)), std::max<qint64>(0, part.map(c.endMs))});
    }
    return out;
}

bool moveSplit(SyncProposal& proposal, int index, qint64 ms, const QList<CueTiming>& cues,
               const SpeechActivity& activity)
{
    if (index < 1 || index >= int(proposal.parts.size()))
        return false;
    const qint64 low = proposal.parts[size_t(index - 1)].fromMs + 1;
    const qint64 high = index + 1 < int(proposal.parts.size()) ? proposal.parts[size_t(index + 1)].fromMs - 1
                                                               : std::numeric_limits<qint64>::max();
    const qint64 to = std::clamp(ms, low, std::max(low, high));
    if (to == proposal.parts[size_t(index)].fromMs)
        return false;
    SyncProposal moved = proposal;
    moved.parts[size_t(index)].fromMs = to;
    if (!keepsOrder(cues, moved))
        return false;
    if (!cues.isEmpty())
        countCoverage(moved, Scorer(activity), cues);
    proposal = std::move(moved);
    return true;
}

bool keepsOrder(const QList<CueTiming>& cues, const SyncProposal& proposal)
{
    const QList<CueTiming> mapped = apply(cues, proposal);
    for (int i = 1; i < mapped.size(); ++i)
        if (mapped[i].startMs < mapped[i - 1].startMs && cues[i].startMs >= cues[i - 1].startMs)
            return false;
    return true;
}

QString formatOffset(qint64 ms)
{
    return QStringLiteral("%1%2 s").arg(ms < 0 ? QStringLiteral("−") : QStringLiteral("+")).arg(double(std::abs(ms)) / 1000, 0, 'f', 3);
}

} // namespace SyncAlignment
