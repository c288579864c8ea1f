#pragma once
// Line spacing of subtitle text. Myanmar script needs more room above and
// below its stacked marks than Latin text; every place that lays out a
// subtitle (the cue list, the overlay, the rendered export images) uses these.

#include <QString>

// True if any code point lies in Myanmar (U+1000..U+109F), Myanmar Extended-A
// (U+AA60..U+AA7F) or Myanmar Extended-B (U+A9E0..U+A9FF).
bool containsMyanmarText(const QString& text);

// Line-height factor: the line box is font size x factor.
double subtitleLineHeightForText(const QString& text);
