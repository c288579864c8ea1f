#pragma once
// The ASS script of the optional libass burn: one global style and one
// Dialogue line per cue. Cue text can never start a new line of the script
// or an override tag: line breaks become \N, every other control character
// is dropped, and braces and backslashes are written so libass shows them.

#include "document/core/SubtitleItem.h"
#include "engine/core/AppFFmpeg.h"
#include "engine/core/BurnFonts.h"

#include <QString>

#include <optional>

class AssScript {
public:
    // Cues with blank text or without a positive interval are left out.
    static QString build(const SubtitleList& cues, const AppSubtitleStyle& style, const BurnFonts& fonts);
    // How many cues build() writes.
    static qsizetype usableCueCount(const SubtitleList& cues);
    // The second the first written cue appears; nullopt when none is written.
    static std::optional<double> firstShown(const SubtitleList& cues);

    static QString assTime(double seconds);
    static QString assText(const QString& text);
    static QString assColor(quint32 argb, double alpha = 1.0);
};
