#pragma once
// One cue of the subtitle document.

#include <QList>
#include <QPointF>
#include <QString>

#include <chrono>
#include <optional>

using Duration = std::chrono::microseconds;

struct SubtitleItem {
    QString sourceText;     // normalised source text, never changed after creation
    QString translated;     // the text shown, edited and exported
    Duration start{0};
    Duration end{0};
    std::optional<QPointF> customPosition;  // per-cue anchor (fractions of the picture)
    std::optional<double> customFontSize;
    std::optional<double> customBoxWidth;
    // What followed the end time on the timing line it was read from (WebVTT
    // cue settings, SRT coordinates); each writer keeps only its own kind.
    QString cueSettings;
};

using SubtitleList = QList<SubtitleItem>;
