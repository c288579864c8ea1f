#include "shell/AppTheme.h"

#include "platform/core/AppFonts.h"

#include <QApplication>
#include <QFont>
#include <QGraphicsDropShadowEffect>
#include <QLocale>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

namespace AppTheme {

QString styleSheet()
{
    return QStringLiteral(R"(
QLineEdit, QTextEdit, QPlainTextEdit, QSpinBox, QDoubleSpinBox, QComboBox {
    background-color: rgba(0, 0, 0, 66);
    border: 1px solid #6b6b6b;
    border-radius: 4px;
    padding: 6px 8px;
    color: white;
    selection-background-color: #448AFF;
}
QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus, QSpinBox:focus, QDoubleSpinBox:focus, QComboBox:focus {
    border: 2px solid #448AFF;
}
QFrame[card="true"] {
    background-color: #424242;
    border-radius: 10px;
}
QToolTip {
    background-color: #424242;
    color: white;
    border: 1px solid #616161;
}
)");
}

void apply(QApplication& app, const QString& fontFamily)
{
    if (app.style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0)
        app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    QPalette p;
    p.setColor(QPalette::Window, background);
    p.setColor(QPalette::WindowText, Qt::white);
    p.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    p.setColor(QPalette::AlternateBase, QColor(0x2a, 0x2a, 0x2a));
    p.setColor(QPalette::Text, Qt::white);
    p.setColor(QPalette::PlaceholderText, QColor(0x9e, 0x9e, 0x9e));
    p.setColor(QPalette::Button, QColor(0x30, 0x30, 0x30));
    p.setColor(QPalette::ButtonText, Qt::white);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Highlight, blueAccent);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, blueAccent);
    p.setColor(QPalette::ToolTipBase, card);
    p.setColor(QPalette::ToolTipText, Qt::white);
    p.setColor(QPalette::Light, QColor(0x61, 0x61, 0x61));
    p.setColor(QPalette::Midlight, QColor(0x4a, 0x4a, 0x4a));
    p.setColor(QPalette::Mid, QColor(0x3a, 0x3a, 0x3a));
    p.setColor(QPalette::Dark, QColor(0x21, 0x21, 0x21));
    p.setColor(QPalette::Shadow, Qt::black);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor(0x75, 0x75, 0x75));
    app.setPalette(p);

    if (app.styleSheet() != styleSheet())
        app.setStyleSheet(styleSheet());

    QFont f = app.font();
    f.setFamilies(appFontFamiliesFor(fontFamily));
    app.setFont(f);

    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void makeCard(QWidget* widget)
{
    widget->setProperty("card", true);
    widget->setAttribute(Qt::WA_StyledBackground, true);
    auto* shadow = new QGraphicsDropShadowEffect(widget);
    shadow->setBlurRadius(2.0 * cardElevation);
    shadow->setOffset(0, cardElevation / 2.0);
    shadow->setColor(QColor(0, 0, 0, 160));
    widget->setGraphicsEffect(shadow);
}

} // namespace AppTheme
