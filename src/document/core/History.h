#pragma once
// The document history: records {"name", "content"}, newest new name first,
// stored in full as one JSON array.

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

// The history as loaded at start-up: the map elements of the JSON array
// whose "name" is not a video file name. Text that is not JSON gives an
// empty list and one "History load failed: " line in the debug log; JSON
// that is not an array gives an empty list.
QList<QVariantMap> decodeHistory(const QString& json);

// The whole history as one JSON array text.
QString encodeHistory(const QList<QVariantMap>& entries);

// Adds {"name": name, "content": content} at the front, or replaces the
// content of the first record with that name in place. `name` is the safe
// name already.
void putHistoryRecord(QList<QVariantMap>& entries, const QString& name, const QString& content);

// The save rule as a whole: nothing for empty (trimmed) content or when there
// is no safe name; otherwise putHistoryRecord under the safe name. Returns
// whether the history changed.
bool saveHistoryRecord(QList<QVariantMap>& entries, const QString& name, const QString& content,
                       const QString& subtitleName);
