#include "shell/SettingsDrawer.h"

#include "ai/SpeechLanguageSetting.h"
#include "ai/core/AiProviders.h"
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
#include <QSvgRenderer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Material glyphs (24 x 24 view box).
namespace glyphs {
const char* visibility =
    "M12 4.5C7 4.5 2.73 7.61 1 12c1.73 4.39 6 7.5 11 7.5s9.27-3.11 11-7.5c-1.73-4.39-6-7.5-11-7.5zM12 17c-2.76 "
    "0-5-2.24-5-5s2.24-5 5-5 5 2.24 5 5-2.24 5-5 5zm0-8c-1.66 0-3 1.34-3 3s1.34 3 3 3 3-1.34 3-3-1.34-3-3-3z";
const char* visibilityOff =
    "M12 7c2.76 0 5 2.24 5 5 0 .65-.13 1.26-.36 1.83l2.92 2.92c1.51-1.26 2.7-2.89 3.43-4.75-1.73-4.39-6-7.5-11-7.5"
    "-1.4 0-2.74.25-3.98.7l2.16 2.16C10.74 7.13 11.35 7 12 7zM2 4.27l2.28 2.28.46.46C3.08 8.3 1.78 10.02 1 12c1.73 "
    "4.39 6 7.5 11 7.5 1.55 0 3.03-.3 4.38-.84l.42.42L19.73 22 21 20.73 3.27 3 2 4.27zM7.53 9.8l1.55 1.55c-.05.21-.08"
    ".43-.08.65 0 1.66 1.34 3 3 3 .22 0 .44-.03.65-.08l1.55 1.55c-.67.33-1.41.53-2.2.53-2.76 0-5-2.24-5-5 0-.79.2-1.53"
    ".53-2.2zm4.31-.78l3.15 3.15.02-.16c0-1.66-1.34-3-3-3l-.17.01z";
const char* textFields = "M2.5 4v3h5v12h3V7h5V4h-13zm19 5h-9v3h3v7h3v-7h3V9z";
const char* refresh =
    "M17.65 6.35C16.2 4.9 14.21 4 12 4c-4.42 0-7.99 3.58-7.99 8s3.57 8 7.99 8c3.73 0 6.84-2.55 7.73-6h-2.08c-.82 "
    "2.33-3.04 4-5.65 4-3.31 0-6-2.69-6-6s2.69-6 6-6c1.66 0 3.14.69 4.22 1.78L13 11h7V4l-2.35 2.35z";
const char* image =
    "M21 19V5c0-1.1-.9-2-2-2H5c-1.1 0-2 .9-2 2v14c0 1.1.9 2 2 2h14c1.1 0 2-.9 2-2zM8.5 13.5l2.5 3.01L14.5 12l4.5 "
    "6H5l3.5-4.5z";
const char* folder = "M10 4H4c-1.1 0-1.99.9-1.99 2L2 18c0 1.1.9 2 2 2h16c1.1 0 2-.9 2-2V8c0-1.1-.9-2-2-2h-8l-2-2z";
const char* check = "M9 16.17L4.83 12l-1.42 1.41L9 19 21 7l-1.41-1.41z";
const char* expandMore = "M16.59 8.59L12 13.17 7.41 8.59 6 10l6 6 6-6z";
} // namespace glyphs

QPixmap glyphPixmap(const char* path, const QColor& color, int size)
{
    const QByteArray svg = QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'><path fill='")
                           + color.name().toLatin1() + QByteArrayLiteral("' d='") + path
                           + QByteArrayLiteral("'/></svg>");
    QSvgRenderer renderer(svg);
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    renderer.render(&p);
    return pm;
}

QIcon glyph(const char* path, const QColor& color)
{
    QIcon icon;
    for (int size : {18, 24, 48})
        icon.addPixmap(glyphPixmap(path, color, size));
    return icon;
}

const QColor kAccent = AppTheme::blueAccent;
const QColor kDimText(255, 255, 255, 179);

// The drawer's title style: small, bold, accent coloured.
QFont titleFont(const QFont& base)
{
    QFont f = base;
    f.setPixelSize(12);
    f.setBold(true);
    return f;
}

QLabel* titleLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(titleFont(label->font()));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, kAccent);
    label->setPalette(pal);
    return label;
}

QLabel* captionLabel(const QString& text, QWidget* parent)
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

QFrame* divider(QWidget* parent)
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

QPixmap squareSwatch(quint32 argb)
{
    QPixmap pm(16, 16);
    pm.fill(QColor::fromRgba(argb));
    QPainter p(&pm);
    p.setPen(QColor(255, 255, 255, 60));
    p.drawRect(pm.rect().adjusted(0, 0, -1, -1));
    return pm;
}

QPixmap circleSwatch(quint32 argb)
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

QString wholeNumber(double v)
{
    return QString::number(std::lround(v));
}

QString percent(double v)
{
    return wholeNumber(v) + QStringLiteral("%");
}

void setIndexQuietly(QComboBox* menu, int index)
{
    if (menu->currentIndex() == index || menu->view()->isVisible())
        return;
    const QSignalBlocker block(menu);
    menu->setCurrentIndex(index);
}

int indexOfColor(const QList<QPair<QString, quint32>>& palette, quint32 argb)
{
    for (int i = 0; i < palette.size(); ++i)
        if (palette[i].second == argb)
            return i;
    return -1;
}

} // namespace

// ===================================================================== slider

