#pragma once
// The length and picture size of an MP4 or QuickTime file as its movie
// header ("moov") states them, read without starting a program: the burn
// checks what it wrote and sizes its pictures this way, since a probe costs
// about as much CPU as a few seconds of the encoding it serves.

#include <QSize>
#include <QString>

#include <optional>

namespace MovieHeader {

// Seconds; nullopt when the file is not an ISO media file or has no readable
// movie header.
std::optional<double> durationSeconds(const QString& path);

// The picture size of the first video track: the width and height its sample
// description states, swapped when the track's display matrix turns it by a
// quarter. Nullopt when the file is not an ISO media file, has no video track
// or names a picture size that cannot be right.
std::optional<QSize> videoSize(const QString& path);

} // namespace MovieHeader
