#pragma once
// What kind of file a path holds, decided from its first bytes and its name
// (the shared MIME database), never by reading the whole file.

#include <QString>

enum class FileKind { Video, Subtitle, Font, Image, Unknown, Missing };

FileKind detectFileKind(const QString& path);
