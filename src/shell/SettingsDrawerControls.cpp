// The drawer's controls, one section at a time.
#include "shell/SettingsDrawer.h"
#include "shell/DrawerParts.h"


using namespace drawer;

// Fills `_content` with one vertical column, top to bottom in the order of the calls below: the
// fixed header, then the sections. Each section builder appends its own rows and dividers to
// `list`.
void SettingsDrawer::buildControls()
{
    auto* list = new QVBoxLayout(_content);
    // Spacing is zero because each section adds its own gaps and dividers. The 16-pixel bottom
    // margin keeps the last row off the drawer's lower edge.
    list->setContentsMargins(0, 0, 0, 16);
    list->setSpacing(0);

    // ---- header
    auto* header = new QWidget(_content);
    header->setObjectName(QStringLiteral("drawerHeader"));
    // A plain QWidget paints a style-sheet background only with WA_StyledBackground set. The
    // `#drawerHeader` selector matches the object name set above, so the rule does not spread to
    // the header's children.
    header->setAttribute(Qt::WA_StyledBackground, true);
    header->setStyleSheet(QStringLiteral("#drawerHeader { background: #121212;"
                                         " border-bottom: 1px solid rgba(255, 255, 255, 31); }"));
    header->setFixedHeight(112);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->addWidget(new RainbowLiveText(QStringLiteral("ORVANE"), 35, header), 0, Qt::AlignCenter);
    list->addWidget(header);
    list->addSpacing(8);

    buildAiSection(list);
    buildFontSection(list);
    buildSubtitleSection(list);
    buildWatermarkLogoSection(list);
    buildTimingSection(list);
    buildOutputSection(list);
}

