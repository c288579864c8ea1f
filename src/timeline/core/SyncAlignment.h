#pragma once
// Fits a subtitle's times onto the speech of its film (or onto another
// subtitle of the same film): an offset, a scale for a film played at
// another frame rate, and where one fit is not enough (a cut, an advert)
// split points in the silences between cues, each part with its own fit.
// Plain functions over times; the caller applies the proposal as one step.

#include "timeline/core/CueChecks.h"
#include "timeline/core/SpeechActivity.h"

#include <QList>
#include <QString>

#include <vector>

// One stretch of the subtitle and how its times map: a time t of a cue
// starting at or after fromMs (and before the next part) goes to
// t * scale + offsetMs.
struct SyncPart {
    qint64 fromMs = 0;
    qint64 offsetMs = 0;
    double scale = 1.0;
    qint64 map(qint64 ms) const;
    bool operator==(const SyncPart&) const = default;
};

enum class SyncTarget { Speech, Reference };

enum class SyncVerdict {
    Fitted,     // the proposal can be applied
    NoCues,     // the subtitle has no cues
    NoSpeech,   // the sound holds (almost) no speech, or the reference no cues
    NoOverlap,  // no placement puts a cue over a reference cue
    PoorFit,    // the best placement is too little better than chance
};

struct SyncProposal {
    SyncTarget target = SyncTarget::Speech;
    SyncVerdict verdict = SyncVerdict::NoCues;
    // Sorted by fromMs; the first part's fromMs is 0. Empty unless fitted or poor.
    std::vector<SyncPart> parts;
    // Share of cue time over speech (or reference cues): as the cues are, with
    // the proposal, and what placing them anywhere would give on average.
    double coverageBefore = 0;
    double coverage = 0;
    double chance = 0;
    // How many standard errors the cues' mean share lies above chance.
    double standardErrors = 0;
    qint64 speechMs = 0;
    qint64 soundMs = 0;

    bool isFitted() const { return verdict == SyncVerdict::Fitted; }
    // The part whose cues start at `ms` (original time).
    const SyncPart& partAt(qint64 ms) const;
    // How far the fit is above chance: 0 for chance, 1 for every cue over speech.
    double quality() const;
    // One line: what was found and how well it fits, or why nothing changes.
    QString summary() const;
};

namespace SyncAlignment {

// Below this quality() a fit is not trusted.
constexpr double kLeastQuality = 0.35;
// Nor one that is fewer standard errors above chance than this (a handful
// of cues that land on speech by luck).
constexpr double kLeastStandardErrors = 5.0;

// The best fit of `cues` (sorted by start) onto `activity`.
SyncProposal align(const QList<CueTiming>& cues, const SpeechActivity& activity, SyncTarget target);

// The cues' times under the proposal (never before 0).
QList<CueTiming> apply(const QList<CueTiming>& cues, const SyncProposal& proposal);

// Whether the cues keep their order under the proposal (a later part put
// before an earlier one would not).
bool keepsOrder(const QList<CueTiming>& cues, const SyncProposal& proposal);

// Moves split `index` (1..parts-1) to `ms`, kept strictly between its
// neighbouring splits; the coverage is counted again. False when it cannot
// move, or when the cues would no longer keep their order.
bool moveSplit(SyncProposal& proposal, int index, qint64 ms, const QList<CueTiming>& cues,
               const SpeechActivity& activity);

// "+2.500 s", "−0.040 s".
QString formatOffset(qint64 ms);

} // namespace SyncAlignment
