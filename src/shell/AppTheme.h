#pragma once
// The application's dark theme: black screens, a blue-accent primary colour,
// dark-grey cards and filled text inputs.

#include <QColor>
#include <QString>

class QApplication;
class QWidget;

namespace AppTheme {
inline const QColor blueAccent = QColor::fromRgba(0xFF448AFF);
inline const QColor background = QColor::fromRgba(0xFF000000);
inline const QColor card = QColor::fromRgba(0xFF424242);
inline constexpr int cardRadius = 10;
inline constexpr int cardElevation = 5;

// Palette, style sheet and font (the family plus the fallback list) for the
// whole application.
void apply(QApplication& app, const QString& fontFamily);
// Gives a widget the card look: dark grey, rounded, with a soft shadow.
void makeCard(QWidget* widget);
QString styleSheet();
} // namespace AppTheme
