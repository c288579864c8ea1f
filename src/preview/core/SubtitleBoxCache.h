#pragma once
// One subtitle box as a picture, kept for reuse. Laying out, stroking and
// blurring a box costs tens of milliseconds, so the preview draws each box
// once and then only places the picture: a drag, the selection frame or a
// change to another cue do not lay it out again. The export draws its cue
// pictures the same way, so the two are the same pixels.

#include "preview/core/SubtitleBoxRenderer.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QString>

#include <optional>

// Everything that decides how a box looks, but not where it goes.
struct SubtitleBoxRequest {
    QString text;                  // cue text, tags included
    SubtitleBoxMetrics metrics;
    SubtitleTextStyle fill;
    std::optional<SubtitleTextStyle> outline;
    QColor background;

    // Equal for box descriptions that draw the same box.
    QString key() const;
};

class SubtitleBoxCache {
public:
    explicit SubtitleBoxCache(qsizetype capacity = 48) : _capacity(capacity) {}

    // The measured box (laid out on the first request for this boxRequest).
    const SubtitleBoxLayout& measure(const SubtitleBoxRequest& boxRequest);
    QSizeF boxSize(const SubtitleBoxRequest& boxRequest);
    // The box drawn at `devicePixelRatio` (its device pixel ratio set).
    QImage image(const SubtitleBoxRequest& boxRequest, double devicePixelRatio = 1.0);

    // Draws a box without keeping it: background, outline, shadow and text
    // at (0, 0) on a transparent picture of ⌈size × ratio⌉ pixels.
    static QImage draw(const SubtitleBoxRequest& boxRequest, const SubtitleBoxLayout& layout, double devicePixelRatio);
    static SubtitleBoxLayout layOut(const SubtitleBoxRequest& boxRequest);

    // How many boxes were laid out and drawn (the work the cache saves).
    int layoutCount() const { return _layouts; }
    int drawCount() const { return _draws; }

private:
    struct Entry {
        std::optional<SubtitleBoxLayout> layout;
        QHash<int, QImage> images;  // by ratio × 100
        quint64 lastUse = 0;
    };
    Entry& entry(const SubtitleBoxRequest& boxRequest);

    qsizetype _capacity;
    QHash<QString, Entry> _entries;
    quint64 _clock = 0;
    int _layouts = 0;
    int _draws = 0;
};
