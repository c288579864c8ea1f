#pragma once
// Geometry and text helpers of the video band: where the picture is painted
// inside its box, how tall the band is, how a playback time is written.
// Pure functions; the preview widgets, the overlays and the export share them.

#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <chrono>

class VideoPlayer;

// The part of a box of `box` size in which a `video`-sized picture is drawn,
// centred and letterboxed, in the box's own coordinates. A box without area
// gives the whole box. A video without a usable size is treated as 16:9.
QRectF paintedVideoRectForBox(QSizeF box, QSizeF video);
// The same for a layout area given by its maximum width and height.
QRectF paintedVideoRect(double maxWidth, double maxHeight, QSize video);

// Width / height of the picture: the player's aspect ratio when it is usable,
// else the reported size's, else 16:9.
double safeVideoAspectRatio(double aspectRatio, QSize pixelSize);
double safeVideoAspectRatio(const VideoPlayer& player);


// "mm:ss" below one hour, "hh:mm:ss" from one hour on.
QString formatDuration(std::chrono::microseconds duration);