DrawerSlider::DrawerSlider(const QString& title, double min, double max, int steps,
                           std::function<QString(double)> shown, QWidget* parent)
    : QWidget(parent), _title(title), _min(min), _max(max), _steps(std::max(1, steps)), _shown(std::move(shown))
{
    setObjectName(title);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(0);
    auto* head = new QHBoxLayout;
    head->setContentsMargins(16, 0, 16, 0);
    auto* titleText = new QLabel(title, this);
    head->addWidget(titleText, 1);
    _valueLabel = new QLabel(this);
    _valueLabel->setObjectName(QStringLiteral("value"));
    QPalette pal = _valueLabel->palette();
    pal.setColor(QPalette::WindowText, kDimText);
    _valueLabel->setPalette(pal);
    _valueLabel->setVisible(bool(_shown));
    head->addWidget(_valueLabel);
    column->addLayout(head);

    _slider = new QSlider(Qt::Horizontal, this);
    _slider->setAccessibleName(title);
    _slider->setFocusPolicy(Qt::StrongFocus);
    _slider->setRange(0, _steps);
    _slider->setSingleStep(steps == continuousSteps ? 10 : 1);
    _slider->setPageStep(std::max(1, _steps / 10));
    _slider->setMinimumHeight(32);
    auto* sliderRow = new QHBoxLayout;
    sliderRow->setContentsMargins(12, 0, 12, 0);
    sliderRow->addWidget(_slider);
    column->addLayout(sliderRow);

    connect(_slider, &QSlider::valueChanged, this, [this](int position) {
        const double v = valueAt(position);
        showValue(v);
        emit moved(v);
        // Keys, the wheel and clicks on the groove finish at once.
        if (!_slider->isSliderDown())
            emit committed(v);
    });
    connect(_slider, &QSlider::sliderReleased, this, [this] { emit committed(value()); });
}

double DrawerSlider::valueAt(int position) const
{
    if (position >= _steps)
        return _max;  // exactly the end, without rounding error
    return _min + (_max - _min) * double(position) / double(_steps);
}

int DrawerSlider::positionFor(double v) const
{
    if (!std::isfinite(v) || _max <= _min)
        return 0;
    const double t = (std::clamp(v, _min, _max) - _min) / (_max - _min);
    return int(std::lround(t * _steps));
}

double DrawerSlider::value() const
{
    return valueAt(_slider->value());
}

QString DrawerSlider::valueText() const
{
    return _valueLabel->isVisibleTo(this) ? _valueLabel->text() : QString();
}

void DrawerSlider::showValue(double v)
{
    if (_shown)
        _valueLabel->setText(_shown(v));
}

void DrawerSlider::setValue(double v)
{
    if (_slider->isSliderDown())
        return;  // the user's hand wins while it holds the handle
    const QSignalBlocker block(_slider);
    _slider->setValue(positionFor(v));
    showValue(std::isfinite(v) ? std::clamp(v, _min, _max) : _min);
}

// ===================================================================== switch

