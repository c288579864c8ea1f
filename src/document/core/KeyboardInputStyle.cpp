#include "document/core/KeyboardInputStyle.h"

#include "shell/core/AppFonts.h"
#include "shell/core/HomeScreenState.h"

KeyboardInputStyle _keyboardInputStyle(const HomeScreenState& state)
{
    KeyboardInputStyle style;
    style.fontFamily = _fontFamilyOrNull(state.appFontFamily);
    style.fallbackFamilies = appFontFallbackFamilies;
    return style;
}
