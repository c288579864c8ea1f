#pragma once
// The settings drawer of the home screen: AI provider and model, API key,
// translation language, interface font, the subtitle overlay's style and
// placement, watermark and logo, the timing checks, and the output folder.
//
// The drawer shows fields of the AppContext and keeps no data of its own.
// Its widgets are made once and brought up to date from the parts on every
// refresh(), in place, so a field being typed in keeps its focus and
// cursor and a slider being dragged keeps its grip. Every control writes one
// part's field, refreshes and saves its setting.

#include "shell/core/AppContext.h"

#include "platform/core/PreferenceSchema.h"

#include <QCoro/QCoroTask>

#include <QAbstractButton>
#include <QDialog>
#include <QHash>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QScrollArea;
class QSlider;
class QToolButton;
class QVBoxLayout;

// A titled slider row: title at the left, the shown value at the right (if
// any), the slider beneath. Maps the slider's whole-number positions onto a
// range of reals: `steps` divisions, or 1000 for a continuous slider.
class DrawerSlider : public QWidget {
    Q_OBJECT
public:
    DrawerSlider(const QString& title, double min, double max, int steps, std::function<QString(double)> shown,
                 QWidget* parent = nullptr);

    static constexpr int continuousSteps = 1000;

    QString title() const { return _title; }
    double value() const;
    double minimum() const { return _min; }
    double maximum() const { return _max; }
    int steps() const { return _steps; }
    QString valueText() const;
    QSlider* slider() const { return _slider; }

    // Shows a value from the state (ignored while the handle is held).
    void setValue(double v);

signals:
    // The user moved the slider (drag, click on the groove, keys or wheel).
    void moved(double value);
    // The change is complete: the handle was let go, or a key or wheel step.
    void committed(double value);

private:
    int positionFor(double v) const;
    double valueAt(int position) const;
    void showValue(double v);

    QString _title;
    double _min;
    double _max;
    int _steps;
    std::function<QString(double)> _shown;
    QLabel* _valueLabel = nullptr;
    QSlider* _slider = nullptr;
};

// A row with a title, an optional second line (cut with an ellipsis) and a
// switch at the right; the whole row toggles.
class SwitchTile : public QAbstractButton {
    Q_OBJECT
public:
    SwitchTile(const QString& title, const QString& subtitle = {}, QWidget* parent = nullptr);
    void setSubtitle(const QString& subtitle);
    QString subtitle() const { return _subtitle; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _subtitle;
};

// A collapsible block with a title in the drawer's title style.
class DrawerSection : public QWidget {
    Q_OBJECT
public:
    DrawerSection(const QString& title, bool expanded, QWidget* parent = nullptr);
    QAbstractButton* header() const { return _header; }
    QWidget* content() const { return _content; }
    QVBoxLayout* contentLayout() const { return _contentLayout; }
    bool isExpanded() const;
    // Shows or hides the rows without telling anyone.
    void setExpanded(bool expanded);

signals:
    void expansionChanged(bool expanded);

private:
    QAbstractButton* _header = nullptr;
    QWidget* _content = nullptr;
    QVBoxLayout* _contentLayout = nullptr;
};

// One row of the colour picker: label, slider 0..255 and the value.
class RgbSliderRow : public QWidget {
    Q_OBJECT
public:
    RgbSliderRow(const QString& label, std::function<void(double)> onChanged, int value, QWidget* parent = nullptr);
    QSlider* slider() const { return _slider; }
    QString valueText() const;
    void setChannelValue(int value);

private:
    QSlider* _slider = nullptr;
    QLabel* _value = nullptr;
};

// The colour picker: 30 swatches, R/G/B sliders, "CANCEL" and "APPLY". A
// click outside closes it like "CANCEL".
class OverlayColorPicker : public QDialog {
    Q_OBJECT
public:
    OverlayColorPicker(quint32 initial, const QString& title, QWidget* parent = nullptr);
    quint32 color() const { return _color; }
    void setColor(quint32 argb);
    QList<QAbstractButton*> swatches() const { return _swatches; }
    RgbSliderRow* channelRow(int channel) const { return _rows.value(channel); }
    QPushButton* cancelButton() const { return _cancel; }
    QPushButton* applyButton() const { return _apply; }

private:
    quint32 _color;
    QList<QAbstractButton*> _swatches;
    QList<RgbSliderRow*> _rows;
    QPushButton* _cancel = nullptr;
    QPushButton* _apply = nullptr;
};

class SettingsDrawer : public QWidget {
    Q_OBJECT
public:
    explicit SettingsDrawer(AppContext& state, QWidget* parent = nullptr);
    ~SettingsDrawer() override;

    // Brings every control up to date with the parts (on every refresh).
    void refresh();

