#include "ai/core/AiSettings.h"

#include "ai/core/AiProviders.h"

QStringList AiSettings::providers()
{
    QStringList names;
    for (const AiProviderInfo& provider : aiProviderTable())
        names.append(provider.name);
    return names;
}

QStringList AiSettings::targetLanguages()
{
    return QStringLiteral(
               "Burmese,English,Thai,Korean,Japanese,Chinese,Hindi,French,Spanish,German,Russian,Arabic,"
               "Bengali,Portuguese,Urdu,Indonesian,Italian,Turkish,Vietnamese,Tamil,Telugu,Marathi,Punjabi,"
               "Gujarati,Malayalam,Kannada,Odia,Malay,Filipino,Persian,Pashto,Kurdish,Hebrew,Greek,Dutch,"
               "Swedish,Norwegian,Danish,Finnish,Polish,Hungarian,Czech,Slovak,Romanian,Bulgarian,Ukrainian,"
               "Lao,Khmer,Sinhala,Mongolian")
        .split(QLatin1Char(','));
}
