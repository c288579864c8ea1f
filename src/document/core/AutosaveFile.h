#pragma once
// The autosave file: one JSON object per line. The first line describes the
// document, one line per cue follows, and a closing line repeats the cue
// count, so a file cut short anywhere is recognised as incomplete.
//
//   {"format":"tessaly-autosave","version":1,"id":..,"name":..,"path":..,"saved":..,"cues":N}
//   {"source":..,"text":..,"start":µs,"end":µs[,"position":[x,y]][,"fontSize":..][,"boxWidth":..][,"settings":..]}
//   ...
//   {"end":N}

#include "document/core/SubtitleItem.h"
#include "platform/core/SafeFile.h"

#include <QDateTime>
#include <QString>

#include <optional>

struct AutosaveInfo {
    QString id;            // the autosave's own id (also its file name)
    QString name;          // the document's display name
    QString originalPath;  // the user's file, empty for a document never saved
    QDateTime savedAt;     // when this autosave was written (UTC)
    qsizetype cueCount = 0;
};

struct AutosaveContent {
    AutosaveInfo info;
    SubtitleList cues;
};

// Writes the file atomically (SafeFile, 0600), cue by cue, so no second copy
// of a big document is held in memory. info.cueCount is taken from `cues`.
WriteResult writeAutosaveFile(const QString& path, AutosaveInfo info, const SubtitleList& cues);

// The whole file; absent when any line is missing, unreadable or inconsistent.
std::optional<AutosaveContent> readAutosaveFile(const QString& path, QString* problem = nullptr);

// One cue as one line of compact JSON (without the line break), and back.
QByteArray encodeAutosaveCue(const SubtitleItem& cue);
std::optional<SubtitleItem> decodeAutosaveCue(const QByteArray& line);
