#pragma once
// Reading and writing the subtitle document: SRT, WebVTT and plain text (ASS
// and SSA are read too, see AssFormat.h), and the time codes (HH:MM:SS,mmm).

#include "document/core/SubtitleItem.h"

#include <functional>
#include <optional>
#include <utility>

// What the user is told after reading a file.
struct SubtitleReadReport {
    int cueCount = 0;
    int unreadParts = 0;            // cues whose timing line could not be read
    int firstUnreadLine = 0;        // 1-based line of the first of them, 0 when none
    bool stylesNotImported = false; // an ASS/SSA file's styles were dropped

    // One short message, empty when the whole file was read as it is.
    QString userMessage() const;
};

struct SubtitleReadResult {
    SubtitleList cues;
    SubtitleReadReport report;
    bool cancelled = false;  // the progress callback asked to stop: no cues
};

// Told how far a long read is (0..1) every few thousand lines; returning false
// stops the read. Called on the reading thread.
using ReadProgress = std::function<bool(double fraction)>;

// Reads SRT, WebVTT, ASS/SSA or plain text into a cue list sorted by start
// (a cue's number is its place). WebVTT is recognised by the ".vtt" file name or the
// "WEBVTT" header, ASS/SSA as isAssDocument() says. "\r\n" and a lone "\r"
// are line breaks. A timing line (also with an arrow such as "-- >") starts
// a cue even without a blank line before it; text after a blank line that
// no timing line follows continues the cue above. Never fails: unreadable
// parts are skipped and counted in the report; a text without any cue
// becomes one 3-second cue per line.
SubtitleReadResult readSubtitleDocument(const QString& content, const QString& fileName,
                                        const ReadProgress& progress = {});
// The cues of readSubtitleDocument().
SubtitleList parseSubtitleDocument(const QString& content, const QString& fileName);

// One time code; unreadable input reads as zero. Full-width digits and
// separators read as ASCII ones.
Duration parseTime(const QString& text);
// "start --> end"; absent unless the text splits into exactly two parts at
// "-->". The end time is read up to the first white space after the arrow.
std::optional<std::pair<Duration, Duration>> parseTimestampRange(const QString& text);
// HH:MM:SS,mmm (hours grow past two digits when needed).
QString formatSrtDuration(Duration d);
QString timestampFromDurations(Duration start, Duration end);

// "VTT" -> WebVTT, "TXT" -> plain text (without tags), anything else -> SRT
// (SRT and WebVTT keep tags as written). Cues are numbered from 1 and their
// timing lines made from their times in the format written.
QString generateSubtitleContent(const SubtitleList& list, const QString& format);

// Trims Unicode white space and U+FEFF from both ends.
QString trimSubtitleText(const QString& text);