void SettingsDrawer::buildAiSection(QVBoxLayout* list)
{
    // The provider, its model and key, and the language to translate into.
    // ---- AI provider and its model
    auto* providerBox = new QWidget;
    auto* providerColumn = new QVBoxLayout(providerBox);
    providerColumn->setContentsMargins(0, 0, 0, 0);
    providerColumn->setSpacing(4);
    providerColumn->addWidget(captionLabel(QStringLiteral("Choose Provider"), providerBox));
    _providerMenu = makeMenu(QStringLiteral("Choose Provider"));
    // Each item's data is the provider's id, and the handler stores that id, not the shown name.
    for (const AiProviderInfo& provider : aiProviderTable())
        _providerMenu->addItem(provider.name, provider.id);
    providerColumn->addWidget(_providerMenu);
    providerColumn->addSpacing(4);
    providerColumn->addWidget(captionLabel(QStringLiteral("Model"), providerBox));
    _modelField = new QLineEdit(providerBox);
    _modelField->setObjectName(QStringLiteral("modelField"));
    _modelField->setAccessibleName(QStringLiteral("Model"));
    providerColumn->addWidget(_modelField);
    // `activated` fires only on a user choice, so when refresh() sets the menu's index, no
    // provider is stored or saved again. A negative index carries no item data, so it is ignored.
    connect(_providerMenu, &QComboBox::activated, this, [this](int index) {
        if (index < 0)
            return;
        _state.ai.setProvider(_providerMenu->itemData(index).toString());
        SettingsStore(_state).saveSelectedAi();
    });
    // `textEdited` fires on typing but not on `setText`, so refresh() and the default restored
    // below never write a model back. The model is stored per provider through
    // `setAiProviderModel`. When `aiProviderById` finds no provider for the current id, the typed
    // text is not stored at all.
    connect(_modelField, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (const AiProviderInfo* provider = aiProviderById(_state.ai.provider())) {
            setAiProviderModel(*provider, text);
            Services::preferences().syncInBackground();
        }
    });
    // The `setText` here does not emit `textEdited`, so showing the default does not store it as a
    // typed model.
    connect(_modelField, &QLineEdit::editingFinished, this, [this] {
        // A cleared field means the provider's default again: show it.
        if (const AiProviderInfo* provider = aiProviderById(_state.ai.provider()))
            if (_modelField->text().trimmed().isEmpty())
                _modelField->setText(aiProviderModel(*provider));
    });
    list->addWidget(buildDrawerItem(providerBox, QStringLiteral("AI PROVIDER")));

    // ---- API key
    _apiKeyField = new QLineEdit;
    _apiKeyField->setObjectName(QStringLiteral("apiKeyField"));
    _apiKeyField->setAccessibleName(QStringLiteral("API KEY"));
    _apiKeyField->setPlaceholderText(QStringLiteral("Enter your key"));
    // The key starts masked. The toggle button below flips `_showApiKey`, which is what chooses
    // whether the key is shown.
    _apiKeyField->setEchoMode(QLineEdit::Password);
    // The button is a child of the field, so it is drawn inside the field's rectangle rather than
    // in the drawer's column.
    _apiKeyToggle = new QToolButton(_apiKeyField);
    _apiKeyToggle->setObjectName(QStringLiteral("apiKeyVisibility"));
    _apiKeyToggle->setAutoRaise(true);
    _apiKeyToggle->setFocusPolicy(Qt::StrongFocus);
    _apiKeyToggle->setCursor(Qt::PointingHandCursor);
    _apiKeyToggle->setIconSize(QSize(20, 20));
    _apiKeyToggle->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"
                                                "QToolButton:focus { background: rgba(255, 255, 255, 40);"
                                                " border-radius: 4px; }"));
    // The field's events pass through this drawer's `eventFilter()` before the field handles them.
    _apiKeyField->installEventFilter(this);
    connect(_apiKeyField, &QLineEdit::textEdited, this, [this](const QString& text) {
        // Stored on every change, so a cleared field stores an empty key.
        _state.ai.setApiKey(text);
        // The state is set before the save starts, so the drawer and any readers of `_state.ai`
        // see the new key even while the save is still running.
        startGuarded(SettingsStore(_state).saveApiKey(text));
    });
    // Only the flag is flipped here; the field and the button are then brought up to date through
    // refresh().
    connect(_apiKeyToggle, &QToolButton::clicked, this, [this] {
        _showApiKey = !_showApiKey;
        refresh();
    });
    list->addWidget(buildDrawerItem(_apiKeyField, QStringLiteral("API KEY")));

    // ---- language
    _languageMenu = makeMenu(QStringLiteral("LANGUAGE"));
    // The items are the language list in its own order, so an item's index is also its index into
    // `targetLanguages()`.
    _languageMenu->addItems(AiSettings::targetLanguages());
    connect(_languageMenu, &QComboBox::activated, this, [this](int index) {
        // Guards the lookup against the list's current size. For example, with five languages an
        // index of 5 or -1 returns without storing anything.
        if (index < 0 || index >= AiSettings::targetLanguages().size())
            return;
        _state.ai.setTargetLanguage(AiSettings::targetLanguages()[index]);
        SettingsStore(_state).saveTargetLanguage();
    });
    list->addWidget(buildDrawerItem(_languageMenu, QStringLiteral("LANGUAGE")));
    // The speech-language menu is handed to `SpeechLanguageSetting`, and no handler for it is
    // connected here.
    list->addWidget(buildDrawerItem(new SpeechLanguageSetting(makeMenu(QStringLiteral("SPEECH LANGUAGE"))),
                                     QStringLiteral("SPEECH LANGUAGE")));

}

void SettingsDrawer::buildFontSection(QVBoxLayout* list)
{
    // The interface font, also the subtitles' font.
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
    // Items whose data is an empty string, which can be any item without a family value, are
    // ignored. Neither the state nor the menu changes for them.
    connect(_fontMenu, &QComboBox::activated, this, [this](int index) {
        const QString choice = _fontMenu->itemData(index).toString();
        if (choice.isEmpty())
            return;
        startGuarded(selectFontFamily(choice));
        // Until a font is actually chosen (the picker may still be open or
        // be cancelled) the menu shows the state's family.
        refreshFontMenu();
    });
    // The custom-font flow runs as a task, so the click handler returns at once while the file
    // picker is open.
    connect(_customFontButton, &QPushButton::clicked, this, [this] { startGuarded(pickCustomFont()); });
    list->addWidget(buildDrawerItem(fontBox, QStringLiteral("FONT")));

    list->addWidget(divider(_content));

}

