#pragma once
// What the window says after a file was written or a step failed, in a
// user's words: the one place where errno values, Qt file and network errors
// and the lines ffmpeg logs become reasons like "the disk is full".

#include <QFileDevice>
#include <QString>

class MessageWords {
public:
    // The reason for an errno value ("permission denied", "the disk is full").
    static QString reasonForErrno(int error);
    // The reason for a failed QFile/QSaveFile, from its error and errorString().
    static QString reasonForFile(QFileDevice::FileError error, const QString& systemText);
    // The reason found in a system, network or ffmpeg text; the text itself
    // (its last line) when nothing known is in it.
    static QString reasonForText(const QString& systemText);
    // Why writing `path` failed: "folder not found" when its folder is gone,
    // else the reason in the system's text.
    static QString reasonForWrite(const QString& path, const QString& systemText);
    static QString ffmpegMissing();

    // The path with the home folder written as "~".
    static QString shownPath(const QString& path);
    // "Saved movie_PRO.srt to ~/Downloads/Tessaly"
    static QString saved(const QString& path);
    // "Could not save movie_PRO.srt to ~/Downloads/Tessaly: the disk is full."
    static QString notSaved(const QString& path, const QString& reason);
};
