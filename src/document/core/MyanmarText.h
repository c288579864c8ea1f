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

// The export engine's reduced variant (used by AppFFmpeg for the text it
// reads back from its SRT file and for the text FFmpeg draws).
QString exportNormalizeMyanmarUnicodeText(const QString& text);
QString exportMoveLooseMyanmarPreBaseE(const QString& text);
