#pragma once
// Myanmar Unicode normalisation: puts vowel sign E and the medials into
// canonical storage order, also where they were typed in visual order after a
// closed syllable, and (document normaliser) puts the marks of each syllable
// in storage order with repeated marks dropped. Text already in storage order
// comes back unchanged. Applied on every text entry path and every write.

#include <QString>

// The document normaliser.
QString normalizeMyanmarUnicodeText(const QString& text);
// One reordering pass of the document normaliser.
QString moveLooseMyanmarPreBaseE(const QString& text);

// The Myanmar marks that attach to the letter before them.
bool isMyanmarMark(char16_t c);

// Where a Myanmar mark goes among the marks of its syllable in storage order
// (medials, E, upper and lower vowels, AA, anusvara, dot below, asat,
// visarga: rising); 0 for anything else.
int myanmarMarkRank(char16_t c);

// The export engine's reduced variant (used by AppFFmpeg for the text it
// reads back from its SRT file and for the text FFmpeg draws).
QString exportNormalizeMyanmarUnicodeText(const QString& text);
QString exportMoveLooseMyanmarPreBaseE(const QString& text);
