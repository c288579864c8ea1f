#pragma once
// How the subtitle box looks and where it sits, as plain values: the preview,
// the rendered export pictures, the ASS export and the burn all draw from
// this one type.

#include <QPointF>
#include <QString>

struct SubtitleStyle {
    QString fontFamily = QStringLiteral("Pyidaungsu");  // the app's font choice
    double fontSize = 16;        // pixels of a 360-line picture
    double boxWidth = 0;         // fraction of the picture width; 0: automatic
    quint32 textColor = 0xFFFFFF00u;
    quint32 backgroundColor = 0xFF000000u;
    double backgroundOpacity = 0.6;
    bool strokeEnabled = false;
    quint32 strokeColor = 0xFF000000u;
    double strokeWidth = 2;
    bool shadowEnabled = false;
    quint32 shadowColor = 0xFF000000u;
    double shadowX = 2;
    double shadowY = 2;
    QPointF position{0.5, 0.82};  // anchor, fractions of the picture
    bool moveAll = true;          // false: a cue's own position, size and width win

    bool operator==(const SubtitleStyle&) const = default;
};
