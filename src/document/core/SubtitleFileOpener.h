#pragma once
// Opening a subtitle file from disk into the home screen: pick it, read it as
// UTF-8, parse it, and remember it in the history.

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

class HomeScreenState;

class SubtitleFileOpener {
public:
    // Lets the user pick an "srt", "vtt", "ass", "ssa" or "txt" file and opens it.
    static QCoro::Task<void> pickAndOpen(HomeScreenState& state);

    // Opens the file at path under the given file name: parse, set the
    // document's name and path, save the text as read to the history. A file
    // that cannot be read as UTF-8 changes nothing; the reason goes to the
    // debug log and the user gets one short message. Returns whether it opened.
    static bool openFile(HomeScreenState& state, const QString& path, const QString& fileName);

    // The whole file as text; absent when it cannot be read or is not valid UTF-8.
    static std::optional<QString> readUtf8File(const QString& path, QString* error = nullptr);

    static QString unreadableFileMessage() { return QStringLiteral("Could not read the subtitle file."); }
};
