#pragma once
// What a settings file holds that the app will not use: a key it does not
// know, a key under another type's section, or a value that does not read as
// its type. The app reads such a line as absent, so a hand-written style file
// for the command line would otherwise be half ignored without a word.

#include <QString>
#include <QStringList>

namespace SettingsFileCheck {

// One sentence per line of the file the app ignores, sorted by section and
// key, e.g. "[int] subtitle_stroke_width is ignored: it belongs under
// [real]". Empty when every line is used (or the file cannot be read).
QStringList ignoredLines(const QString& path);

} // namespace SettingsFileCheck
