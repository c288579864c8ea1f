#pragma once
// The length of an MP4 or QuickTime file as its movie header ("mvhd" in
// "moov") states it, read without starting a program: the burn checks what
// it wrote this way, since a probe costs about as much CPU as a few seconds
// of the encoding it checks.

#include <QString>

#include <optional>

namespace MovieHeader {

// Seconds; nullopt when the file is not an ISO media file or has no readable
// movie header.
std::optional<double> durationSeconds(const QString& path);

} // namespace MovieHeader
