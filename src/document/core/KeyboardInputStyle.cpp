#include "document/core/KeyboardInputStyle.h"

#include "shell/core/HomeScreenState.h"

namespace {
// The fonts tried, in order, for glyphs the chosen family lacks.
const QStringList fallbackFamilies{QStringLiteral("NotoSansMyanmar"), QStringLiteral("Myanmar Text"),
                                   QStringLiteral("Noto Color Emoji"), QStringLiteral("Segoe UI Emoji"),
                                   QStringLiteral("Apple Color Emoji"), QStringLiteral("Noto Sans"),
                                   QStringLiteral("Roboto")};
} // namespace

KeyboardInputStyle _keyboardInputStyle(const HomeScreenState& state)
{
    KeyboardInputStyle style;
    if (state.appFontFamily != QLatin1String("System Default"))
        style.fontFamily = state.appFontFamily;
    style.fallbackFamilies = fallbackFamilies;
    return style;
}
