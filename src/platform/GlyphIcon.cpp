#include "platform/GlyphIcon.h"

#include <QPainter>
#include <QSvgRenderer>

QPixmap glyphPixmap(const char* svgPath, const QColor& color, int size)
{
    const QByteArray svg = QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'><path fill='")
                           + color.name().toLatin1() + QByteArrayLiteral("' d='") + svgPath
                           + QByteArrayLiteral("'/></svg>");
    QSvgRenderer renderer(svg);
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    return pixmap;
}

QIcon glyphIcon(const char* svgPath, const QColor& color, std::initializer_list<int> sizes)
{
    QIcon icon;
    for (int size : sizes)
        icon.addPixmap(glyphPixmap(svgPath, color, size));
    return icon;
}