SwitchTile::SwitchTile(const QString& title, const QString& subtitle, QWidget* parent)
    : QAbstractButton(parent), _subtitle(subtitle)
{
    setObjectName(title);
    setText(title);
    setAccessibleName(title);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void SwitchTile::setSubtitle(const QString& subtitle)
{
    if (_subtitle == subtitle)
        return;
    const bool heightChanges = _subtitle.isEmpty() != subtitle.isEmpty();
    _subtitle = subtitle;
    setToolTip(subtitle);
    if (heightChanges)
        updateGeometry();
    update();
}

QSize SwitchTile::sizeHint() const
{
    return QSize(fontMetrics().horizontalAdvance(text()) + 96, _subtitle.isEmpty() ? 48 : 60);
}

QSize SwitchTile::minimumSizeHint() const
{
    return QSize(96, sizeHint().height());
}

void SwitchTile::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (hasFocus())
        p.fillRect(rect(), QColor(255, 255, 255, 31));

    const bool on = isChecked();
    const bool enabled = isEnabled();
    // The switch: a track with a round thumb at its end.
    const QRectF track(width() - 16 - 36, height() / 2.0 - 7, 36, 14);
    QColor trackColor = on ? QColor(kAccent.red(), kAccent.green(), kAccent.blue(), 128) : QColor(255, 255, 255, 77);
    QColor thumbColor = on ? kAccent : QColor(0xBD, 0xBD, 0xBD);
    if (!enabled) {
        trackColor.setAlpha(40);
        thumbColor = QColor(0x42, 0x42, 0x42);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(trackColor);
    p.drawRoundedRect(track, 7, 7);
    const QPointF thumb(on ? track.right() - 8 : track.left() + 8, track.center().y());
    p.setBrush(QColor(0, 0, 0, 90));
    p.drawEllipse(thumb + QPointF(0, 1), 10, 10);
    p.setBrush(thumbColor);
    p.drawEllipse(thumb, 10, 10);

    const int textRight = int(track.left()) - 12;
    const QColor textColor = enabled ? QColor(Qt::white) : QColor(0x75, 0x75, 0x75);
    QFont titleFontUsed = font();
    p.setFont(titleFontUsed);
    p.setPen(textColor);
    const QFontMetrics fm(titleFontUsed);
    if (_subtitle.isEmpty()) {
        p.drawText(QRect(16, 0, textRight - 16, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   fm.elidedText(text(), Qt::ElideRight, textRight - 16));
        return;
    }
    QFont small = font();
    small.setPixelSize(std::max(9, font().pixelSize() > 0 ? font().pixelSize() - 2 : 11));
    const QFontMetrics sm(small);
    const int block = fm.height() + 2 + sm.height();
    const int top = (height() - block) / 2;
    p.drawText(QRect(16, top, textRight - 16, fm.height()), Qt::AlignVCenter | Qt::AlignLeft,
               fm.elidedText(text(), Qt::ElideRight, textRight - 16));
    p.setFont(small);
    p.setPen(enabled ? kDimText : QColor(0x61, 0x61, 0x61));
    p.drawText(QRect(16, top + fm.height() + 2, textRight - 16, sm.height()), Qt::AlignVCenter | Qt::AlignLeft,
               sm.elidedText(_subtitle, Qt::ElideRight, textRight - 16));
}

// ==================================================================== section

DrawerSection::DrawerSection(const QString& title, bool expanded, QWidget* parent) : QWidget(parent)
{
    setObjectName(title);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new SectionHeader(title, this);
    _header = header;
    column->addWidget(_header);
    _content = new QWidget(this);
    _contentLayout = new QVBoxLayout(_content);
    _contentLayout->setContentsMargins(0, 0, 0, 8);
    _contentLayout->setSpacing(6);
    column->addWidget(_content);
    setExpanded(expanded);
    connect(_header, &QAbstractButton::clicked, this, [this](bool open) {
        setExpanded(open);
        emit expansionChanged(open);
    });
}

bool DrawerSection::isExpanded() const
{
    return _header->isChecked();
}

void DrawerSection::setExpanded(bool expanded)
{
    _header->setChecked(expanded);
    _content->setVisible(expanded);
}

// ============================================================= colour picker

RgbSliderRow::RgbSliderRow(const QString& label, std::function<void(double)> onChanged, int value, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(label);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* name = new QLabel(label, this);
    name->setFixedWidth(16);
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    row->addWidget(name);
    _slider = new QSlider(Qt::Horizontal, this);
    _slider->setAccessibleName(label);
    _slider->setFocusPolicy(Qt::StrongFocus);
    _slider->setRange(0, 255);
    _slider->setPageStep(16);
    row->addWidget(_slider, 1);
    _value = new QLabel(this);
    _value->setFixedWidth(32);
    _value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(_value);
    setChannelValue(value);
    connect(_slider, &QSlider::valueChanged, this, [this, onChanged](int v) {
        _value->setText(QString::number(v));
        if (onChanged)
            onChanged(double(v));
    });
}

QString RgbSliderRow::valueText() const
{
    return _value->text();
}

void RgbSliderRow::setChannelValue(int value)
{
    const int v = std::clamp(value, 0, 255);
    _value->setText(QString::number(v));
    if (_slider->value() == v || _slider->isSliderDown())
        return;
    const QSignalBlocker block(_slider);
    _slider->setValue(v);
}

OverlayColorPicker::OverlayColorPicker(quint32 initial, const QString& title, QWidget* parent)
    : QDialog(parent, Qt::Popup), _color(initial)
{
    setObjectName(QStringLiteral("overlayColorPicker"));
    // The click that closes the picker from outside goes no further (it
    // would otherwise close the drawer behind it).
    setAttribute(Qt::WA_NoMouseReplay);
    setWindowTitle(title);
    setAccessibleName(title);
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral(
        "#overlayColorPicker { background: #424242; border: 1px solid #616161; border-radius: 10px; }"
        "#overlayColorPicker QPushButton { background: transparent; color: #448AFF; border: none;"
        " padding: 8px 12px; font-weight: bold; }"
        "#overlayColorPicker QPushButton:focus { background: rgba(68, 138, 255, 40); }"
        "#overlayColorPicker QPushButton:hover { background: rgba(68, 138, 255, 25); }"));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 12);
    column->setSpacing(16);
    auto* heading = new QLabel(title, this);
    QFont big = heading->font();
    big.setPixelSize(20);
    big.setBold(true);
    heading->setFont(big);
    column->addWidget(heading);

    auto* content = new QWidget(this);
    content->setFixedWidth(320);
    auto* contentColumn = new QVBoxLayout(content);
    contentColumn->setContentsMargins(0, 0, 0, 0);
    contentColumn->setSpacing(12);

    // 36-unit swatches 10 apart fit seven to a row in 320 units.
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);
    constexpr int perRow = 7;
    const QList<quint32>& swatches = SettingsDrawerOps::colorPickerSwatches();
    for (int i = 0; i < swatches.size(); ++i) {
        auto* swatch = new SwatchButton(swatches[i], content);
        const quint32 argb = swatches[i];
        connect(swatch, &QAbstractButton::clicked, this, [this, argb] { setColor(argb); });
        grid->addWidget(swatch, i / perRow, i % perRow);
        _swatches << swatch;
    }
    grid->setColumnStretch(perRow, 1);
    contentColumn->addLayout(grid);

    const QStringList labels{QStringLiteral("R"), QStringLiteral("G"), QStringLiteral("B")};
    for (int channel = 0; channel < 3; ++channel) {
        auto* row = SettingsDrawer::_buildRgbSlider(
            labels[channel],
            [this, channel](double v) { setColor(SettingsDrawerOps::withChannel(_color, channel, v)); },
            SettingsDrawerOps::channelOf(_color, channel), content);
        contentColumn->addWidget(row);
        _rows << row;
    }
    column->addWidget(content);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    _cancel = new QPushButton(QStringLiteral("CANCEL"), this);
    _apply = new QPushButton(QStringLiteral("APPLY"), this);
    _apply->setDefault(true);
    for (QPushButton* b : {_cancel, _apply}) {
        b->setCursor(Qt::PointingHandCursor);
        buttons->addWidget(b);
    }
    column->addLayout(buttons);
    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_apply, &QPushButton::clicked, this, &QDialog::accept);
    setColor(initial);
}

void OverlayColorPicker::setColor(quint32 argb)
{
    _color = argb;
    for (QAbstractButton* b : _swatches)
        b->setChecked(static_cast<SwatchButton*>(b)->argb == argb);
    for (int channel = 0; channel < _rows.size(); ++channel)
        _rows[channel]->setChannelValue(SettingsDrawerOps::channelOf(argb, channel));
}

// ===================================================================== drawer

SettingsDrawer* _buildDrawer(AppContext& state)
{
    return new SettingsDrawer(state);
}

