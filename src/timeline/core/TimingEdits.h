#pragma once
// The whole-file timing tools as steps on the document: shift cues by an
// offset, stretch every time between two sync points, end each overlapping
// cue where the next begins. Each is one undoable step. Also the reading of
// the times typed into their dialogs, and what is wrong with a pair of sync
// points, in words for the dialog.

#include "timeline/core/CueChecks.h"
#include "timeline/core/SyncAlignment.h"

#include <QString>

#include <optional>

class SubtitleDocument;

namespace TimingEdits {

// "1:02:03,500", "02:03.5", "-1.25" (seconds) or "+3": milliseconds, signed;
// nullopt for anything else.
std::optional<qint64> parseTime(const QString& text);
// "0:01:02,500", with a minus sign before a negative time.
QString formatTime(qint64 ms);

// Why two sync points cannot stretch the times, or empty when they can.
QString syncPointsProblem(SyncPoint a, SyncPoint b);

// Cues first..last moved by offsetMs (never before 0). False when nothing changed.
bool shift(SubtitleDocument& document, int first, int last, qint64 offsetMs);
// Every cue mapped by the line through the two points. False when the
// points are unusable (see syncPointsProblem) or nothing changed.
bool stretch(SubtitleDocument& document, SyncPoint a, SyncPoint b);
// Every cue mapped by a fitted sync proposal ("Sync to speech" or "Sync to
// subtitle" in the undo history). False when it is not fitted, would put the
// cues out of order, or nothing changed.
bool applySync(SubtitleDocument& document, const SyncProposal& proposal);
// The document's times, in order.
QList<CueTiming> timesOf(const SubtitleDocument& document);
// Each cue that runs into the next ends where the next starts; returns how
// many cues were shortened.
int fixOverlaps(SubtitleDocument& document);

} // namespace TimingEdits
