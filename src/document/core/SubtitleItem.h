#pragma once
// One cue of the subtitle document.

#include <QList>
#include <QPointF>
#include <QString>

#include <chrono>
#include <optional>

using Duration = std::chrono::microseconds;

struct SubtitleItem {
    QString index;          // counter line; after renumbering the 1-based position
    QString timestamp;      // timing line as written to SRT (as read, or generated)
    QString sourceText;     // normalised source text, never changed after creation
    QString translated;     // the text shown, edited and exported
    Duration start{0};
    Duration end{0};
    std::optional<QPointF> customPosition;  // per-cue anchor (fractions of the picture)
    std::optional<double> customFontSize;
    std::optional<double> customBoxWidth;
};

using SubtitleList = QList<SubtitleItem>;
