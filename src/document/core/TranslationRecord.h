#pragma once
// Which cues hold a translation, and of which source text, kept beside a
// saved subtitle file ("film.my.srt" -> "film.my.srt.translation.json"). A
// plain SRT only holds the translated text, so a reopened file would take
// every cue for untranslated; with this record the cues get their source
// text back, and a cue whose text differs from its source counts as
// translated again (as it does in the document, its undo steps and its
// autosave), so a second batch run sends only what is left. A record that no
// longer matches the file (the file was edited elsewhere) is ignored cue by
// cue.

#include "document/core/SubtitleItem.h"

#include <QByteArray>
#include <QString>

// The record's path for a subtitle file.
QString translationRecordPath(const QString& subtitlePath);
// Whether the cue's text differs from its source text.
bool holdsTranslation(const SubtitleItem& cue);
// The record of `cues` (empty when none holds a translation).
QByteArray encodeTranslationRecord(const SubtitleList& cues);
// Gives back their source text to the cues whose text is the recorded
// translation; returns how many. Anything unreadable changes nothing.
int applyTranslationRecord(SubtitleList& cues, const QByteArray& record);
// Writes (or, when no cue holds a translation, removes) the record beside
// `subtitlePath`. False when it could not be written.
bool writeTranslationRecord(const QString& subtitlePath, const SubtitleList& cues);
// Reads the record beside `subtitlePath` into `cues`, when there is one.
int readTranslationRecord(const QString& subtitlePath, SubtitleList& cues);
