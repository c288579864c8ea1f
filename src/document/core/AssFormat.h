#pragma once
// Advanced SubStation Alpha (ASS) and SubStation Alpha (SSA) files: their
// Dialogue events read as cues, and the cue list written as an ASS script
// in the current subtitle style.

#include "document/core/SubtitleItem.h"
#include "document/core/SubtitleStyle.h"

#include <QPointF>
#include <QString>
#include <QStringView>

// Whether the text is an ASS/SSA script: it opens with "[Script Info]", or
// the file is named .ass/.ssa and has an "[Events]" section.
bool isAssDocument(QStringView content, const QString& fileName);

struct AssReadResult {
    SubtitleList cues;           // in file order; text with <i>/<b> tags, not normalised
    bool hasStyles = false;      // the file defines styles (they are not imported)
    int unreadEvents = 0;        // Dialogue lines with too few fields
    int firstUnreadLine = 0;     // 1-based line of the first of them, 0 when none
};

// Reads the Dialogue events of the [Events] section. Line breaks must already
// be "\n" only.
AssReadResult readAssDocument(QStringView content);

// Event text as cue text: "\N" becomes a line break, "\h" a no-break space,
// plain {\i1}/{\i0} and {\b1}/{\b0} become <i>…</i> and <b>…</b>, every other
// override tag, comment and drawing is removed.
QString assTextToCueText(QStringView assText);

// The whole script: one "Default" style, one Dialogue line per cue with its
// position (the cue's own or the global one) and its own font size if set.
// Cue tags become ASS override tags.
QString writeAssDocument(const SubtitleList& cues, const SubtitleStyle& style);

// Cue text as event text (tags to override tags, line breaks to "\N").
QString cueTextToAssText(const QString& cueText, const SubtitleStyle& style);

// "&HAABBGGRR" with ASS alpha (0 opaque); opacity scales the colour's own alpha.
QString assColor(quint32 argb, double opacity = 1.0);
// H:MM:SS.cc
QString assTime(Duration d);
