#include "document/core/SubtitleMarkup.h"

StyledCueText parseSubtitleMarkup(const QString& cueText)
{
    return {cueText, {}};
}

QString stripSubtitleMarkup(const QString& cueText)
{
    return cueText;
}
