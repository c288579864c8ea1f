#pragma once
// Reading and writing the subtitle document: SRT, WebVTT and plain text, and
// the time codes (HH:MM:SS,mmm).

#include "document/core/SubtitleItem.h"

#include <optional>
#include <utility>

// Reads SRT, WebVTT or plain text into a cue list sorted by start and
// renumbered from 1. WebVTT is recognised by the ".vtt" file name or the
// "WEBVTT" header. Never fails: unreadable parts are skipped.
SubtitleList parseSubtitleDocument(const QString& content, const QString& fileName);

// One time code; unreadable input reads as zero.
Duration _parseTime(const QString& text);
// "start --> end"; absent unless the text splits into exactly two parts at "-->".
std::optional<std::pair<Duration, Duration>> _parseTimestampRange(const QString& text);
// HH:MM:SS,mmm (hours grow past two digits when needed).
QString _formatSrtDuration(Duration d);
QString _timestampFromDurations(Duration start, Duration end);

// Sets every cue's index to its 1-based position.
void renumberSubtitleList(SubtitleList& list);
// "VTT" -> WebVTT, "TXT" -> plain text, anything else -> SRT. Renumbers first.
QString generateSubtitleContent(SubtitleList& list, const QString& format);

// Trims Unicode white space and U+FEFF from both ends.
QString trimSubtitleText(const QString& text);
