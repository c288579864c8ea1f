#pragma once
// Icons drawn from one 24×24 SVG path in one colour (the Material-style
// glyphs of the window), at the pixel sizes a button or menu asks for.

#include <QColor>
#include <QIcon>
#include <QPixmap>

#include <initializer_list>

QPixmap glyphPixmap(const char* svgPath, const QColor& color, int size);
QIcon glyphIcon(const char* svgPath, const QColor& color, std::initializer_list<int> sizes = {18, 24, 48});
