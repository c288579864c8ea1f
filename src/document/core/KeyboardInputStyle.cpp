#include "document/core/KeyboardInputStyle.h"

#include "platform/core/AppFonts.h"

KeyboardInputStyle keyboardInputStyle(const QString& appFontFamily)
{
    KeyboardInputStyle style;
    style.fontFamily = fontFamilyOrNull(appFontFamily);
    style.fallbackFamilies = appFontFallbackFamilies;
    return style;
}
