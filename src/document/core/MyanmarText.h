#pragma once
// Myanmar Unicode normalisation: puts vowel sign E and the medials into
// canonical storage order. Applied on every text entry path and every write.

#include <QString>

// The document normaliser.
QString _normalizeMyanmarUnicodeText(const QString& text);
// One reordering pass of the document normaliser.
QString _moveLooseMyanmarPreBaseE(const QString& text);

// The export engine's reduced variant (used by AppFFmpeg for the text it
// reads back from its SRT file and for the text FFmpeg draws).
QString exportNormalizeMyanmarUnicodeText(const QString& text);
QString exportMoveLooseMyanmarPreBaseE(const QString& text);