SettingsDrawer::SettingsDrawer(AppContext& state, QWidget* parent) : QWidget(parent), _state(state)
{
    setObjectName(QStringLiteral("settingsDrawer"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    setStyleSheet(QStringLiteral(
        "QPushButton[outlined=\"true\"] { background: transparent; color: #448AFF; text-align: left;"
        " border: 1px solid rgba(255, 255, 255, 61); border-radius: 4px; padding: 8px 12px; }"
        "QPushButton[outlined=\"true\"]:hover { background: rgba(68, 138, 255, 20); }"
        "QPushButton[outlined=\"true\"]:focus { border: 2px solid #448AFF; padding: 7px 11px; }"
        "QPushButton[outlined=\"true\"]:disabled { color: #757575; }"
        "QLineEdit:disabled { color: #757575; border-color: #424242; }"
        "QLineEdit#apiKeyField { lineedit-password-character: 8226; padding-right: 36px; }"
        "QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }"
        "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 64); border-radius: 4px; min-height: 32px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _scroll = new QScrollArea(this);
    _scroll->setObjectName(QStringLiteral("drawerScroll"));
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->viewport()->setAutoFillBackground(false);
    _content = new QWidget;
    _content->setObjectName(QStringLiteral("drawerContent"));
    buildControls();
    _scroll->setWidget(_content);
    outer->addWidget(_scroll);

    // The drawer shows the style, the watermark and logo, the AI settings and the folder.
    connect(&_state.style, &StyleSettings::styleChanged, this, &SettingsDrawer::refresh);
    connect(&_state.style, &StyleSettings::customFontChanged, this, &SettingsDrawer::refresh);
    connect(&_state.overlays, &WatermarkLogoSettings::watermarkChanged, this, &SettingsDrawer::refresh);
    connect(&_state.overlays, &WatermarkLogoSettings::logoChanged, this, &SettingsDrawer::refresh);
    connect(&_state.ai, &AiSettings::changed, this, &SettingsDrawer::refresh);
    connect(&_state.outputFolder, &OutputFolder::changed, this, &SettingsDrawer::refresh);
    refresh();
}

SettingsDrawer::~SettingsDrawer() = default;

QWidget* SettingsDrawer::_buildDrawerItem(QWidget* control, const QString& title)
{
    auto* item = new QWidget;
    item->setObjectName(title);
    auto* column = new QVBoxLayout(item);
    column->setContentsMargins(16, 8, 16, 8);
    column->setSpacing(6);
    column->addWidget(titleLabel(title, item));
    column->addWidget(control);
    return item;
}

DrawerSection* SettingsDrawer::_buildDrawerSection(const QList<QWidget*>& children, bool initiallyExpanded,
                                                   std::function<void(bool)> onExpansionChanged, const QString& title)
{
    auto* section = new DrawerSection(title, initiallyExpanded);
    for (QWidget* child : children)
        section->contentLayout()->addWidget(child);
    if (onExpansionChanged)
        connect(section, &DrawerSection::expansionChanged, this, std::move(onExpansionChanged));
    return section;
}

QPushButton* SettingsDrawer::_buildColorButton(const QString& title, std::function<void()> onPressed, quint32 argb)
{
    auto* button = new OutlinedButton(QIcon(), title, nullptr);
    button->setObjectName(title);
    button->setIconSize(QSize(18, 18));
    setColorButtonColor(button, argb);
    if (onPressed)
        connect(button, &QPushButton::clicked, this, std::move(onPressed));
    return button;
}

void SettingsDrawer::setColorButtonColor(QPushButton* button, quint32 argb)
{
    const QVariant shown = button->property("argb");
    if (shown.isValid() && shown.toUInt() == argb)
        return;
    button->setProperty("argb", argb);
    button->setIcon(QIcon(circleSwatch(argb)));
}

RgbSliderRow* SettingsDrawer::_buildRgbSlider(const QString& label, std::function<void(double)> onChanged, int value,
                                              QWidget* parent)
{
    return new RgbSliderRow(label, std::move(onChanged), value, parent);
}

QCoro::Task<void> SettingsDrawer::_showOverlayColorPicker(quint32 initial, std::function<void(quint32)> onApply,
                                                          QString title)
{
    QPointer<SettingsDrawer> self(this);
    if (_picker)
        _picker->reject();
    auto* picker = new OverlayColorPicker(initial, title, this);
    _picker = picker;
    QPointer<OverlayColorPicker> guard(picker);
    picker->adjustSize();
    const QRect frame = window()->geometry();
    picker->move(frame.center() - QPoint(picker->width() / 2, picker->height() / 2));
    picker->show();
    picker->raise();
    picker->activateWindow();
    if (!picker->swatches().isEmpty()) {
        QAbstractButton* focus = picker->swatches().first();
        for (QAbstractButton* b : picker->swatches())
            if (b->isChecked())
                focus = b;
        focus->setFocus();
    }

    const int result = co_await qCoro(picker, &QDialog::finished);
    if (!guard)
        co_return;
    const quint32 chosen = guard->color();
    guard->deleteLater();
    if (!self)
        co_return;
    if (result == QDialog::Accepted && onApply)
        onApply(chosen);
}

QStringList SettingsDrawer::_availableFontChoices() const
{
    return SettingsDrawerOps(_state)._availableFontChoices();
}

QString SettingsDrawer::_fontChoiceLabel(const QString& choice) const
{
    return SettingsDrawerOps(_state)._fontChoiceLabel(choice);
}

QCoro::Task<void> SettingsDrawer::_selectFontFamily(QString choice)
{
    return SettingsDrawerOps(_state)._selectFontFamily(std::move(choice));
}

QCoro::Task<void> SettingsDrawer::_pickCustomFont()
{
    return SettingsDrawerOps(_state)._pickCustomFont();
}

QComboBox* SettingsDrawer::makeMenu(const QString& name)
{
    auto* menu = new ElidingComboBox;
    menu->setObjectName(name);
    menu->setAccessibleName(name);
    menu->setFocusPolicy(Qt::StrongFocus);
    menu->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    menu->setMinimumContentsLength(6);
    menu->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    menu->setMaxVisibleItems(12);
    guardWheel(menu);
    return menu;
}

// Inside the scrolling list the wheel scrolls; it changes a slider or a
// menu only while that control has the keyboard focus.
void SettingsDrawer::guardWheel(QWidget* control)
{
    control->installEventFilter(this);
}

bool SettingsDrawer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _apiKeyField && event->type() == QEvent::Resize) {
        // The eye button sits inside the field at its right end.
        const int side = 30;
        _apiKeyToggle->setGeometry(_apiKeyField->width() - side - 4, (_apiKeyField->height() - side) / 2, side, side);
    }
    if (event->type() == QEvent::Wheel) {
        auto* control = qobject_cast<QWidget*>(watched);
        if (control && !control->hasFocus()) {
            QCoreApplication::sendEvent(_scroll->verticalScrollBar(), event);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

DrawerSlider* SettingsDrawer::addSlider(QVBoxLayout* into, const QString& title, double min, double max, int steps,
                                        std::function<QString(double)> shown, std::function<void(double)> onMoved)
{
    auto* slider = new DrawerSlider(title, min, max, steps, std::move(shown));
    guardWheel(slider->slider());
    connect(slider, &DrawerSlider::moved, this, std::move(onMoved));
    connect(slider, &DrawerSlider::committed, this, [this] { commitOverlayChange(); });
    _sliders.insert(title, slider);
    into->addWidget(slider);
    return slider;
}

SwitchTile* SettingsDrawer::addSwitch(QVBoxLayout* into, const QString& title, const QString& subtitle,
                                      std::function<void(bool)> onToggled)
{
    auto* tile = new SwitchTile(title, subtitle);
    connect(tile, &QAbstractButton::clicked, this, std::move(onToggled));
    _switches.insert(title, tile);
    into->addWidget(tile);
    return tile;
}

void SettingsDrawer::commitOverlayChange()
{
    SettingsStore(_state)._persistOverlaySettings();
}

void SettingsDrawer::buildControls()
{
    AppContext& s = _state;
    auto* list = new QVBoxLayout(_content);
    list->setContentsMargins(0, 0, 0, 16);
    list->setSpacing(0);

    // ---- header
    auto* header = new QWidget(_content);
    header->setObjectName(QStringLiteral("drawerHeader"));
    header->setAttribute(Qt::WA_StyledBackground, true);
    header->setStyleSheet(QStringLiteral("#drawerHeader { background: #121212;"
                                         " border-bottom: 1px solid rgba(255, 255, 255, 31); }"));
    header->setFixedHeight(112);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->addWidget(new RainbowLiveText(QStringLiteral("ORVANE"), 35, header), 0, Qt::AlignCenter);
    list->addWidget(header);
    list->addSpacing(8);

    // ---- AI provider and its model
    auto* providerBox = new QWidget;
    auto* providerColumn = new QVBoxLayout(providerBox);
    providerColumn->setContentsMargins(0, 0, 0, 0);
    providerColumn->setSpacing(4);
    providerColumn->addWidget(captionLabel(QStringLiteral("Choose Provider"), providerBox));
    _providerMenu = makeMenu(QStringLiteral("Choose Provider"));
    _providerMenu->addItems(AiSettings::providers());
    providerColumn->addWidget(_providerMenu);
    providerColumn->addSpacing(4);
    providerColumn->addWidget(captionLabel(QStringLiteral("Model"), providerBox));
    _modelField = new QLineEdit(providerBox);
    _modelField->setObjectName(QStringLiteral("modelField"));
    _modelField->setAccessibleName(QStringLiteral("Model"));
    providerColumn->addWidget(_modelField);
    connect(_providerMenu, &QComboBox::activated, this, [this](int index) {
        if (index < 0 || index >= AiSettings::providers().size())
            return;
        _state.ai.setProvider(AiSettings::providers()[index]);
        SettingsStore(_state).saveSelectedAi();
    });
    connect(_modelField, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (const AiProviderInfo* provider = aiProviderByName(_state.ai.provider())) {
            setAiProviderModel(*provider, text);
            Services::preferences().sync();
        }
    });
    connect(_modelField, &QLineEdit::editingFinished, this, [this] {
        // A cleared field means the provider's default again: show it.
        if (const AiProviderInfo* provider = aiProviderByName(_state.ai.provider()))
            if (_modelField->text().trimmed().isEmpty())
                _modelField->setText(aiProviderModel(*provider));
    });
    list->addWidget(_buildDrawerItem(providerBox, QStringLiteral("AI PROVIDER")));

    // ---- API key
    _apiKeyField = new QLineEdit;
    _apiKeyField->setObjectName(QStringLiteral("apiKeyField"));
    _apiKeyField->setAccessibleName(QStringLiteral("API KEY"));
    _apiKeyField->setPlaceholderText(QStringLiteral("Enter your key"));
    _apiKeyField->setEchoMode(QLineEdit::Password);
    _apiKeyToggle = new QToolButton(_apiKeyField);
    _apiKeyToggle->setObjectName(QStringLiteral("apiKeyVisibility"));
    _apiKeyToggle->setAutoRaise(true);
    _apiKeyToggle->setFocusPolicy(Qt::StrongFocus);
    _apiKeyToggle->setCursor(Qt::PointingHandCursor);
    _apiKeyToggle->setIconSize(QSize(20, 20));
    _apiKeyToggle->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"
                                                "QToolButton:focus { background: rgba(255, 255, 255, 40);"
                                                " border-radius: 4px; }"));
    _apiKeyField->installEventFilter(this);
    connect(_apiKeyField, &QLineEdit::textEdited, this, [this](const QString& text) {
        // Stored on every change, so a cleared field stores an empty key.
        _state.ai.setApiKey(text);
        startGuarded(SettingsStore(_state).saveApiKey(text));
    });
    connect(_apiKeyToggle, &QToolButton::clicked, this, [this] {
        _showApiKey = !_showApiKey;
        refresh();
    });
    list->addWidget(_buildDrawerItem(_apiKeyField, QStringLiteral("API KEY")));

    // ---- language
    _languageMenu = makeMenu(QStringLiteral("LANGUAGE"));
    _languageMenu->addItems(AiSettings::targetLanguages());
    connect(_languageMenu, &QComboBox::activated, this, [this](int index) {
        if (index < 0 || index >= AiSettings::targetLanguages().size())
            return;
        _state.ai.setTargetLanguage(AiSettings::targetLanguages()[index]);
        SettingsStore(_state).saveTargetLanguage();
    });
    list->addWidget(_buildDrawerItem(_languageMenu, QStringLiteral("LANGUAGE")));
    list->addWidget(_buildDrawerItem(new SpeechLanguageSetting(makeMenu(QStringLiteral("SPEECH LANGUAGE"))),
                                     QStringLiteral("SPEECH LANGUAGE")));

    // ---- font
    auto* fontBox = new QWidget;
    auto* fontColumn = new QVBoxLayout(fontBox);
    fontColumn->setContentsMargins(0, 0, 0, 0);
    fontColumn->setSpacing(4);
    fontColumn->addWidget(captionLabel(QStringLiteral("Subtitle/UI Font"), fontBox));
    _fontMenu = makeMenu(QStringLiteral("Subtitle/UI Font"));
    fontColumn->addWidget(_fontMenu);
    fontColumn->addSpacing(6);
    _customFontButton = new OutlinedButton(glyph(glyphs::textFields, kAccent), QStringLiteral("Choose Custom Font"),
                                           fontBox);
    _customFontButton->setObjectName(QStringLiteral("customFontButton"));
    _customFontButton->setIconSize(QSize(18, 18));
    fontColumn->addWidget(_customFontButton);
    connect(_fontMenu, &QComboBox::activated, this, [this](int index) {
        const QString choice = _fontMenu->itemData(index).toString();
        if (choice.isEmpty())
            return;
        startGuarded(_selectFontFamily(choice));
        // Until a font is actually chosen (the picker may still be open or
        // be cancelled) the menu shows the state's family.
        refreshFontMenu();
    });
    connect(_customFontButton, &QPushButton::clicked, this, [this] { startGuarded(_pickCustomFont()); });
    list->addWidget(_buildDrawerItem(fontBox, QStringLiteral("FONT")));

    list->addWidget(divider(_content));

    // ---- subtitle overlay
    {
        auto* rows = new QWidget;
        auto* column = new QVBoxLayout(rows);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);

        addSlider(column, QStringLiteral("Font Size"), SubtitleOverlayController::minFontSize,
                  SubtitleOverlayController::maxFontSize, 234, wholeNumber, [this](double v) {
                      SubtitleOverlayController(_state.document, _state.style).setActiveSubtitleFontSize(v);
                  });
        addSwitch(column, QStringLiteral("Move All Subtitles"), QStringLiteral("Off = move only the current SRT line"),
                  [this](bool on) {
                      _state.style.update([&](SubtitleStyle& style_) { style_.moveAll = on; });
                      commitOverlayChange();
                  });
        addSlider(column, QStringLiteral("Subtitle X"), 0, 1, DrawerSlider::continuousSteps, {}, [this](double v) {
            SubtitleOverlayController c(_state.document, _state.style);
            c.setActiveSubtitlePosition(QPointF(v, c.effectivePosition().y()));
        });
        addSlider(column, QStringLiteral("Subtitle Y"), 0, 1, DrawerSlider::continuousSteps, {}, [this](double v) {
            SubtitleOverlayController c(_state.document, _state.style);
            c.setActiveSubtitlePosition(QPointF(c.effectivePosition().x(), v));
        });

        _resetButton = new OutlinedButton(glyph(glyphs::refresh, kAccent), QStringLiteral("Reset Subtitle Position"),
                                          rows);
        _resetButton->setObjectName(QStringLiteral("resetSubtitlePosition"));
        _resetButton->setIconSize(QSize(18, 18));
        connect(_resetButton, &QPushButton::clicked, this,
                [this] { SubtitleOverlayController(_state.document, _state.style).resetSubtitlePosition(); });
        auto* resetRow = new QHBoxLayout;
        resetRow->setContentsMargins(16, 4, 16, 4);
        resetRow->addWidget(_resetButton);
        column->addLayout(resetRow);

        auto colorMenu = [this](const QString& title, const QList<QPair<QString, quint32>>& palette,
                                quint32 SubtitleStyle::*field) {
            QComboBox* menu = makeMenu(title);
            menu->setIconSize(QSize(16, 16));
            for (const auto& [name, argb] : palette)
                menu->addItem(QIcon(squareSwatch(argb)), name, QVariant::fromValue(argb));
            connect(menu, &QComboBox::activated, this, [this, menu, field](int index) {
                const QVariant v = menu->itemData(index);
                if (!v.isValid())
                    return;
                _state.style.update([&](SubtitleStyle& style) { style.*field = v.toUInt(); });
                commitOverlayChange();
            });
            return menu;
        };
        _textColorMenu = colorMenu(QStringLiteral("Text Color"), SettingsDrawerOps::textColorPalette(),
                                   &SubtitleStyle::textColor);
        column->addWidget(_buildDrawerItem(_textColorMenu, QStringLiteral("Text Color")));
        _backgroundMenu = colorMenu(QStringLiteral("Background"), SettingsDrawerOps::backgroundColorPalette(),
                                    &SubtitleStyle::backgroundColor);
        column->addWidget(_buildDrawerItem(_backgroundMenu, QStringLiteral("Background")));

        addSlider(column, QStringLiteral("Background Transparency"), 0, 100, 100, percent, [this](double v) {
            _state.style.update([&](SubtitleStyle& style_) { style_.backgroundOpacity = v / 100.0; });
        });

        auto colorButtonRow = [this, column](const QString& title, quint32 SubtitleStyle::*field) {
            QPushButton* button = _buildColorButton(
                title,
                [this, title, field] {
                    startGuarded(_showOverlayColorPicker(
                        _state.style.style().*field,
                        [this, field](quint32 argb) {
                            _state.style.update([&](SubtitleStyle& style) { style.*field = argb; });
                            commitOverlayChange();
                        },
                        title));
                },
                _state.style.style().*field);
            auto* holder = new QWidget;
            holder->setObjectName(title + QStringLiteral(" row"));
            auto* row = new QHBoxLayout(holder);
            row->setContentsMargins(16, 2, 16, 2);
            row->addWidget(button);
            column->addWidget(holder);
            return button;
        };

        addSwitch(column, QStringLiteral("Stroke"), {}, [this](bool on) {
            _state.style.update([&](SubtitleStyle& style_) { style_.strokeEnabled = on; });
            commitOverlayChange();
        });
        _strokeColorButton = colorButtonRow(QStringLiteral("Stroke Color"), &SubtitleStyle::strokeColor);
        addSlider(column, QStringLiteral("Stroke Width"), 1, 20, 19, wholeNumber, [this](double v) {
            _state.style.update([&](SubtitleStyle& style_) { style_.strokeWidth = v; });
        });

        addSwitch(column, QStringLiteral("Shadow"), {}, [this](bool on) {
            _state.style.update([&](SubtitleStyle& style_) { style_.shadowEnabled = on; });
            commitOverlayChange();
        });
        _shadowColorButton = colorButtonRow(QStringLiteral("Shadow Color"), &SubtitleStyle::shadowColor);
        addSlider(column, QStringLiteral("Shadow X"), 1, 30, 29, wholeNumber, [this](double v) {
            _state.style.update([&](SubtitleStyle& style_) { style_.shadowX = v; });
        });
        addSlider(column, QStringLiteral("Shadow Y"), 1, 30, 29, wholeNumber, [this](double v) {
            _state.style.update([&](SubtitleStyle& style_) { style_.shadowY = v; });
        });

        _subtitleSection = _buildDrawerSection(
            {rows}, s.subtitleDrawerExpanded,
            [this](bool open) {
                _state.subtitleDrawerExpanded = open;
                commitOverlayChange();
            },
            QStringLiteral("SUBTITLE OVERLAY"));
        list->addWidget(_subtitleSection);
    }

    list->addWidget(divider(_content));

    // ---- watermark and logo
    {
        auto* rows = new QWidget;
        auto* column = new QVBoxLayout(rows);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);

        addSwitch(column, QStringLiteral("Watermark Text"), {}, [this](bool on) {
            _state.overlays.updateWatermark([&](WatermarkSettings& watermark_) { watermark_.enabled = on; });
            commitOverlayChange();
        });
        auto* fieldBox = new QWidget;
        auto* fieldColumn = new QVBoxLayout(fieldBox);
        fieldColumn->setContentsMargins(16, 0, 16, 4);
        fieldColumn->setSpacing(4);
        fieldColumn->addWidget(captionLabel(QStringLiteral("Watermark"), fieldBox));
        _watermarkField = new QLineEdit(fieldBox);
        _watermarkField->setObjectName(QStringLiteral("watermarkField"));
        _watermarkField->setAccessibleName(QStringLiteral("Watermark"));
        tellZawgyiConversions(attachMyanmarUnicodeInputFormatter(_watermarkField), &_state.messages);
        fieldColumn->addWidget(_watermarkField);
        column->addWidget(fieldBox);
        connect(_watermarkField, &QLineEdit::textEdited, this, [this] {
            // The entry's own text: the formatter may have just rewritten it.
            const QString text = _watermarkField->text();
            _watermarkEntry = text;
            _state.overlays.updateWatermark(
                [&](WatermarkSettings& watermark) { watermark.text = _normalizeMyanmarUnicodeText(text); });
            SettingsStore(_state)._persistOverlaySettingsSoon();
        });

        addSlider(column, QStringLiteral("Watermark Size"), 0.35, 4.0, DrawerSlider::continuousSteps,
                  [](double v) { return percent(v * 100); },
                  [this](double v) { OverlayPlacement(_state.document, _state.style, _state.overlays).setWatermarkScale(v); });

        addSwitch(column, QStringLiteral("Logo Image"), QStringLiteral("No logo selected"), [this](bool on) {
            _state.overlays.updateLogo([&](LogoSettings& logo_) { logo_.enabled = on; });
            commitOverlayChange();
        });
        _chooseLogoButton = new OutlinedButton(glyph(glyphs::image, kAccent), QStringLiteral("Choose Logo"), rows);
        _chooseLogoButton->setObjectName(QStringLiteral("chooseLogo"));
        _chooseLogoButton->setIconSize(QSize(18, 18));
        connect(_chooseLogoButton, &QPushButton::clicked, this,
                [this] { startGuarded(LogoImport(_state.overlays, _state.messages).pickLogoImage()); });
        auto* logoRow = new QHBoxLayout;
        logoRow->setContentsMargins(16, 2, 16, 2);
        logoRow->addWidget(_chooseLogoButton);
        column->addLayout(logoRow);

        addSlider(column, QStringLiteral("Logo Size"), 0.1, 5.0, DrawerSlider::continuousSteps,
                  [](double v) { return percent(v * 100); },
                  [this](double v) { OverlayPlacement(_state.document, _state.style, _state.overlays).setLogoScale(v); });
        addSlider(column, QStringLiteral("Logo Opacity"), 0, 100, 100, percent,
                  [this](double v) { OverlayPlacement(_state.document, _state.style, _state.overlays).setLogoOpacity(v / 100.0); });

        _watermarkSection = _buildDrawerSection(
            {rows}, s.watermarkLogoDrawerExpanded,
            [this](bool open) {
                _state.watermarkLogoDrawerExpanded = open;
                commitOverlayChange();
            },
            QStringLiteral("WATERMARK / LOGO"));
        list->addWidget(_watermarkSection);
    }

    list->addWidget(divider(_content));

    // ---- output folder
    auto* folderTile = new DrawerTile(glyph(glyphs::folder, Qt::white), QStringLiteral("Output Folder"), _content);
    folderTile->setObjectName(QStringLiteral("outputFolder"));
    _outputFolderTile = folderTile;
    connect(folderTile, &QAbstractButton::clicked, this,
            [this] { startGuarded(TextExportOps(_state.textExportParts()).pickSavePath()); });
    list->addWidget(folderTile);
    list->addStretch(1);
}

