#include "shell/SettingsDrawer.h"
#include "shell/DrawerParts.h"

using namespace drawer;

SettingsDrawer* buildDrawer(AppContext& state)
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

QWidget* SettingsDrawer::buildDrawerItem(QWidget* control, const QString& title)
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

DrawerSection* SettingsDrawer::buildDrawerSection(const QList<QWidget*>& children, bool initiallyExpanded,
                                                   std::function<void(bool)> onExpansionChanged, const QString& title)
{
    auto* section = new DrawerSection(title, initiallyExpanded);
    for (QWidget* child : children)
        section->contentLayout()->addWidget(child);
    if (onExpansionChanged)
        connect(section, &DrawerSection::expansionChanged, this, std::move(onExpansionChanged));
    return section;
}

QPushButton* SettingsDrawer::buildColorButton(const QString& title, std::function<void()> onPressed, quint32 argb)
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

RgbSliderRow* SettingsDrawer::buildRgbSlider(const QString& label, std::function<void(double)> onChanged, int value,
                                              QWidget* parent)
{
    return new RgbSliderRow(label, std::move(onChanged), value, parent);
}

QCoro::Task<void> SettingsDrawer::showOverlayColorPicker(quint32 initial, std::function<void(quint32)> onApply,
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

QStringList SettingsDrawer::availableFontChoices() const
{
    return SettingsDrawerOps(_state).availableFontChoices();
}

QString SettingsDrawer::fontChoiceLabel(const QString& choice) const
{
    return SettingsDrawerOps(_state).fontChoiceLabel(choice);
}

QCoro::Task<void> SettingsDrawer::selectFontFamily(QString choice)
{
    return SettingsDrawerOps(_state).selectFontFamily(std::move(choice));
}

QCoro::Task<void> SettingsDrawer::pickCustomFont()
{
    if (_state.fileIntake)
        co_await _state.fileIntake->pickAndOpen(FileKind::Font);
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

DrawerSlider* SettingsDrawer::addSlider(QVBoxLayout* into, const QString& title, PreferenceKey key, int steps,
                                        std::function<QString(double)> shown, std::function<void(double)> onMoved,
                                        double scale)
{
    const PreferenceEntry& entry = PreferenceSchema::entry(key);
    return addSlider(into, title, entry.minimum * scale, entry.maximum * scale, steps, std::move(shown),
                     std::move(onMoved));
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
    SettingsStore(_state).persistOverlaySettings();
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
    const QStringList choices = ops.availableFontChoices();
    QStringList labels;
    for (const QString& c : choices)
        labels << ops.fontChoiceLabel(c);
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

    refreshAiSection();
    const AppContext& s = _state;
    refreshFontMenu();
    const QString customText = s.style.customFontName() ? QStringLiteral("Custom: ") + *s.style.customFontName()
                                                : QStringLiteral("Choose Custom Font");
    if (_customFontButton->text() != customText) {
        _customFontButton->setText(customText);
        _customFontButton->setToolTip(customText);
    }

    refreshSubtitleSection();
    refreshWatermarkLogoSection();
    refreshTimingSection();
    static_cast<DrawerTile*>(_outputFolderTile)->setSubtitle(s.outputFolder.path());
}

// The provider, its model, the API key and the target language.
void SettingsDrawer::refreshAiSection()
{
    const AppContext& s = _state;
    setIndexQuietly(_providerMenu, _providerMenu->findData(s.ai.provider()));
    const AiProviderInfo* provider = aiProviderById(s.ai.provider());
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
}

void SettingsDrawer::refreshSubtitleSection()
{
    const AppContext& s = _state;
    SubtitleOverlayController overlay(_state.document, _state.style);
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
}

void SettingsDrawer::refreshWatermarkLogoSection()
{
    const AppContext& s = _state;
    if (_watermarkSection->isExpanded() != s.watermarkLogoDrawerExpanded)
        _watermarkSection->setExpanded(s.watermarkLogoDrawerExpanded);
    _switches.value(QStringLiteral("Watermark Text"))->setChecked(s.overlays.watermark().enabled);
    _watermarkField->setEnabled(s.overlays.watermark().enabled);
    // The entry keeps what was typed; only a change from elsewhere replaces it.
    if (normalizeMyanmarUnicodeText(_watermarkEntry) != s.overlays.watermark().text)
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
}
