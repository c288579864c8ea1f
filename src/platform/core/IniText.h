#pragma once
// The text of an INI file in the form QSettings (IniFormat) reads back. The
// preferences are written by the app itself rather than by QSettings, whose
// writer can replace the file with a cut-off copy when the disk fills up and
// still report success; reading stays with QSettings.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVariant>

// `values` maps QSettings keys ("section/key", or "key" for [General]) to
// texts, byte arrays or lists of texts; anything else is written as its text.
QByteArray iniText(const QMap<QString, QVariant>& values);
