#pragma once
// Small pieces shared by the settings drawer's files: the glyphs, labels,
// swatches and tiles the drawer is built from.

#include "shell/SettingsDrawer.h"

#include "ai/SpeechLanguageSetting.h"
#include "ai/core/AiProviders.h"
#include "platform/GlyphIcon.h"
#include "document/MyanmarTextEntry.h"
#include "document/core/MyanmarText.h"
#include "export/core/TextExportOps.h"
#include "platform/core/ErrorGuard.h"
#include "preview/core/LogoImport.h"
#include "preview/core/OverlayPlacement.h"
#include "preview/core/SubtitleOverlayController.h"
#include "shell/AppTheme.h"
#include "shell/RainbowLiveText.h"
#include "platform/core/AppFonts.h"
#include "shell/core/SettingsDrawerOps.h"
#include "shell/core/SettingsStore.h"
#include <QCoro/QCoroSignal>
#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace drawer {

// Material glyphs (24 x 24 view box).
namespace glyphs {
inline const char* const visibility =
    "M12 4.5C7 4.5 2.73 7.61 1 12c1.73 4.39 6 7.5 11 7.5s9.27-3.11 11-7.5c-1.73-4.39-6-7.5-11-7.5zM12 17c-2.76 "
    "0-5-2.24-5-5s2.24-5 5-5 5 2.24 5 5-2.24 5-5 5zm0-8c-1.66 0-3 1.34-3 3s1.34 3 3 3 3-1.34 3-3-1.34-3-3-3z";
inline const char* const visibilityOff =
    "M12 7c2.76 0 5 2.24 5 5 0 .65-.13 1.26-.36 1.83l2.92 2.92c1.51-1.26 2.7-2.89 3.43-4.75-1.73-4.39-6-7.5-11-7.5"
    "-1.4 0-2.74.25-3.98.7l2.16 2.16C10.74 7.13 11.35 7 12 7zM2 4.27l2.28 2.28.46.46C3.08 8.3 1.78 10.02 1 12c1.73 "
    "4.39 6 7.5 11 7.5 1.55 0 3.03-.3 4.38-.84l.42.42L19.73 22 21 20.73 3.27 3 2 4.27zM7.53 9.8l1.55 1.55c-.05.21-.08"
    ".43-.08.65 0 1.66 1.34 3 3 3 .22 0 .44-.03.65-.08l1.55 1.55c-.67.33-1.41.53-2.2.53-2.76 0-5-2.24-5-5 0-.79.2-1.53"
    ".53-2.2zm4.31-.78l3.15 3.15.02-.16c0-1.66-1.34-3-3-3l-.17.01z";
inline const char* const textFields = "M2.5 4v3h5v12h3V7h5V4h-13zm19 5h-9v3h3v7h3v-7h3V9z";
inline const char* const refresh =
    "M17.65 6.35C16.2 4.9 14.21 4 12 4c-4.42 0-7.99 3.58-7.99 8s3.57 8 7.99 8c3.73 0 6.84-2.55 7.73-6h-2.08c-.82 "
    "2.33-3.04 4-5.65 4-3.31 0-6-2.69-6-6s2.69-6 6-6c1.66 0 3.14.69 4.22 1.78L13 11h7V4l-2.35 2.35z";
inline const char* const image =
    "M21 19V5c0-1.1-.9-2-2-2H5c-1.1 0-2 .9-2 2v14c0 1.1.9 2 2 2h14c1.1 0 2-.9 2-2zM8.5 13.5l2.5 3.01L14.5 12l4.5 "
    "6H5l3.5-4.5z";
inline const char* const folder = "M10 4H4c-1.1 0-1.99.9-1.99 2L2 18c0 1.1.9 2 2 2h16c1.1 0 2-.9 2-2V8c0-1.1-.9-2-2-2h-8l-2-2z";
inline const char* const check = "M9 16.17L4.83 12l-1.42 1.41L9 19 21 7l-1.41-1.41z";
inline const char* const expandMore = "M16.59 8.59L12 13.17 7.41 8.59 6 10l6 6 6-6z";
} // namespace glyphs