void SettingsDrawer::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (_stale)
        refresh();
}

void SettingsDrawer::refreshFontMenu()
{
    SettingsDrawerOps ops(_state);
    const QStringList choices = ops._availableFontChoices();
    QStringList labels;
    for (const QString& c : choices)
        labels << ops._fontChoiceLabel(c);
    if (labels != _fontMenuLabels && !_fontMenu->view()->isVisible()) {
        const QSignalBlocker block(_fontMenu);
        _fontMenu->clear();
        for (int i = 0; i < choices.size(); ++i) {
            _fontMenu->addItem(labels[i], choices[i]);
            _fontMenu->setItemData(i, labels[i], Qt::ToolTipRole);
        }
        _fontMenuLabels = labels;
    }
    setIndexQuietly(_fontMenu, _fontMenu->findData(ops.shownFontChoice()));
}

void SettingsDrawer::refresh()
{
    // A hidden drawer catches up when it is shown.
    if (!isVisible()) {
        _stale = true;
        return;
    }
    _stale = false;

    const AppContext& s = _state;
    SubtitleOverlayController overlay(_state.document, _state.style);

    // ---- provider, model, key, language
    setIndexQuietly(_providerMenu, int(AiSettings::providers().indexOf(s.ai.provider())));
    const AiProviderInfo* provider = aiProviderByName(s.ai.provider());
    _modelField->setEnabled(provider != nullptr);
    if (provider) {
        _modelField->setPlaceholderText(provider->defaultModel);
        // Typing in the field must not be overwritten by the stored value.
        if (_modelFieldProvider != provider->name || !_modelField->hasFocus()) {
            const QString model = aiProviderModel(*provider);
            if (_modelField->text() != model && !(_modelField->hasFocus() && _modelField->text().trimmed() == model))
                _modelField->setText(model);
        }
        _modelFieldProvider = provider->name;
    } else if (!_modelField->text().isEmpty()) {
        _modelField->clear();
        _modelFieldProvider.clear();
    }

    if (_apiKeyField->text() != s.ai.apiKey())
        _apiKeyField->setText(s.ai.apiKey());
    const QLineEdit::EchoMode echo = _showApiKey ? QLineEdit::Normal : QLineEdit::Password;
    if (_apiKeyField->echoMode() != echo || _apiKeyToggle->icon().isNull()) {
        _apiKeyField->setEchoMode(echo);
        const QString tip = _showApiKey ? QStringLiteral("Hide API key") : QStringLiteral("Show API key");
        _apiKeyToggle->setIcon(glyph(_showApiKey ? glyphs::visibilityOff : glyphs::visibility, kDimText));
        _apiKeyToggle->setToolTip(tip);
        _apiKeyToggle->setAccessibleName(tip);
    }
    if (_inputStyleFamily != s.style.style().fontFamily) {
        _inputStyleFamily = s.style.style().fontFamily;
        applyKeyboardInputStyle(_apiKeyField, s.style.style().fontFamily);
        applyKeyboardInputStyle(_watermarkField, s.style.style().fontFamily);
    }
    setIndexQuietly(_languageMenu, int(AiSettings::targetLanguages().indexOf(s.ai.targetLanguage())));

    // ---- font
    refreshFontMenu();
    const QString customText = s.style.customFontName() ? QStringLiteral("Custom: ") + *s.style.customFontName()
                                                : QStringLiteral("Choose Custom Font");
    if (_customFontButton->text() != customText) {
        _customFontButton->setText(customText);
        _customFontButton->setToolTip(customText);
    }

    // ---- subtitle overlay
    if (_subtitleSection->isExpanded() != s.subtitleDrawerExpanded)
        _subtitleSection->setExpanded(s.subtitleDrawerExpanded);
    _sliders.value(QStringLiteral("Font Size"))->setValue(overlay.effectiveFontSize());
    _switches.value(QStringLiteral("Move All Subtitles"))->setChecked(s.style.style().moveAll);
    const QPointF position = overlay.effectivePosition();
    _sliders.value(QStringLiteral("Subtitle X"))->setValue(position.x());
    _sliders.value(QStringLiteral("Subtitle Y"))->setValue(position.y());
    setIndexQuietly(_textColorMenu, indexOfColor(SettingsDrawerOps::textColorPalette(), s.style.style().textColor));
    setIndexQuietly(_backgroundMenu,
                    indexOfColor(SettingsDrawerOps::backgroundColorPalette(), s.style.style().backgroundColor));
    _sliders.value(QStringLiteral("Background Transparency"))->setValue(s.style.style().backgroundOpacity * 100.0);

    _switches.value(QStringLiteral("Stroke"))->setChecked(s.style.style().strokeEnabled);
    setColorButtonColor(_strokeColorButton, s.style.style().strokeColor);
    _strokeColorButton->parentWidget()->setVisible(s.style.style().strokeEnabled);
    DrawerSlider* strokeWidth = _sliders.value(QStringLiteral("Stroke Width"));
    strokeWidth->setVisible(s.style.style().strokeEnabled);
    strokeWidth->setValue(s.style.style().strokeWidth);

    _switches.value(QStringLiteral("Shadow"))->setChecked(s.style.style().shadowEnabled);
    setColorButtonColor(_shadowColorButton, s.style.style().shadowColor);
    _shadowColorButton->parentWidget()->setVisible(s.style.style().shadowEnabled);
    for (const QString& name : {QStringLiteral("Shadow X"), QStringLiteral("Shadow Y")})
        _sliders.value(name)->setVisible(s.style.style().shadowEnabled);
    _sliders.value(QStringLiteral("Shadow X"))->setValue(s.style.style().shadowX);
    _sliders.value(QStringLiteral("Shadow Y"))->setValue(s.style.style().shadowY);

    // ---- watermark and logo
    if (_watermarkSection->isExpanded() != s.watermarkLogoDrawerExpanded)
        _watermarkSection->setExpanded(s.watermarkLogoDrawerExpanded);
    _switches.value(QStringLiteral("Watermark Text"))->setChecked(s.overlays.watermark().enabled);
    _watermarkField->setEnabled(s.overlays.watermark().enabled);
    // The entry keeps what was typed; only a change from elsewhere replaces it.
    if (_normalizeMyanmarUnicodeText(_watermarkEntry) != s.overlays.watermark().text)
        _watermarkEntry = s.overlays.watermark().text;
    if (_watermarkField->text() != _watermarkEntry)
        _watermarkField->setText(_watermarkEntry);
    DrawerSlider* watermarkSize = _sliders.value(QStringLiteral("Watermark Size"));
    watermarkSize->setValue(s.overlays.watermark().scale);
    watermarkSize->setEnabled(s.overlays.watermark().enabled);

    SwitchTile* logo = _switches.value(QStringLiteral("Logo Image"));
    logo->setChecked(s.overlays.logo().enabled);
    logo->setSubtitle(s.overlays.logo().path ? SettingsDrawerOps::fileNameOfPath(*s.overlays.logo().path) : QStringLiteral("No logo selected"));
    DrawerSlider* logoSize = _sliders.value(QStringLiteral("Logo Size"));
    logoSize->setValue(s.overlays.logo().scale);
    logoSize->setEnabled(s.overlays.logo().enabled);
    DrawerSlider* logoOpacity = _sliders.value(QStringLiteral("Logo Opacity"));
    logoOpacity->setValue(s.overlays.logo().opacity * 100.0);
    logoOpacity->setEnabled(s.overlays.logo().enabled);

    // ---- output folder
    static_cast<DrawerTile*>(_outputFolderTile)->setSubtitle(s.outputFolder.path());
}
