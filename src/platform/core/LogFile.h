#pragma once
// The application's log file: every debug, warning and error line also goes
// to <app data>/tessaly.log (user-only), so "Show Log" has something to open
// after the terminal is gone. The file is kept under a few megabytes.

#include <QString>

// Starts copying log lines into the file at `path` (the folder is made
// user-only). Lines still reach the previous handler (stderr).
void installLogFile(const QString& path);
// The file lines are copied to; empty until installLogFile ran.
QString logFilePath();