inline QIcon glyph(const char* path, const QColor& color)
{
    return glyphIcon(path, color);
}

inline const QColor kAccent = AppTheme::blueAccent;
inline const QColor kDimText(255, 255, 255, 179);

// The drawer's title style: small, bold, accent coloured.
inline QFont titleFont(const QFont& base)
{
    QFont f = base;
    f.setPixelSize(12);
    f.setBold(true);
    return f;
}

inline QLabel* titleLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(titleFont(label->font()));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, kAccent);
    label->setPalette(pal);
    return label;
}

inline QLabel* captionLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont f = label->font();
    f.setPixelSize(11);
    label->setFont(f);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, kDimText);
    label->setPalette(pal);
    return label;
}

inline QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setObjectName(QStringLiteral("drawerDivider"));
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette pal = line->palette();
    pal.setColor(QPalette::Window, QColor(0x61, 0x61, 0x61));
    line->setPalette(pal);
    return line;
}

inline QPixmap squareSwatch(quint32 argb)
{
    QPixmap pm(16, 16);
    pm.fill(QColor::fromRgba(argb));
    QPainter p(&pm);
    p.setPen(QColor(255, 255, 255, 60));
    p.drawRect(pm.rect().adjusted(0, 0, -1, -1));
    return pm;
}

inline QPixmap circleSwatch(quint32 argb)
{
    const qreal dpr = 2;
    QPixmap pm(QSize(18, 18) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor::fromRgba(argb));
    p.setPen(QPen(QColor(255, 255, 255, 138), 1));
    p.drawEllipse(QRectF(0.5, 0.5, 17, 17));
    return pm;
}

// A drop-down whose shown entry is cut with an ellipsis when too long.
class ElidingComboBox : public QComboBox {
public:
    using QComboBox::QComboBox;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QStylePainter p(this);
        p.setPen(palette().color(QPalette::Text));
        QStyleOptionComboBox opt;
        initStyleOption(&opt);
        p.drawComplexControl(QStyle::CC_ComboBox, opt);
        QRect field = style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
        int room = field.width() - 4;
        if (!opt.currentIcon.isNull())
            room -= opt.iconSize.width() + 4;
        opt.currentText = fontMetrics().elidedText(opt.currentText, Qt::ElideRight, std::max(0, room));
        p.drawControl(QStyle::CE_ComboBoxLabel, opt);
    }
};

// An outlined button whose label is cut with an ellipsis when too long;
// text() keeps the whole label.
class OutlinedButton : public QPushButton {
public:
    OutlinedButton(const QIcon& icon, const QString& text, QWidget* parent) : QPushButton(icon, text, parent)
    {
        setProperty("outlined", true);
        setCursor(Qt::PointingHandCursor);
        setToolTip(text);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }
    QSize minimumSizeHint() const override { return QSize(48, QPushButton::minimumSizeHint().height()); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QStylePainter p(this);
        QStyleOptionButton opt;
        initStyleOption(&opt);
        const QRect contents = style()->subElementRect(QStyle::SE_PushButtonContents, &opt, this);
        int room = contents.width() - 8;
        if (!opt.icon.isNull())
            room -= opt.iconSize.width() + 6;
        opt.text = fontMetrics().elidedText(opt.text, Qt::ElideRight, std::max(0, room));
        p.drawControl(QStyle::CE_PushButton, opt);
    }
};

