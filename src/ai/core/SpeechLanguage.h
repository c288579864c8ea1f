#pragma once
// The spoken language of a video for transcription: "Auto-detect" or one of
// the target languages that the Whisper models know. Stored and passed on by
// its ISO 639-1 code ("auto" for detection), which is what whisper-cli's -l
// and the cloud services' "language" field take.

#include <QList>
#include <QString>

struct SpeechLanguage {
    QString code;   // "auto", "my", "en", …
    QString name;   // shown in the drawer
};

// "Auto-detect" first, then Burmese, English and the other target languages.
const QList<SpeechLanguage>& speechLanguages();
// The code of a stored value; "auto" for an unknown or empty one.
QString normalizedSpeechLanguageCode(const QString& code);
// "Auto-detect" for "auto"; the code itself when unknown.
QString speechLanguageName(const QString& code);
