#pragma once
// Peaks kept on disk, one file per video, so that reopening a video shows its
// waveform at once. An entry is valid for the video's full path, size and
// modification time; a changed video gets a new entry and its old one is
// removed. The folder is private to the user (0700, files 0600): file names
// and the shape of the sound say something about what the user watches.

#include "timeline/core/WaveformPeaks.h"

#include <QString>

#include <optional>

class WaveformCache {
public:
    // The default folder: <generic cache>/tessaly/waveforms.
    WaveformCache();
    explicit WaveformCache(QString folder);

    static QString defaultFolder();
    QString folder() const { return m_folder; }

    // The cache file for the video as it is now; empty when the video does
    // not exist.
    QString entryPath(const QString& videoPath) const;

    // Nullopt when there is no valid entry for the video as it is now.
    std::optional<WaveformPeaks> load(const QString& videoPath) const;
    // Written whole or not at all; false (with the reason) when it could not be.
    bool store(const QString& videoPath, const WaveformPeaks& peaks, QString* error = nullptr) const;

private:
    QString m_folder;
};
