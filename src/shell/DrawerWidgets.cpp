// The drawer's own controls: sliders, switch tiles, sections and the colour picker.
#include "shell/SettingsDrawer.h"
#include "shell/DrawerParts.h"

using namespace drawer;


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
        auto* row = SettingsDrawer::buildRgbSlider(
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
