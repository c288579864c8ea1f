#include "ai/core/SpeechLanguage.h"

const QList<SpeechLanguage>& speechLanguages()
{
    // Odia and Kurdish are target languages that Whisper does not recognise.
    static const QList<SpeechLanguage> list = [] {
        const char* const pairs[][2] = {
            {"auto", "Auto-detect"}, {"my", "Burmese"},   {"en", "English"},    {"th", "Thai"},
            {"ko", "Korean"},        {"ja", "Japanese"},  {"zh", "Chinese"},    {"hi", "Hindi"},
            {"fr", "French"},        {"es", "Spanish"},   {"de", "German"},     {"ru", "Russian"},
            {"ar", "Arabic"},        {"bn", "Bengali"},   {"pt", "Portuguese"}, {"ur", "Urdu"},
            {"id", "Indonesian"},    {"it", "Italian"},   {"tr", "Turkish"},    {"vi", "Vietnamese"},
            {"ta", "Tamil"},         {"te", "Telugu"},    {"mr", "Marathi"},    {"pa", "Punjabi"},
            {"gu", "Gujarati"},      {"ml", "Malayalam"}, {"kn", "Kannada"},    {"ms", "Malay"},
            {"tl", "Filipino"},      {"fa", "Persian"},   {"ps", "Pashto"},     {"he", "Hebrew"},
            {"el", "Greek"},         {"nl", "Dutch"},     {"sv", "Swedish"},    {"no", "Norwegian"},
            {"da", "Danish"},        {"fi", "Finnish"},   {"pl", "Polish"},     {"hu", "Hungarian"},
            {"cs", "Czech"},         {"sk", "Slovak"},    {"ro", "Romanian"},   {"bg", "Bulgarian"},
            {"uk", "Ukrainian"},     {"lo", "Lao"},       {"km", "Khmer"},      {"si", "Sinhala"},
            {"mn", "Mongolian"},
        };
        QList<SpeechLanguage> out;
        for (const auto& pair : pairs)
            out.append({QString::fromLatin1(pair[0]), QString::fromLatin1(pair[1])});
        return out;
    }();
    return list;
}

QString normalizedSpeechLanguageCode(const QString& code)
{
    const QString c = code.trimmed().toLower();
    for (const SpeechLanguage& language : speechLanguages()) {
        if (language.code == c)
            return c;
    }
    return QStringLiteral("auto");
}

QString speechLanguageName(const QString& code)
{
    for (const SpeechLanguage& language : speechLanguages()) {
        if (language.code == code)
            return language.name;
    }
    return code;
}
