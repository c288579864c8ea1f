#include "shell/core/HomeScreenState.h"

HomeScreenState::HomeScreenState(QObject* parent) : QObject(parent) {}

HomeScreenState::~HomeScreenState()
{
    shutDown();
}

void HomeScreenState::shutDown()
{
    _mounted = false;
    for (QPointer<QTimer>* timer : {&overlayRefreshTimer, &persistOverlayTimer, &mergeEtaTimer}) {
        if (*timer) {
            (*timer)->stop();
            delete timer->data();
        }
        *timer = nullptr;
    }
    if (videoController) {
        videoController->dispose();
        videoController.reset();
    }
}

QStringList HomeScreenState::defaultAiProviders()
{
    return {QStringLiteral("Gemini"), QStringLiteral("OpenAI (GPT-4)"), QStringLiteral("DeepSeek"),
            QStringLiteral("Claude AI"), QStringLiteral("Groq"), QStringLiteral("Grok")};
}

QStringList HomeScreenState::defaultTargetLanguages()
{
    return QStringLiteral(
               "Burmese,English,Thai,Korean,Japanese,Chinese,Hindi,French,Spanish,German,Russian,Arabic,"
               "Bengali,Portuguese,Urdu,Indonesian,Italian,Turkish,Vietnamese,Tamil,Telugu,Marathi,Punjabi,"
               "Gujarati,Malayalam,Kannada,Odia,Malay,Filipino,Persian,Pashto,Kurdish,Hebrew,Greek,Dutch,"
               "Swedish,Norwegian,Danish,Finnish,Polish,Hungarian,Czech,Slovak,Romanian,Bulgarian,Ukrainian,"
               "Lao,Khmer,Sinhala,Mongolian")
        .split(QLatin1Char(','));
}
