#pragma once
// Timing checks of a cue list and the timing changes made on a whole list.
// Plain functions over times and texts: the caller reads its cues into these
// shapes, and applies a returned time list as one step of its own.
// Lists are sorted by start, as the cue list keeps them.

#include <QFlags>
#include <QList>
#include <QString>

#include <span>

enum class CueFlag : quint8 {
    Overlap = 0x1,   // shown at the same time as another cue
    TooShort = 0x2,  // gone before it can be taken in
    TooLong = 0x4,   // stays after its line has been said
    TooFast = 0x8,   // more characters per second than can be read
    Burmese = 0x10,  // Burmese text to fix (BurmeseChecks)
};
Q_DECLARE_FLAGS(CueFlags, CueFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(CueFlags)

// The defaults follow common broadcast practice for adult viewers: under
// about 0.7 s a cue flashes by, beyond 7 s it lingers over the next shot,
// and around 20 characters per second is the fastest comfortable reading
// speed (Burmese counted per written syllable part, see readingLength()).
struct CueLimits {
    qint64 minDurationMs = 700;
    qint64 maxDurationMs = 7000;
    double maxCharsPerSecond = 20.0;
};

struct CueTiming {
    qint64 startMs = 0;
    qint64 endMs = 0;
    bool operator==(const CueTiming&) const = default;
};

struct TimedText {
    qint64 startMs = 0;
    qint64 endMs = 0;
    QString text;
};

// A moment of the current timing (fromMs) and where it belongs (toMs).
struct SyncPoint {
    qint64 fromMs = 0;
    qint64 toMs = 0;
};

namespace CueChecks {

// The characters a reader takes in: user-perceived characters (grapheme
// clusters), so a Burmese consonant with its medials and vowel signs counts
// once, a stacked consonant joins the one above it, and a mark the grapheme
// rules leave on its own (Myanmar aa, visarga) joins the character before it.
// Line breaks and invisible format characters do not count; a run of spaces
// counts as one; space at either end of a line does not count.
int readingLength(const QString& text);

// Characters per second of a cue; 0 for a cue without duration.
double readingSpeed(int readingLength, qint64 durationMs);

// The flags of each cue.
QList<CueFlags> check(const QList<TimedText>& cues, const CueLimits& limits = {});
// The same from times and readingLength() values the caller keeps.
QList<CueFlags> check(std::span<const CueTiming> times, std::span<const int> readingLengths,
                      const CueLimits& limits = {});

// Each cue that runs into the next ends where the next starts. A cue that
// starts together with the next one is left as it is: shortened it would
// vanish.
QList<CueTiming> fixOverlaps(const QList<CueTiming>& times);

// All times moved by offsetMs; a time that would fall before 0 becomes 0.
QList<CueTiming> shiftTimes(const QList<CueTiming>& times, qint64 offsetMs);

// All times mapped by the straight line through the two sync points (for a
// slow drift or a frame-rate change): a.fromMs goes to a.toMs, b.fromMs to
// b.toMs, other times in proportion, never below 0. When the points do not
// define a forward mapping (same fromMs, or the order of the two reversed)
// the times come back unchanged.
QList<CueTiming> stretchTimes(const QList<CueTiming>& times, SyncPoint a, SyncPoint b);

} // namespace CueChecks
