#pragma once
// Text export: the exported file's name and content, and writing it.

#include "document/core/AssFormat.h"
#include "document/core/SubtitleItem.h"

#include <QString>

// The name itself, or "subtitle" when it is empty (trimmed) or
// "NO SUBTITLE SELECTED".
QString safeBaseName(const QString& name);

// base + "_PRO." + lower-cased format, base being the part of
// safeBaseName(subtitleName) before its first ".". Path separators in the
// base are replaced by "_" so the file always lands in the output folder.
QString exportFileName(const QString& subtitleName, const QString& format);
// savePath + "/" + exportFileName(subtitleName, format).
QString exportFilePath(const QString& savePath, const QString& subtitleName, const QString& format);

// The file content for "SRT", "VTT", "TXT" or "ASS" (cues numbered from 1).
// The ASS script is written in the given style.
QString exportContent(const SubtitleList& list, const QString& format, const SubtitleStyle& style = {});

// Writes the content as UTF-8, replacing any existing file only once the
// whole text is on disk (a failed write leaves an older file untouched).
// On failure returns false and sets *error when given.
bool writeTextExport(const QString& path, const QString& content, QString* error = nullptr);
