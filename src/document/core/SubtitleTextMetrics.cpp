#include "document/core/SubtitleTextMetrics.h"

bool containsMyanmarText(const QString& text)
{
    // All three blocks lie in the Basic Multilingual Plane, so code units suffice.
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x1000 && u <= 0x109F) || (u >= 0xAA60 && u <= 0xAA7F) || (u >= 0xA9E0 && u <= 0xA9FF))
            return true;
    }
    return false;
}

double subtitleLineHeightForText(const QString& text)
{
    return containsMyanmarText(text) ? 1.42 : 1.22;
}
