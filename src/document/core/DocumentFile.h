#pragma once
// Saving the document back to the user's file (Save, Save As) in the file's
// own format. The file is replaced only by a complete new version; a failed
// save leaves it as it was and says why.

#include "document/core/SubtitleItem.h"
#include "platform/core/SafeFile.h"

#include <QFuture>

#include <optional>

class QThreadPool;

enum class DocumentFormat { Srt, WebVtt, PlainText };

// The format a file name asks for: .srt, .vtt or .txt (any case); absent for
// anything else (ASS/SSA are read, not written back).
std::optional<DocumentFormat> documentFormatForPath(const QString& path);

// The file content in that format (cues numbered from 1).
QByteArray documentContent(const SubtitleList& cues, DocumentFormat format);

// Writes the cues to `path` as UTF-8, in `format` or else the one the file
// name asks for. An existing file keeps its permissions; a new one is 0600.
WriteResult saveDocument(const QString& path, const SubtitleList& cues, std::optional<DocumentFormat> format = {});

// The same on a worker thread (`pool`, or the global pool): for big documents
// the UI thread only hands over the cue list.
QFuture<WriteResult> saveDocumentInBackground(const QString& path, const SubtitleList& cues,
                                              std::optional<DocumentFormat> format = {},
                                              QThreadPool* pool = nullptr);
