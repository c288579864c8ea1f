/*
 * Copies the settings' style and replaces only its font family with a name a reader of the script
 * can find. A "Custom Font" choice without a custom name takes the else branch like any other
 * family, falling back to the system's general font when fontFamilyOrNull gives none.
 */
#include "preview/core/AssStyle.h"

#include "platform/core/AppFonts.h"
#include "preview/core/StyleSettings.h"

#include <QFontDatabase>

SubtitleStyle styleForAss(const StyleSettings& settings)
{
    SubtitleStyle style = settings.style();
    if (style.fontFamily == fontCustom && settings.customFontName())
        style.fontFamily = *settings.customFontName();
    else
        style.fontFamily = fontFamilyOrNull(style.fontFamily)
                               .value_or(QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
    return style;
}