void SettingsDrawer::buildSubtitleSection(QVBoxLayout* list)
{
    // Size, place, colours, outline and shadow of the subtitle box.
    AppContext& s = _state;
    // ---- subtitle overlay
    auto* rows = new QWidget;
    auto* column = new QVBoxLayout(rows);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    // The Font Size slider has 234 steps over the range declared for `PreferenceKey::FontSize`.
    // Its labels are whole numbers.
    addSlider(column, QStringLiteral("Font Size"), PreferenceKey::FontSize, 234, wholeNumber, [this](double v) {
                  // A slider's run of changes is one undo step.
                  static const int key = SubtitleDocument::newMergeKey();
                  SubtitleOverlayController(_state.document, _state.style).setActiveSubtitleFontSize(v, key);
              });
    // This switch and the other switches and menus call `commitOverlayChange()` right after
    // updating the state. The slider handlers in this section only update the state.
    addSwitch(column, QStringLiteral("Move All Subtitles"), QStringLiteral("Off = move only the current SRT line"),
              [this](bool on) {
                  _state.style.update([&](SubtitleStyle& style_) { style_.moveAll = on; });
                  commitOverlayChange();
              });
    // The X slider is continuous over 0..1 and, having no formatter, shows no value. It keeps the
    // current Y: with an effective position of (0.6, 0.8), a move to 0.25 sets (0.25, 0.8).
    addSlider(column, QStringLiteral("Subtitle X"), 0, 1, DrawerSlider::continuousSteps, {}, [this](double v) {
        static const int key = SubtitleDocument::newMergeKey();
        SubtitleOverlayController c(_state.document, _state.style);
        c.setActiveSubtitlePosition(QPointF(v, c.effectivePosition().y()), key);
    });
    // This is the mirror of the X slider: it keeps the effective X and replaces only Y.
    addSlider(column, QStringLiteral("Subtitle Y"), 0, 1, DrawerSlider::continuousSteps, {}, [this](double v) {
        static const int key = SubtitleDocument::newMergeKey();
        SubtitleOverlayController c(_state.document, _state.style);
        c.setActiveSubtitlePosition(QPointF(c.effectivePosition().x(), v), key);
    });

    _resetButton = new OutlinedButton(glyph(glyphs::refresh, kAccent), QStringLiteral("Reset Subtitle Position"),
                                      rows);
    _resetButton->setObjectName(QStringLiteral("resetSubtitlePosition"));
    _resetButton->setIconSize(QSize(18, 18));
    connect(_resetButton, &QPushButton::clicked, this,
            [this] { SubtitleOverlayController(_state.document, _state.style).resetSubtitlePosition(); });
    auto* resetRow = new QHBoxLayout;
    // The 16-pixel side margins line the button up with the other indented rows of the section.
    resetRow->setContentsMargins(16, 4, 16, 4);
    resetRow->addWidget(_resetButton);
    column->addLayout(resetRow);

    addSubtitleColourRows(column);

    // The section opens as the state last recorded. `setExpanded` notifies no one, so refresh()
    // can reopen or close it without re-entering this callback.
    _subtitleSection = buildDrawerSection(
        {rows}, s.subtitleDrawerExpanded,
        [this](bool open) {
            _state.subtitleDrawerExpanded = open;
            commitOverlayChange();
        },
        QStringLiteral("SUBTITLE OVERLAY"));
    list->addWidget(_subtitleSection);

    list->addWidget(divider(_content));

}