// A list row: icon, title and a second line in small text that wraps
// anywhere (paths have no spaces). The whole row is the button.
class DrawerTile : public QAbstractButton {
public:
    DrawerTile(const QIcon& icon, const QString& title, QWidget* parent) : QAbstractButton(parent)
    {
        setText(title);
        setAccessibleName(title);
        setCursor(Qt::PointingHandCursor);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 8, 16, 8);
        row->setSpacing(16);
        auto* iconLabel = new QLabel(this);
        iconLabel->setPixmap(icon.pixmap(24, 24));
        row->addWidget(iconLabel, 0, Qt::AlignVCenter);
        auto* column = new QVBoxLayout;
        column->setSpacing(2);
        auto* titleText = new QLabel(title, this);
        _subtitle = new QLabel(this);
        _subtitle->setWordWrap(true);
        QFont small = _subtitle->font();
        small.setPixelSize(9);
        _subtitle->setFont(small);
        QPalette pal = _subtitle->palette();
        pal.setColor(QPalette::WindowText, kDimText);
        _subtitle->setPalette(pal);
        column->addWidget(titleText);
        column->addWidget(_subtitle);
        row->addLayout(column, 1);
        for (QLabel* l : {iconLabel, titleText, _subtitle})
            l->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setSubtitle(const QString& text)
    {
        if (_full == text)
            return;
        _full = text;
        // Break points after each separator so a long path can wrap.
        QString shown = text;
        shown.replace(QLatin1Char('/'), QStringLiteral("/\u200B"));
        _subtitle->setText(shown);
        setToolTip(text);
    }
    QString subtitle() const { return _full; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        if (hasFocus())
            p.fillRect(rect(), QColor(255, 255, 255, 31));
        else if (underMouse())
            p.fillRect(rect(), QColor(255, 255, 255, 15));
    }
    void enterEvent(QEnterEvent* e) override
    {
        update();
        QAbstractButton::enterEvent(e);
    }
    void leaveEvent(QEvent* e) override
    {
        update();
        QAbstractButton::leaveEvent(e);
    }

private:
    QLabel* _subtitle = nullptr;
    QString _full;
};

// The header of a section: title in the drawer's title style and an arrow
// that turns when the section opens.
class SectionHeader : public QAbstractButton {
public:
    SectionHeader(const QString& title, QWidget* parent) : QAbstractButton(parent)
    {
        setText(title);
        setAccessibleName(title);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFont(titleFont(font()));
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return QSize(fontMetrics().horizontalAdvance(text()) + 64, 48); }
    QSize minimumSizeHint() const override { return QSize(64, 48); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (hasFocus())
            p.fillRect(rect(), QColor(255, 255, 255, 31));
        p.setPen(kAccent);
        p.setFont(font());
        const QRect textRect = rect().adjusted(16, 0, -48, 0);
        p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                   fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
        const QPixmap arrow = glyphPixmap(glyphs::expandMore, isChecked() ? kAccent : kDimText, 24);
        p.translate(width() - 16 - 12, height() / 2.0);
        if (isChecked())
            p.rotate(180);
        p.drawPixmap(-12, -12, arrow);
    }
};

// A 36 x 36 round swatch of the colour picker.
class SwatchButton : public QAbstractButton {
public:
    SwatchButton(quint32 argb, QWidget* parent) : QAbstractButton(parent), argb(argb)
    {
        setFixedSize(36, 36);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(QStringLiteral("#%1").arg(argb & 0xFFFFFFu, 6, 16, QLatin1Char('0')).toUpper());
        setToolTip(accessibleName());
    }
    const quint32 argb;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
        p.setBrush(QColor::fromRgba(argb));
        if (isChecked())
            p.setPen(QPen(kAccent, 3));
        else
            p.setPen(QPen(QColor(255, 255, 255, 61), 1));
        p.drawEllipse(r);
        if (isChecked()) {
            const QColor mark = argb == 0xFF000000u ? Qt::white : Qt::black;
            p.drawPixmap(rect().center() - QPoint(9, 9), glyphPixmap(glyphs::check, mark, 18));
        }
        if (hasFocus()) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(Qt::white, 1, Qt::DotLine));
            p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        }
    }
};

inline QString wholeNumber(double v)
{
    return QString::number(std::lround(v));
}

inline QString percent(double v)
{
    return wholeNumber(v) + QStringLiteral("%");
}

inline void setIndexQuietly(QComboBox* menu, int index)
{
    if (menu->currentIndex() == index || menu->view()->isVisible())
        return;
    const QSignalBlocker block(menu);
    menu->setCurrentIndex(index);
}

inline int indexOfColor(const QList<QPair<QString, quint32>>& palette, quint32 argb)
{
    for (int i = 0; i < palette.size(); ++i)
        if (palette[i].second == argb)
            return i;
    return -1;
}

} // namespace drawer
