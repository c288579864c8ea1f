#include "ai/core/AiSettings.h"

#include "ai/core/AiProviders.h"

QStringList AiSettings::providers()
{
    QStringList ids;
    for (const AiProviderInfo& provider : aiProviderTable())
        ids.append(provider.id);
    return ids;
}

void AiSettings::setProvider(const QString& idOrName)
{
    // A value no provider answers to is kept as it is: requests then fail
    // with "not a known provider" rather than send the key to another host.
    const AiProviderInfo* info = aiProviderById(idOrName);
    if (!info)
        info = aiProviderByName(idOrName);
    set(m_provider, info ? info->id : idOrName);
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