// Text and box colours, the box's transparency, the outline and the shadow.
void SettingsDrawer::addSubtitleColourRows(QVBoxLayout* column)
{
    // Builds one colour menu for a `SubtitleStyle` member. Each item carries its ARGB value as
    // data, and choosing an item writes that value into the given member.
    auto colorMenu = [this](const QString& title, const QList<QPair<QString, quint32>>& palette,
                            quint32 SubtitleStyle::*field) {
        QComboBox* menu = makeMenu(title);
        menu->setIconSize(QSize(16, 16));
        for (const auto& [name, argb] : palette)
            menu->addItem(QIcon(squareSwatch(argb)), name, QVariant::fromValue(argb));
        connect(menu, &QComboBox::activated, this, [this, menu, field](int index) {
            const QVariant v = menu->itemData(index);
            // An item without a valid data value changes nothing. This covers any item added
            // without a colour.
            if (!v.isValid())
                return;
            // The ARGB value was stored as a `QVariant` of `quint32`, so `toUInt()` gives back the
            // same 32 bits.
            _state.style.update([&](SubtitleStyle& style) { style.*field = v.toUInt(); });
            commitOverlayChange();
        });
        return menu;
    };
    _textColorMenu = colorMenu(QStringLiteral("Text Color"), SettingsDrawerOps::textColorPalette(),
                               &SubtitleStyle::textColor);
    column->addWidget(buildDrawerItem(_textColorMenu, QStringLiteral("Text Color")));
    _backgroundMenu = colorMenu(QStringLiteral("Background"), SettingsDrawerOps::backgroundColorPalette(),
                                &SubtitleStyle::backgroundColor);
    column->addWidget(buildDrawerItem(_backgroundMenu, QStringLiteral("Background")));

    // With a scale of 100, the slider covers the declared range times 100 in 100 steps. The
    // handler divides by 100 to store a fraction: a position showing 40 stores 0.40.
    addSlider(
        column, QStringLiteral("Background Transparency"), PreferenceKey::BackgroundOpacity, 100, percent,
        [this](double v) {
            _state.style.update([&](SubtitleStyle& style_) { style_.backgroundOpacity = v / 100.0; });
        },
        100);

    // Builds an outlined colour button in its own indented row, named after the title with " row"
    // appended. The button starts with the member's colour as it is when the section is built.
    auto colorButtonRow = [this, column](const QString& title, quint32 SubtitleStyle::*field) {
        QPushButton* button = buildColorButton(
            title,
            [this, title, field] {
                // The picker starts from the member's value read at click time, so it matches the
                // current style rather than the colour from build time. The value is written and
                // committed only on "APPLY".
                startGuarded(showOverlayColorPicker(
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
    // The Stroke Width slider has 19 whole-number steps over the range declared for
    // `PreferenceKey::StrokeWidth`.
    addSlider(column, QStringLiteral("Stroke Width"), PreferenceKey::StrokeWidth, 19, wholeNumber, [this](double v) {
        _state.style.update([&](SubtitleStyle& style_) { style_.strokeWidth = v; });
    });

    addSwitch(column, QStringLiteral("Shadow"), {}, [this](bool on) {
        _state.style.update([&](SubtitleStyle& style_) { style_.shadowEnabled = on; });
        commitOverlayChange();
    });
    _shadowColorButton = colorButtonRow(QStringLiteral("Shadow Color"), &SubtitleStyle::shadowColor);
    // Each shadow offset has 29 whole-number steps over its own declared range.
    addSlider(column, QStringLiteral("Shadow X"), PreferenceKey::ShadowX, 29, wholeNumber, [this](double v) {
        _state.style.update([&](SubtitleStyle& style_) { style_.shadowX = v; });
    });
    addSlider(column, QStringLiteral("Shadow Y"), PreferenceKey::ShadowY, 29, wholeNumber, [this](double v) {
        _state.style.update([&](SubtitleStyle& style_) { style_.shadowY = v; });
    });
}

void SettingsDrawer::buildWatermarkLogoSection(QVBoxLayout* list)
{
    // The watermark text and the logo picture.
    AppContext& s = _state;
    // ---- watermark and logo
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
    // The field gets an input formatter, and the conversions it reports go to `_state.messages`.
    tellZawgyiConversions(attachMyanmarUnicodeInputFormatter(_watermarkField), &_state.messages);
    fieldColumn->addWidget(_watermarkField);
    column->addWidget(fieldBox);
    connect(_watermarkField, &QLineEdit::textEdited, this, [this] {
        // The entry's own text: the formatter may have just rewritten it.
        const QString text = _watermarkField->text();
        // The raw entry is kept apart from the state, which receives only the normalised text.
        // This is because the two can differ.
        _watermarkEntry = text;
        _state.overlays.updateWatermark(
            [&](WatermarkSettings& watermark) { watermark.text = normalizeMyanmarUnicodeText(text); });
        // Only a save soon is requested here, so a run of keystrokes does not write a save on
        // every character.
        SettingsStore(_state).persistOverlaySettingsSoon();
    });

    // No scale is given, so the slider value stays a fraction. Only its label is multiplied: 0.5
    // is shown as `percent(50)`.
    addSlider(column, QStringLiteral("Watermark Size"), PreferenceKey::WatermarkScale, DrawerSlider::continuousSteps,
              [](double v) { return percent(v * 100); },
              [this](double v) { OverlayPlacement(_state.document, _state.style, _state.overlays).setWatermarkScale(v); });

    // "No logo selected" is only the subtitle the tile starts with.
    addSwitch(column, QStringLiteral("Logo Image"), QStringLiteral("No logo selected"), [this](bool on) {
        _state.overlays.updateLogo([&](LogoSettings& logo_) { logo_.enabled = on; });
        commitOverlayChange();
    });
    _chooseLogoButton = new OutlinedButton(glyph(glyphs::image, kAccent), QStringLiteral("Choose Logo"), rows);
    _chooseLogoButton->setObjectName(QStringLiteral("chooseLogo"));
    _chooseLogoButton->setIconSize(QSize(18, 18));
    connect(_chooseLogoButton, &QPushButton::clicked, this,
            [this] {
                // Without a file-intake part, the button does nothing. With one, an image is
                // picked and opened as a task.
                if (_state.fileIntake)
                    startGuarded(_state.fileIntake->pickAndOpen(FileKind::Image));
            });
    auto* logoRow = new QHBoxLayout;
    logoRow->setContentsMargins(16, 2, 16, 2);
    logoRow->addWidget(_chooseLogoButton);
    column->addLayout(logoRow);

    // The Logo Size slider works like Watermark Size: a continuous fraction, shown times 100.
    addSlider(column, QStringLiteral("Logo Size"), PreferenceKey::LogoScale, DrawerSlider::continuousSteps,
              [](double v) { return percent(v * 100); },
              [this](double v) { OverlayPlacement(_state.document, _state.style, _state.overlays).setLogoScale(v); });
    // The Logo Opacity slider is scaled like Background Transparency: the slider works in 0..100
    // steps, and the handler stores value/100 through `OverlayPlacement`.
    addSlider(column, QStringLiteral("Logo Opacity"), PreferenceKey::LogoOpacity, 100, percent,
              [this](double v) { OverlayPlacement(_state.document, _state.style, _state.overlays).setLogoOpacity(v / 100.0); },
              100);

    // The section's open state is restored and recorded like the subtitle section's, using its own
    // flag in the state.
    _watermarkSection = buildDrawerSection(
        {rows}, s.watermarkLogoDrawerExpanded,
        [this](bool open) {
            _state.watermarkLogoDrawerExpanded = open;
            commitOverlayChange();
        },
        QStringLiteral("WATERMARK / LOGO"));
    list->addWidget(_watermarkSection);

    list->addWidget(divider(_content));

}

void SettingsDrawer::buildOutputSection(QVBoxLayout* list)
{
    // Where exports are written.
    // ---- output folder
    auto* folderTile = new DrawerTile(glyph(glyphs::folder, Qt::white), QStringLiteral("Output Folder"), _content);
    folderTile->setObjectName(QStringLiteral("outputFolder"));
    _outputFolderTile = folderTile;
    connect(folderTile, &QAbstractButton::clicked, this,
            [this] { startGuarded(TextExportOps(_state.textExportParts()).pickSavePath()); });
    list->addWidget(folderTile);
    // The trailing stretch takes the spare height, so when the drawer is taller than its sections,
    // they stay packed at the top.
    list->addStretch(1);
}
