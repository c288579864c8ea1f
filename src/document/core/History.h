#pragma once
// Record names of the document history, and the history as older versions
// kept it in the preferences file: one JSON array of {"name", "content"}
// (read once, to move it into RecentDocuments).

#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

// True if the name (trimmed, lower-cased) ends with a video file extension.
bool isVideoHistoryName(const QString& name);

// The record name actually used for `name`: the trimmed name, or for a video
// file name the current subtitle name (when it is a usable, non-video name)
// or the video name with ".srt" in place of its extension. Absent for an
// empty name.
std::optional<QString> historySafeName(const QString& name, const QString& subtitleName);

// The older history as it is read: the map elements of the JSON array
// whose "name" is not a video file name. Text that is not JSON gives an
// empty list and one "History load failed: " line in the debug log; JSON
// that is not an array gives an empty list.
QList<QVariantMap> decodeHistory(const QString& json);