    // ---- building blocks
    // The title in small bold accent text, then the control.
    QWidget* buildDrawerItem(QWidget* control, const QString& title);
    DrawerSection* buildDrawerSection(const QList<QWidget*>& children, bool initiallyExpanded,
                                       std::function<void(bool)> onExpansionChanged, const QString& title);
    // Outlined button with an 18 x 18 circle of the colour and the title.
    QPushButton* buildColorButton(const QString& title, std::function<void()> onPressed, quint32 argb);
    static void setColorButtonColor(QPushButton* button, quint32 argb);
    // Opens the picker; ends when it closes (onApply runs on "APPLY").
    QCoro::Task<void> showOverlayColorPicker(quint32 initial, std::function<void(quint32)> onApply, QString title);
    static RgbSliderRow* buildRgbSlider(const QString& label, std::function<void(double)> onChanged, int value,
                                         QWidget* parent = nullptr);

    // ---- fonts
    QStringList availableFontChoices() const;
    QString fontChoiceLabel(const QString& choice) const;
    QCoro::Task<void> selectFontFamily(QString choice);
    QCoro::Task<void> pickCustomFont();

    // ---- parts (for the screen and for tests)
    QScrollArea* scrollArea() const { return _scroll; }
    DrawerSlider* slider(const QString& title) const { return _sliders.value(title); }
    SwitchTile* switchTile(const QString& title) const { return _switches.value(title); }
    QComboBox* providerMenu() const { return _providerMenu; }
    QLineEdit* modelField() const { return _modelField; }
    QLineEdit* apiKeyField() const { return _apiKeyField; }
    QToolButton* apiKeyVisibilityButton() const { return _apiKeyToggle; }
    QComboBox* languageMenu() const { return _languageMenu; }
    QComboBox* fontMenu() const { return _fontMenu; }
    QPushButton* customFontButton() const { return _customFontButton; }
    DrawerSection* subtitleSection() const { return _subtitleSection; }
    DrawerSection* watermarkLogoSection() const { return _watermarkSection; }
    QComboBox* textColorMenu() const { return _textColorMenu; }
    QComboBox* backgroundMenu() const { return _backgroundMenu; }
    QPushButton* strokeColorButton() const { return _strokeColorButton; }
    QPushButton* shadowColorButton() const { return _shadowColorButton; }
    QPushButton* resetPositionButton() const { return _resetButton; }
    QLineEdit* watermarkField() const { return _watermarkField; }
    QPushButton* chooseLogoButton() const { return _chooseLogoButton; }
    QAbstractButton* outputFolderTile() const { return _outputFolderTile; }
    // The picker while it is open.
    OverlayColorPicker* openColorPicker() const { return _picker; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildControls();
    void buildAiSection(QVBoxLayout* list);
    void buildFontSection(QVBoxLayout* list);
    void addSubtitleColourRows(QVBoxLayout* column);
    void buildSubtitleSection(QVBoxLayout* list);
    void buildWatermarkLogoSection(QVBoxLayout* list);
    void buildTimingSection(QVBoxLayout* list);
    void buildOutputSection(QVBoxLayout* list);
    DrawerSlider* addSlider(QVBoxLayout* into, const QString& title, double min, double max, int steps,
                            std::function<QString(double)> shown, std::function<void(double)> onMoved);
    // A slider over a stored preference: its range is the declared one, times
    // `scale` (100 for a fraction shown in percent).
    DrawerSlider* addSlider(QVBoxLayout* into, const QString& title, PreferenceKey key, int steps,
                            std::function<QString(double)> shown, std::function<void(double)> onMoved,
                            double scale = 1);
    SwitchTile* addSwitch(QVBoxLayout* into, const QString& title, const QString& subtitle,
                          std::function<void(bool)> onToggled);
    QComboBox* makeMenu(const QString& name);
    void guardWheel(QWidget* control);
    void refreshAiSection();
    void refreshSubtitleSection();
    void refreshWatermarkLogoSection();
    void refreshTimingSection();
    void refreshFontMenu();
    void commitOverlayChange();

    AppContext& _state;
    QScrollArea* _scroll = nullptr;
    QWidget* _content = nullptr;
    QHash<QString, DrawerSlider*> _sliders;
    QHash<QString, SwitchTile*> _switches;

    QComboBox* _providerMenu = nullptr;
    QLineEdit* _modelField = nullptr;
    QString _modelFieldProvider;
    QLineEdit* _apiKeyField = nullptr;
    QToolButton* _apiKeyToggle = nullptr;
    QComboBox* _languageMenu = nullptr;
    QComboBox* _fontMenu = nullptr;
    QStringList _fontMenuLabels;
    QPushButton* _customFontButton = nullptr;
    DrawerSection* _subtitleSection = nullptr;
    DrawerSection* _watermarkSection = nullptr;
    QComboBox* _textColorMenu = nullptr;
    QComboBox* _backgroundMenu = nullptr;
    QPushButton* _strokeColorButton = nullptr;
    QPushButton* _shadowColorButton = nullptr;
    QPushButton* _resetButton = nullptr;
    QLineEdit* _watermarkField = nullptr;
    QPushButton* _chooseLogoButton = nullptr;
    QAbstractButton* _outputFolderTile = nullptr;
    QString _inputStyleFamily;
    bool _stale = true;   // a refresh came while hidden
    QPointer<OverlayColorPicker> _picker;
    QString _watermarkEntry;   // the watermark text as typed (before normalising)
    bool _showApiKey = false;
};

// The drawer for the home screen (see SettingsDrawer).
SettingsDrawer* buildDrawer(AppContext& state);
