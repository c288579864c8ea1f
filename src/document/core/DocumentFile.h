#pragma once
// Saving the document back to the user's file (Save, Save As) in the file's
// own format. The file is replaced only by a complete new version; a failed
// save leaves it as it was and says why.

#include "document/core/SubtitleItem.h"
#include "document/core/SubtitleStyle.h"
#include "platform/core/SafeFile.h"

#include <QFuture>

#include <optional>

class QThreadPool;

enum class DocumentFormat { Srt, WebVtt, PlainText, Ass };

// The format a file name asks for: .srt, .vtt, .txt or .ass (any case);
// absent for anything else (SSA is read, not written back).
std::optional<DocumentFormat> documentFormatForPath(const QString& path);

// The file content in that format (renumbers the cues, as written); an ASS
// script carries `style`. A text file ends with a line break.
QByteArray documentContent(SubtitleList cues, DocumentFormat format, const SubtitleStyle& style = {});

// Writes the cues to `path` as UTF-8, in `format` or else the one the file
// name asks for. An existing file keeps its permissions; a new one is made as
// the user's umask says (it is the user's document, not the app's data).
WriteResult saveDocument(const QString& path, const SubtitleList& cues, std::optional<DocumentFormat> format = {},
                         const SubtitleStyle& style = {});

// The same on a worker thread (`pool`, or the global pool): for big documents
// the UI thread only hands over the cue list.
QFuture<WriteResult> saveDocumentInBackground(const QString& path, const SubtitleList& cues,
                                              std::optional<DocumentFormat> format = {},
                                              QThreadPool* pool = nullptr, const SubtitleStyle& style = {});
