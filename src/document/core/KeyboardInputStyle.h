#pragma once
// The text style of every text entry: Myanmar locale, the application font
// with its fallbacks, and roomy lines for stacked Myanmar marks.

#include <QLocale>
#include <QString>
#include <QStringList>

#include <optional>

struct KeyboardInputStyle {
    double lineHeight = 1.35;
    QLocale locale{QLocale::Burmese, QLocale::Myanmar};   // "my_MM"
    std::optional<QString> fontFamily;                   // absent: the system font
    QStringList fallbackFamilies;
};

KeyboardInputStyle keyboardInputStyle(const QString& appFontFamily);
