// The settings drawer over a real state, real preference file and real
// keyring: the move-all rule of the "Font Size" slider, the font menu and the
// font import, the colour picker, the API key entry, the shown slider values,
// when slider moves write the overlay settings, the sections, the watermark
// entry and reaching every control with the keyboard. Only the file picker is
// scripted.

#include "shell/FileOpener.h"
#include "ai/core/AiProviders.h"
#include "document/core/MyanmarText.h"
#include "platform/KeychainCredentialStore.h"
#include "platform/core/SettingsPreferences.h"
#include "shell/AppTheme.h"
#include "shell/HomeScreen.h"
#include "shell/SettingsDrawer.h"
#include "platform/core/AppFonts.h"
#include "shell/core/SettingsDrawerOps.h"

#include "support/TaskWait.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QSlider>
#include <QStyleOptionSlider>
#include <QTest>
#include <QToolButton>

namespace {

// The real preference file, counting the grouped overlay writes (each one
// starts with "overlay_font_size").
class CountingPreferences final : public Preferences {
public:
    // Every call forwards to the wrapped SettingsPreferences, so the file behaves like the real
    // one; only setDouble looks at its key.
    explicit CountingPreferences(const QString& file) : _inner(file) {}
    // The tests compare exact counts: a key step gives 1, a whole drag gives 1, and three switch
    // clicks give 3.
    int overlayWrites = 0;

    bool contains(const QString& key) const override { return _inner.contains(key); }
    std::optional<QString> getString(const QString& key) const override { return _inner.getString(key); }
    std::optional<qint64> getInt(const QString& key) const override { return _inner.getInt(key); }
    std::optional<double> getDouble(const QString& key) const override { return _inner.getDouble(key); }
    std::optional<bool> getBool(const QString& key) const override { return _inner.getBool(key); }
    void setString(const QString& key, const QString& value) override { _inner.setString(key, value); }
    void setInt(const QString& key, qint64 value) override { _inner.setInt(key, value); }
    void setDouble(const QString& key, double value) override
    {
        // Only overlay_font_size counts. watermark_scale and the other doubles of the same write
        // pass through uncounted, so one grouped write adds exactly one.
        if (key == QLatin1String("overlay_font_size"))
            ++overlayWrites;
        _inner.setDouble(key, value);
    }
    void setBool(const QString& key, bool value) override { _inner.setBool(key, value); }
    void remove(const QString& key) override { _inner.remove(key); }
    // The write result comes straight from the wrapped file, so failures show as they would
    // without the wrapper.
    PreferencesWrite sync() override { return _inner.sync(); }
    void syncInBackground() override { _inner.syncInBackground(); }
    void setWriteListener(WriteListener listener) override { _inner.setWriteListener(std::move(listener)); }
    // Not an override: it is reachable only through this type and forwards to the wrapped file.
    void waitForWrites() { _inner.waitForWrites(); }
    QString location() const override { return _inner.location(); }

private:
    // The wrapped object owns the file named by the constructor's path.
    SettingsPreferences _inner;
};

class ScriptedPicker : public FilePicker {
public:
    // Filled by a case before the drawer asks; empty means the pick is cancelled.
    std::optional<PickedFile> next;
    // Every request is kept, so cases can count the picks and check what was asked for.
    QList<FilePickRequest> requests;
    QCoro::Task<std::optional<PickedFile>> pickFile(FilePickRequest request) override
    {
        requests << request;
        // std::exchange hands out next and leaves it empty, so each scripted answer is used once
        // and a later pick acts like a cancelled one.
        co_return std::exchange(next, std::nullopt);
    }
    // Folder picks always come back cancelled.
    QCoro::Task<std::optional<QString>> pickFolder(QString) override { co_return std::nullopt; }
};

QByteArray fontBytes()
{
    // The bundled font's bytes serve both as the file on disk and as the picked bytes, so the
    // stored copy can be compared with them.
    return Services::assets().load(QStringLiteral("assets/fonts/NotoSansMyanmar.ttf"));
}

// Types text one character at a time, as a keyboard layout would (also
// outside Latin-1, which QTest::keyClicks cannot send).
void typeText(QWidget* target, const QString& text)
{
    // Each character goes as a press and a release with Qt::Key_unknown, with the character as
    // event text; a line edit inserts that text.
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &release);
    }
}

SubtitleItem cue(int n, std::optional<double> ownSize = std::nullopt)
{
    // cue(1, 30.0) has its own size of 30, while cue(2) has none and follows the global size.
    SubtitleItem item;
    item.index = QString::number(n);
    item.translated = QStringLiteral("line %1").arg(n);
    item.customFontSize = ownSize;
    return item;
}

// Drags a slider's handle to the given fractions of its groove, one move
// each, with the redraws of the moves let through in between.
void dragHandle(QSlider* slider, const QList<double>& stops)
{
    // The option is filled from the slider's current state, so the style reports the handle where
    // it is drawn now. A press on its centre grabs the handle rather than stepping a page.
    QStyleOptionSlider opt;
    opt.initFrom(slider);
    opt.orientation = slider->orientation();
    opt.minimum = slider->minimum();
    opt.maximum = slider->maximum();
    opt.sliderPosition = slider->sliderPosition();
    opt.sliderValue = slider->value();
    const QRect handle = slider->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, slider);
    const QPoint start = handle.center();
    // Moves carry NoButton as the event's button and LeftButton among the held buttons. The press
    // names LeftButton, and the release leaves no button held.
    auto send = [slider](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent e(type, at, slider->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      buttons, Qt::NoModifier);
        QApplication::sendEvent(slider, &e);
    };
    send(QEvent::MouseButtonPress, start, Qt::LeftButton);
    // A press on the handle must put the slider down, or the moves below would not drag it.
    QVERIFY(slider->isSliderDown());
    QPoint at = start;
    for (double f : stops) {
        // x is the given fraction of the slider's width, and y stays on the press line: a 200 px
        // slider and 0.3 give x = 60.
        at = QPoint(int(f * slider->width()), start.y());
        send(QEvent::MouseMove, at, Qt::LeftButton);
        QTest::qWait(30);  // the 16 ms overlay redraw runs while the handle is held
    }
    // The release at the last stop ends the drag; that is when the single write is expected.
    send(QEvent::MouseButtonRelease, at, Qt::NoButton);
}

} // namespace

// Each case builds a new state over a new counting preference file and scripted picker. A case
// changes the state first and calls make afterwards, so the drawer reads that state when it is
// built.
class TestSettingsDrawer : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<AppContext> _state;
    std::unique_ptr<SettingsDrawer> _drawer;
    // Kept with its own type so cases can read overlayWrites.
    std::shared_ptr<CountingPreferences> _prefs;
    std::shared_ptr<ScriptedPicker> _picker;
    int _run = 0;

    SettingsDrawer& make()
    {
        // The new drawer replaces and destroys the previous one. 304 px is the drawer's width, and
        // 900 px leaves room for most rows.
        _drawer = std::make_unique<SettingsDrawer>(*_state);
        _drawer->resize(304, 900);
        _drawer->show();
        [[maybe_unused]] bool exposed = QTest::qWaitForWindowExposed(_drawer.get());
        return *_drawer;
    }

    AppContext& s() { return *_state; }

private slots:
    void initTestCase()
    {
        registerCoreServices();
        Services::setCredentials(std::make_shared<KeychainCredentialStore>(QStringLiteral("tessaly-drawer-test")));
        // awaitTask waits for the fonts before the theme is applied.
        tessaly_test::awaitTask(loadBundledAppFonts());
        AppTheme::apply(*qApp, fontPyidaungsu);
    }

    void init()
    {
        // One new counting file per case and data row, numbered by _run.
        _prefs = std::make_shared<CountingPreferences>(QDir::homePath() + QStringLiteral("/prefs-%1.ini").arg(++_run));
        Services::setPreferences(_prefs);
        _picker = std::make_shared<ScriptedPicker>();
        Services::setFilePicker(_picker);
        _state = std::make_unique<AppContext>();
        // The file intake is attached before any drawer exists, with the state as its parent.
        _state->fileIntake = new FileOpener(*_state, _state.get());
    }

    void cleanup()
    {
        // The drawer goes first because it was built over the state, and the state is shut down
        // before it is destroyed.
        _drawer.reset();
        _state->shutDown();
        _state.reset();
    }

    // ---------------------------------------------------------- font size

    void fontSizeFollowsMoveAllRule_data()
    {
        QTest::addColumn<bool>("moveAll");
        QTest::addColumn<int>("active");
        QTest::addColumn<int>("shown");
        QTest::addColumn<int>("target");  // cue index that changes, -1: the global size

        // Cue 1 has an own size of 30, cue 2 has none, and the global size is 16. With move-all
        // off, the active cue takes the change: cue 1 goes 30 → 31, and cue 2 gains an own size of
        // 17. With no active cue, or with move-all on, the global size goes 16 → 17.
        QTest::newRow("own size 30, move-all off") << false << 0 << 30 << 0;
        QTest::newRow("no active cue") << false << -1 << 16 << -1;
        QTest::newRow("move-all on") << true << 0 << 16 << -1;
        QTest::newRow("cue without own size") << false << 1 << 16 << 1;
    }

    void fontSizeFollowsMoveAllRule()
    {
        QFETCH(bool, moveAll);
        QFETCH(int, active);
        QFETCH(int, shown);
        QFETCH(int, target);

        s().document.replaceCues({cue(1, 30.0), cue(2)});
        s().style.update([&](SubtitleStyle& style_) { style_.moveAll = moveAll; });
        // An index of -1 leaves no cue current.
        s().document.setCurrentIndex(active);
        SettingsDrawer& d = make();
        DrawerSlider* size = d.slider(QStringLiteral("Font Size"));
        // The label and the value agree with the size the rule picks.
        QCOMPARE(size->valueText(), QString::number(shown));
        QCOMPARE(size->value(), double(shown));

        size->slider()->setFocus();
        // One Right key is one step of 1.
        QTest::keyClick(size->slider(), Qt::Key_Right);
        const double moved = shown + 1;
        QCOMPARE(s().style.style().fontSize, target == -1 ? moved : 16.0);
        QCOMPARE(s().document.cues()[0].customFontSize, target == 0 ? std::optional<double>(moved) : std::optional<double>(30.0));
        QCOMPARE(s().document.cues()[1].customFontSize, target == 1 ? std::optional<double>(moved) : std::nullopt);
        // QTRY is used because the label updates after the key.
        QTRY_COMPARE(size->valueText(), QString::number(int(moved)));
        // A key step is a whole change: written at once.
        QCOMPARE(_prefs->overlayWrites, 1);
    }

    // A drag writes the overlay settings once, on release, and the redraws
    // during the drag neither move the handle nor end the drag.
    void sliderDragWritesOnceOnRelease_data()
    {
        QTest::addColumn<QString>("title");
        // The three sliders cover a subtitle field, a watermark field and a background field.
        QTest::newRow("Font Size") << QStringLiteral("Font Size");
        QTest::newRow("Watermark Size") << QStringLiteral("Watermark Size");
        QTest::newRow("Background Transparency") << QStringLiteral("Background Transparency");
    }

    void sliderDragWritesOnceOnRelease()
    {
        QFETCH(QString, title);
        // The watermark is enabled and its section is expanded, so its size slider is enabled and
        // visible.
        s().overlays.updateWatermark([&](WatermarkSettings& watermark_) { watermark_.enabled = true; });
        s().watermarkLogoDrawerExpanded = true;
        SettingsDrawer& d = make();
        DrawerSlider* slider = d.slider(title);
        // Scrolled into view, so the press lands on the handle.
        d.scrollArea()->ensureWidgetVisible(slider);
        const double before = slider->value();

        // Five moves, each followed by a 30 ms wait while the handle is held.
        dragHandle(slider->slider(), {0.3, 0.5, 0.7, 0.8, 0.9});
        QCOMPARE(_prefs->overlayWrites, 1);
        QVERIFY(!slider->slider()->isSliderDown());
        // The handle ended further right, and the value grew.
        QVERIFY(slider->value() > before);

        // Background transparency is kept as 0 to 1 and shown times 100, hence the multiplication.
        const double field = title == QLatin1String("Font Size")        ? s().style.style().fontSize
                             : title == QLatin1String("Watermark Size") ? s().overlays.watermark().scale
                                                                         : s().style.style().backgroundOpacity * 100;
        QCOMPARE(field, slider->value());
        // After that one write all three keys hold the current state, whichever slider was
        // dragged.
        QCOMPARE(_prefs->getDouble(QStringLiteral("overlay_font_size")), s().style.style().fontSize);
        QCOMPARE(_prefs->getDouble(QStringLiteral("watermark_scale")), s().overlays.watermark().scale);
        QCOMPARE(_prefs->getDouble(QStringLiteral("overlay_background_opacity")), s().style.style().backgroundOpacity);
    }

    // ------------------------------------------------------ shown values

    void slidersShowTheirValues_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("shown");

        // Worked: 0.35 → 35 %, 5.0 → 500 %, 0.6 → 60 %, and 0.255 → 25.5, rounded to 26 %. A
        // stroke width of 7.4 shows 7, and a font size of 300 shows the slider's top value of 240.
        QTest::newRow("watermark at minimum") << QStringLiteral("Watermark Size") << 0.35 << QStringLiteral("35%");
        QTest::newRow("logo at maximum") << QStringLiteral("Logo Size") << 5.0 << QStringLiteral("500%");
        QTest::newRow("box opacity") << QStringLiteral("Background Transparency") << 0.6 << QStringLiteral("60%");
        QTest::newRow("logo opacity") << QStringLiteral("Logo Opacity") << 0.255 << QStringLiteral("26%");
        QTest::newRow("stroke width") << QStringLiteral("Stroke Width") << 7.4 << QStringLiteral("7");
        QTest::newRow("font size above range") << QStringLiteral("Font Size") << 300.0 << QStringLiteral("240");
    }

    void slidersShowTheirValues()
    {
        QFETCH(QString, title);
        QFETCH(double, value);
        QFETCH(QString, shown);
        // Stroke is on, so the stroke width row exists. Every field gets the same value, so one
        // setup serves each row, and only the titled slider's text is compared.
        s().style.update([&](SubtitleStyle& style_) { style_.strokeEnabled = true; });
        s().overlays.updateWatermark([&](WatermarkSettings& watermark_) { watermark_.scale = value; });
        s().overlays.updateLogo([&](LogoSettings& logo_) { logo_.scale = value; });
        s().style.update([&](SubtitleStyle& style_) { style_.backgroundOpacity = value; });
        s().overlays.updateLogo([&](LogoSettings& logo_) { logo_.opacity = value; });
        s().style.update([&](SubtitleStyle& style_) { style_.strokeWidth = value; });
        s().style.update([&](SubtitleStyle& style_) { style_.fontSize = value; });
        SettingsDrawer& d = make();
        QCOMPARE(d.slider(title)->valueText(), shown);
    }

    // Rows that depend on other settings, and labels taken from the state.
    void rowsFollowState()
    {
        s().overlays.updateLogo([&](LogoSettings& logo_) { logo_.path = QStringLiteral("/home/u/logos\\brand.png"); });
        s().outputFolder.setPath(QStringLiteral("/home/u/Downloads/Tessaly"));
        SettingsDrawer& d = make();
        // Both sections are expanded, so the isVisibleTo checks depend on the settings alone.
        d.subtitleSection()->setExpanded(true);
        d.watermarkLogoSection()->setExpanded(true);
        // In a new state stroke, shadow, watermark and logo are all off, so their rows are hidden
        // or disabled.
        QVERIFY(!d.strokeColorButton()->isVisibleTo(&d));
        QVERIFY(!d.slider(QStringLiteral("Stroke Width"))->isVisibleTo(&d));
        QVERIFY(!d.slider(QStringLiteral("Shadow X"))->isVisibleTo(&d));
        QVERIFY(!d.watermarkField()->isEnabled());
        QVERIFY(!d.slider(QStringLiteral("Watermark Size"))->isEnabled());
        QVERIFY(!d.slider(QStringLiteral("Logo Opacity"))->isEnabled());
        QCOMPARE(d.switchTile(QStringLiteral("Logo Image"))->subtitle(), QStringLiteral("brand.png"));

        // Switches write the field and the overlay settings at once.
        d.switchTile(QStringLiteral("Stroke"))->click();
        d.switchTile(QStringLiteral("Shadow"))->click();
        d.switchTile(QStringLiteral("Logo Image"))->click();
        QVERIFY(s().style.style().strokeEnabled && s().style.style().shadowEnabled && s().overlays.logo().enabled);
        // Three clicks, three grouped writes.
        QCOMPARE(_prefs->overlayWrites, 3);
        QCOMPARE(_prefs->getBool(QStringLiteral("logo_enabled")), true);
        QVERIFY(d.strokeColorButton()->isVisibleTo(&d));
        QVERIFY(d.slider(QStringLiteral("Shadow Y"))->isVisibleTo(&d));
        QVERIFY(d.slider(QStringLiteral("Logo Size"))->isEnabled());

        // Clearing the path retitles the tile in place, without a new drawer.
        s().overlays.updateLogo([](LogoSettings& logo) { logo.path.reset(); });
        QCOMPARE(d.switchTile(QStringLiteral("Logo Image"))->subtitle(), QStringLiteral("No logo selected"));

        // How Burmese is typed: the switch sets it, and shows it when set elsewhere.
        SwitchTile* visual = d.switchTile(QStringLiteral("I type Burmese in visual order"));
        QVERIFY(!visual->isChecked());
        visual->click();
        // One click sets visual order and also marks the question as asked.
        QVERIFY(s().myanmarTyping.visualOrder() && s().myanmarTyping.asked());
        s().myanmarTyping.setVisualOrder(false);
        // The switch follows a change made outside the drawer.
        QVERIFY(!visual->isChecked());

        // Colour menus: palette entries only; a colour outside shows none.
        QComboBox* text = d.textColorMenu();
        // Ten palette entries, with Cyan at index 2.
        QCOMPARE(text->count(), 10);
        QCOMPARE(text->itemText(2), QStringLiteral("Cyan"));
        text->setCurrentIndex(2);
        // setCurrentIndex never emits activated, which Qt sends only for user choices, so the
        // signal is emitted by hand.
        emit text->activated(2);
        // Cyan is stored as 0xFF00FFFF, in the state and in the preference file.
        QCOMPARE(s().style.style().textColor, 0xFF00FFFFu);
        QCOMPARE(_prefs->getInt(QStringLiteral("overlay_text_color")), qint64(0xFF00FFFF));
        s().style.update([&](SubtitleStyle& style_) { style_.textColor = 0xFF123456u; });
        // A colour not in the palette leaves no entry current.
        QCOMPARE(text->currentIndex(), -1);
        // The background menu has seven entries, with Black current.
        QCOMPARE(d.backgroundMenu()->count(), 7);
        QCOMPARE(d.backgroundMenu()->currentText(), QStringLiteral("Black"));
    }

    // ------------------------------------------------------------- fonts

    void fontChoices_data()
    {
        QTest::addColumn<bool>("pathStored");
        QTest::addColumn<QString>("family");
        QTest::addColumn<QStringList>("choices");
        QTest::addColumn<QString>("shown");

        const QString noto = fontNotoSansMyanmar, pyi = fontPyidaungsu, custom = fontCustom, sys = fontSystemDefault;
        // The custom entry appears when a font file is stored or when Custom is the chosen family;
        // otherwise there are three entries.
        QTest::newRow("nothing imported") << false << pyi << QStringList{noto, pyi, sys} << pyi;
        QTest::newRow("font file stored") << true << noto << QStringList{noto, pyi, custom, sys} << noto;
        QTest::newRow("custom chosen, no file") << false << custom << QStringList{noto, pyi, custom, sys} << custom;
    }

    void fontChoices()
    {
        QFETCH(bool, pathStored);
        QFETCH(QString, family);
        QFETCH(QStringList, choices);
        QFETCH(QString, shown);
        if (pathStored) {
            // Two calls, each passing the other part's current value, store first the path and
            // then the name.
            s().style.setCustomFont(QStringLiteral("/nowhere/Brand.ttf"), s().style.customFontName());
            s().style.setCustomFont(s().style.customFontPath(), QStringLiteral("Brand Font.ttf"));
        }
        s().style.update([&](SubtitleStyle& style_) { style_.fontFamily = family; });
        SettingsDrawer& d = make();
        QCOMPARE(d.availableFontChoices(), choices);
        QComboBox* menu = d.fontMenu();
        QCOMPARE(menu->count(), choices.size());
        // Each entry's data holds its family, and the current one matches the expected family.
        QCOMPARE(menu->currentData().toString(), shown);
        // -1 when there is no custom row; indexOf returns qsizetype, hence the int.
        const int customRow = int(choices.indexOf(fontCustom));
        if (customRow >= 0)
            QCOMPARE(menu->itemText(customRow), pathStored ? QStringLiteral("Brand Font.ttf") : fontCustom);
        QCOMPARE(d.customFontButton()->text(),
                 pathStored ? QStringLiteral("Custom: Brand Font.ttf") : QStringLiteral("Choose Custom Font"));

        // Choosing "Custom Font" without a stored file asks for one; cancelled,
        // nothing changes.
        if (customRow >= 0 && !pathStored) {
            // next is empty, so the picker returns nothing. The one request is recorded, the
            // family is unchanged and nothing is stored.
            menu->setCurrentIndex(customRow);
            emit menu->activated(customRow);
            QCOMPARE(_picker->requests.size(), 1);
            QCOMPARE(s().style.style().fontFamily, family);
            QVERIFY(!_prefs->contains(QStringLiteral("app_font_family")));
        }

        // A plain family is taken and stored.
        const int systemRow = int(choices.indexOf(fontSystemDefault));
        // A plain family: System Default.
        menu->setCurrentIndex(systemRow);
        emit menu->activated(systemRow);
        // QTRY is used because the write may land later. After it, the state, the notifier and the
        // menu all agree.
        QTRY_COMPARE(_prefs->getString(QStringLiteral("app_font_family")), std::optional<QString>(fontSystemDefault));
        QCOMPARE(s().style.style().fontFamily, fontSystemDefault);
        QCOMPARE(appFontFamilyNotifier().value(), fontSystemDefault);
        QCOMPARE(menu->currentData().toString(), fontSystemDefault);
    }

    void storedFontFileName_data()
    {
        QTest::addColumn<QString>("picked");
        QTest::addColumn<QString>("stored");
        // Unsafe characters become underscores, and a run of them, spaces and tabs included,
        // becomes one: "a<>:\"b  \t c.otf" gives a_b_c.otf. In "..\\..//x|y*.ttc" the backslash,
        // the double slash, | and * each become one _, while the dots stay.
        QTest::newRow("question mark and space") << QStringLiteral("My Font?.TTF") << QStringLiteral("My_Font_.TTF");
        QTest::newRow("runs become one") << QStringLiteral("a<>:\"b  \t c.otf") << QStringLiteral("a_b_c.otf");
        QTest::newRow("separators") << QStringLiteral("..\\..//x|y*.ttc") << QStringLiteral(".._.._x_y_.ttc");
        QTest::newRow("plain") << QStringLiteral("Pyidaungsu-2.5.ttf") << QStringLiteral("Pyidaungsu-2.5.ttf");
    }

    void storedFontFileName()
    {
        QFETCH(QString, picked);
        QFETCH(QString, stored);
        // A pure function of the picked name, with no drawer needed.
        QCOMPARE(SettingsDrawerOps::storedFontFileName(picked), stored);
    }

    void importFont_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("withBytes");
        QTest::addColumn<bool>("pathExists");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("storedName");  // empty: refused

        // withBytes: the picker hands over the font's bytes. pathExists: a file with those bytes
        // is written at the source path. The path-only row must be read from disk, and the
        // unreadable row has neither. "ttf" alone has no dot, so it counts as having no extension,
        // and woff2 is refused even with bytes.
        QTest::newRow("upper-case extension, odd name")
            << QStringLiteral("My Font?.TTF") << true << false << QStringLiteral("Custom font loaded: My Font?.TTF")
            << QStringLiteral("My_Font_.TTF");
        QTest::newRow("path only, read from disk") << QStringLiteral("Noto.otf") << false << true
                                                   << QStringLiteral("Custom font loaded: Noto.otf")
                                                   << QStringLiteral("Noto.otf");
        QTest::newRow("wrong extension") << QStringLiteral("font.woff2") << true << true
                                         << SettingsDrawerOps::wrongFontTypeMessage() << QString();
        QTest::newRow("no extension") << QStringLiteral("ttf") << true << true
                                      << SettingsDrawerOps::wrongFontTypeMessage() << QString();
        QTest::newRow("unreadable") << QStringLiteral("Gone.ttf") << false << false
                                    << SettingsDrawerOps::unreadableFontMessage() << QString();
    }

    void importFont()
    {
        QFETCH(QString, name);
        QFETCH(bool, withBytes);
        QFETCH(bool, pathExists);
        QFETCH(QString, message);
        QFETCH(QString, storedName);

        // A source path per run, so rows do not share a file; it has no extension, so the picked
        // name alone carries one.
        const QString source = QDir::homePath() + QStringLiteral("/picked-%1").arg(_run);
        if (pathExists) {
            QFile f(source);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(fontBytes());
        }
        _picker->next = PickedFile{source, name, withBytes ? fontBytes() : QByteArray()};
        // The family starts as Noto, so refused rows can show it unchanged.
        s().style.update([&](SubtitleStyle& style_) { style_.fontFamily = fontNotoSansMyanmar; });
        SettingsDrawer& d = make();
        QSignalSpy messages(&s().messages, &UserMessages::message);

        d.customFontButton()->click();
        // Exactly one message comes, telling either success or the refusal.
        QTRY_COMPARE(messages.size(), 1);
        QCOMPARE(messages.first().first().toString(), message);
        QCOMPARE(_picker->requests.size(), 1);
        // The picker is asked for the file's bytes.
        QVERIFY(_picker->requests.first().withBytes);

        if (storedName.isEmpty()) {
            QCOMPARE(s().style.style().fontFamily, fontNotoSansMyanmar);
            QVERIFY(!s().style.customFontPath());
            QVERIFY(!_prefs->contains(QStringLiteral("custom_font_path")));
            // Nothing is copied into the font folder under the picked name.
            QVERIFY(!QFileInfo::exists(SettingsDrawerOps::fontFolder() + QLatin1Char('/') + name));
            return;
        }
        // The copy sits under the sanitised name and matches the font byte for byte. The state and
        // preferences keep the picked name as given: "My Font?.TTF" is stored as My_Font_.TTF but
        // named "My Font?.TTF".
        const QString stored = SettingsDrawerOps::fontFolder() + QLatin1Char('/') + storedName;
        QFile copy(stored);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), fontBytes());
        QCOMPARE(s().style.customFontPath(), std::optional<QString>(stored));
        QCOMPARE(s().style.customFontName(), std::optional<QString>(name));
        QCOMPARE(s().style.style().fontFamily, fontCustom);
        QCOMPARE(_prefs->getString(QStringLiteral("custom_font_path")), std::optional<QString>(stored));
        QCOMPARE(_prefs->getString(QStringLiteral("custom_font_name")), std::optional<QString>(name));
        QCOMPARE(_prefs->getString(QStringLiteral("app_font_family")), std::optional<QString>(fontCustom));
        // The notifier and loadedCustomFontPath follow the import as well.
        QCOMPARE(appFontFamilyNotifier().value(), fontCustom);
        QCOMPARE(loadedCustomFontPath, stored);
        // The button and the menu show the picked name, not the stored file name.
        QCOMPARE(d.customFontButton()->text(), QStringLiteral("Custom: ") + name);
        QCOMPARE(d.fontMenu()->currentText(), name);
    }

    // ------------------------------------------------------ colour picker

    void colorPicker()
    {
        s().style.update([&](SubtitleStyle& style_) { style_.strokeEnabled = true; });
        // A colour from the palette, matched by swatch 11; exactly one of the 30 swatches is
        // checked.
        s().style.update([&](SubtitleStyle& style_) { style_.strokeColor = 0xFF2196F3u; });
        SettingsDrawer& d = make();
        d.strokeColorButton()->click();
        OverlayColorPicker* picker = d.openColorPicker();
        QVERIFY(picker);
        QTRY_VERIFY(picker->isVisible());
        QCOMPARE(picker->windowTitle(), QStringLiteral("Stroke Color"));
        QCOMPARE(picker->swatches().size(), 30);
        QCOMPARE(picker->swatches().at(11)->isChecked(), true);
        const QList<QAbstractButton*> swatches = picker->swatches();
        QCOMPARE(std::count_if(swatches.begin(), swatches.end(), [](QAbstractButton* b) { return b->isChecked(); }),
                 1);

        // Red from the swatch: green and blue stay, opaque.
        picker->channelRow(0)->slider()->setValue(200);
        // Worked in ARGB: 0xFF2196F3 with red set to 200 (0xC8) gives 0xFFC896F3. Alpha, green and
        // blue stay.
        QCOMPARE(picker->color(), 0xFFC896F3u);
        QCOMPARE(picker->channelRow(0)->valueText(), QStringLiteral("200"));
        // The new colour matches no swatch, so none stays checked.
        QVERIFY(!picker->swatches().at(11)->isChecked());
        // Another swatch: the sliders follow.
        picker->swatches().at(4)->click();  // 0xFFFF9800
        QCOMPARE(picker->color(), 0xFFFF9800u);
        // Channel row 1 is green, and the swatch's 0x98 appears there.
        QCOMPARE(picker->channelRow(1)->slider()->value(), 0x98);

        // "CANCEL" changes nothing.
        picker->cancelButton()->click();
        // Closing clears openColorPicker; no value and no write reach the state.
        QTRY_VERIFY(!d.openColorPicker());
        QCOMPARE(s().style.style().strokeColor, 0xFF2196F3u);
        QCOMPARE(_prefs->overlayWrites, 0);

        // From a see-through colour, a moved channel makes it opaque; "APPLY"
        // stores it.
        s().style.update([&](SubtitleStyle& style_) { style_.strokeColor = 0x40102030u; });
        d.strokeColorButton()->click();
        picker = d.openColorPicker();
        QVERIFY(picker);
        QTRY_VERIFY(picker->isVisible());
        const QList<QAbstractButton*> others = picker->swatches();
        // 0x40102030 is not in the palette, so no swatch is checked.
        QVERIFY(std::none_of(others.begin(), others.end(), [](QAbstractButton* b) { return b->isChecked(); }));
        picker->channelRow(1)->slider()->setValue(0x99);
        // Worked: green set to 0x99 on 0x40102030 gives 0xFF109930. The alpha of 0x40 becomes
        // 0xFF, and red and blue stay.
        QCOMPARE(picker->color(), 0xFF109930u);
        picker->applyButton()->click();
        // QTRY is used because the state is set as the picker closes.
        QTRY_COMPARE(s().style.style().strokeColor, 0xFF109930u);
        QCOMPARE(_prefs->getInt(QStringLiteral("subtitle_stroke_color")), qint64(0xFF109930));
        // The button keeps the applied colour in its argb property.
        QCOMPARE(d.strokeColorButton()->property("argb").toUInt(), 0xFF109930u);

        // Escape closes like "CANCEL".
        d.shadowColorButton()->click();  // hidden row, but the action still runs
        picker = d.openColorPicker();
        QVERIFY(picker);
        QCOMPARE(picker->windowTitle(), QStringLiteral("Shadow Color"));
        // A swatch is chosen, but Escape discards it.
        picker->swatches().at(2)->click();
        QTest::keyClick(picker, Qt::Key_Escape);
        QTRY_VERIFY(!d.openColorPicker());
        QCOMPARE(s().style.style().shadowColor, 0xFF000000u);
    }

    // ------------------------------------------------------------ API key

    void apiKeySavedOnEveryKeystroke()
    {
        SettingsDrawer& d = make();
        QLineEdit* key = d.apiKeyField();
        QCOMPARE(key->placeholderText(), QStringLiteral("Enter your key"));
        QCOMPARE(key->echoMode(), QLineEdit::Password);
        // The password character comes from the style hint, compared by code point.
        QCOMPARE(key->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, key), 0x2022);
        QCOMPARE(d.apiKeyVisibilityButton()->toolTip(), QStringLiteral("Show API key"));

        // Reads the keyring anew on each call and waits for the task.
        auto stored = [] {
            return tessaly_test::awaitTask(Services::credentials().read(QStringLiteral("api_key")));
        };
        key->setFocus();
        // Each keystroke updates the state at once; the keyring follows later, hence QTRY.
        QTest::keyClicks(key, QStringLiteral("sk-123"));
        QCOMPARE(s().ai.apiKey(), QStringLiteral("sk-123"));
        QTRY_COMPARE(stored().value, std::optional<QString>(QStringLiteral("sk-123")));
        // Six backspaces remove all six characters of "sk-123".
        for (int i = 0; i < 6; ++i)
            QTest::keyClick(key, Qt::Key_Backspace);
        QCOMPARE(s().ai.apiKey(), QString());
        // An emptied key must read back as empty text; "<absent>" makes a missing entry fail.
        QTRY_COMPARE(stored().value.value_or(QStringLiteral("<absent>")), QString());
        // The key never goes into the preference file.
        QVERIFY(!_prefs->contains(QStringLiteral("api_key")));

        d.apiKeyVisibilityButton()->click();
        QCOMPARE(key->echoMode(), QLineEdit::Normal);
        QCOMPARE(d.apiKeyVisibilityButton()->toolTip(), QStringLiteral("Hide API key"));
    }

    // ---------------------------------------------- provider and language

    void providerModelAndLanguage()
    {
        SettingsDrawer& d = make();
        // Six providers, with Gemini current, and 50 languages, the last one Mongolian.
        QCOMPARE(d.providerMenu()->count(), 6);
        QCOMPARE(d.providerMenu()->currentText(), QStringLiteral("Gemini"));
        QCOMPARE(d.languageMenu()->count(), 50);
        QCOMPARE(d.languageMenu()->itemText(49), QStringLiteral("Mongolian"));

        d.providerMenu()->setCurrentIndex(3);
        emit d.providerMenu()->activated(3);
        // Entry 3 maps to the provider id "claude", which is also stored.
        QCOMPARE(s().ai.provider(), QStringLiteral("claude"));
        QCOMPARE(_prefs->getString(QStringLiteral("selected_ai")), std::optional<QString>(QStringLiteral("claude")));
        const AiProviderInfo* claude = aiProviderByName(QStringLiteral("Claude AI"));
        // The model field shows the provider table's default model for Claude AI.
        QCOMPARE(d.modelField()->text(), claude->defaultModel);

        d.modelField()->setFocus();
        d.modelField()->selectAll();
        // selectAll first, so the typing replaces the field's text.
        QTest::keyClicks(d.modelField(), QStringLiteral("claude-x"));
        // The typed model is kept for this provider.
        QCOMPARE(aiProviderModel(*claude), QStringLiteral("claude-x"));
        emit s().ai.changed();  // typing is not overwritten by a refresh
        QCOMPARE(d.modelField()->text(), QStringLiteral("claude-x"));

        d.languageMenu()->setFocus();
        // One step down gives English, stored as target_lang.
        QTest::keyClick(d.languageMenu(), Qt::Key_Down);
        QCOMPARE(s().ai.targetLanguage(), QStringLiteral("English"));
        QCOMPARE(_prefs->getString(QStringLiteral("target_lang")), std::optional<QString>(QStringLiteral("English")));
    }

    // ------------------------------------------------- sections, watermark

    void sectionExpansionIsRemembered()
    {
        SettingsDrawer& d = make();
        // A new state opens the subtitle section and keeps the watermark section closed.
        QVERIFY(d.subtitleSection()->isExpanded());
        QVERIFY(!d.watermarkLogoSection()->isExpanded());
        // Each header click toggles its section and writes the state field and the preference.
        d.subtitleSection()->header()->click();
        d.watermarkLogoSection()->header()->click();
        QVERIFY(!s().subtitleDrawerExpanded);
        QVERIFY(s().watermarkLogoDrawerExpanded);
        QCOMPARE(_prefs->getBool(QStringLiteral("subtitle_drawer_expanded")), false);
        QCOMPARE(_prefs->getBool(QStringLiteral("watermark_logo_drawer_expanded")), true);
        QVERIFY(!d.slider(QStringLiteral("Font Size"))->isVisible());
        QVERIFY(d.watermarkField()->isVisible());

        // A drawer built again from the state opens the same way.
        SettingsDrawer& again = make();
        QVERIFY(!again.subtitleSection()->isExpanded());
        QVERIFY(again.watermarkLogoSection()->isExpanded());
    }

    void watermarkEntryNormalisesAndSavesSoon()
    {
        // The section is open, so the field is shown.
        s().watermarkLogoDrawerExpanded = true;
        SettingsDrawer& d = make();
        // The switch enables the watermark and with it the field.
        d.switchTile(QStringLiteral("Watermark Text"))->click();
        QVERIFY(s().overlays.watermark().enabled);
        QLineEdit* field = d.watermarkField();
        QVERIFY(field->isEnabled());

        // Vowel sign E typed before its consonant, medial after it.
        const QString typed = QStringLiteral("\u1031\u1019\u103C");
        // The typed order is not the normalised one, so the checks below show that the field
        // normalises.
        QVERIFY(normalizeMyanmarUnicodeText(typed) != typed);
        field->setFocus();
        field->selectAll();
        typeText(field, typed);
        // The state holds the normalised text right after the typing.
        QCOMPARE(s().overlays.watermark().text, normalizeMyanmarUnicodeText(typed));
        const int writesBefore = _prefs->overlayWrites;
        // The file gets the text only after the delay, hence QTRY.
        QTRY_COMPARE(_prefs->getString(QStringLiteral("watermark_text")),
                     std::optional<QString>(normalizeMyanmarUnicodeText(typed)));
        QCOMPARE(_prefs->overlayWrites, writesBefore + 1);  // one debounced write for the burst
    }

    // --------------------------------------------------------- keyboard

    // Tab reaches every control, and the list scrolls to show it.
    void everyControlReachableByTab()
    {
        // All optional rows are on and the second section is open, so every control in the list
        // exists and can take focus.
        s().style.update([&](SubtitleStyle& style_) { style_.strokeEnabled = true; });
        s().style.update([&](SubtitleStyle& style_) { style_.shadowEnabled = true; });
        s().overlays.updateWatermark([&](WatermarkSettings& watermark_) { watermark_.enabled = true; });
        s().overlays.updateLogo([&](LogoSettings& logo_) { logo_.enabled = true; });
        s().watermarkLogoDrawerExpanded = true;
        SettingsDrawer& d = make();
        // At 500 px the list is longer than the view, so scrolling must bring each control in.
        d.resize(304, 500);
        d.activateWindow();
        // An active window is needed for focus and for Tab to move it.
        QVERIFY(QTest::qWaitForWindowActive(&d));

        QList<QWidget*> wanted = {d.providerMenu(), d.modelField(), d.apiKeyField(), d.apiKeyVisibilityButton(),
                                  d.languageMenu(), d.fontMenu(), d.customFontButton(),
                                  d.subtitleSection()->header(), d.textColorMenu(), d.backgroundMenu(),
                                  d.strokeColorButton(), d.shadowColorButton(), d.resetPositionButton(),
                                  d.watermarkLogoSection()->header(), d.watermarkField(), d.chooseLogoButton(),
                                  d.outputFolderTile(), d.findChild<QComboBox*>(QStringLiteral("SPEECH LANGUAGE"))};
        for (const char* title : {"Font Size", "Subtitle X", "Subtitle Y", "Background Transparency", "Stroke Width",
                                  "Shadow X", "Shadow Y", "Watermark Size", "Logo Size", "Logo Opacity"})
            wanted << d.slider(QString::fromLatin1(title))->slider();
        for (const char* title : {"Move All Subtitles", "Stroke", "Shadow", "Watermark Text", "Logo Image"})
            wanted << d.switchTile(QString::fromLatin1(title));

        // The Tab walk starts at the first control.
        d.providerMenu()->setFocus();
        QSet<QWidget*> reached;
        QWidget* viewport = d.scrollArea()->viewport();
        const auto allReached = [&] {
            return std::all_of(wanted.begin(), wanted.end(), [&](QWidget* w) { return reached.contains(w); });
        };
        // At most 80 Tab presses, stopping once every wanted widget has been reached. Each focused
        // widget must overlap the viewport, which shows that the list scrolled to it.
        for (int i = 0; i < 80 && !allReached(); ++i) {
            QWidget* focus = QApplication::focusWidget();
            QVERIFY(focus);
            reached << focus;
            const QRect shown(focus->mapTo(viewport, QPoint(0, 0)), focus->size());
            QVERIFY2(viewport->rect().intersects(shown), qPrintable(focus->objectName()));
            QTest::keyClick(focus, Qt::Key_Tab);
        }
        // A failure names the missing widget by object name and accessible name.
        for (QWidget* w : wanted)
            QVERIFY2(reached.contains(w), qPrintable(w->objectName() + " / " + w->accessibleName()));

        // Space works a switch and a section header from the keyboard.
        SwitchTile* stroke = d.switchTile(QStringLiteral("Stroke"));
        stroke->setFocus();
        // Stroke was on, so Space turns it off.
        QTest::keyClick(stroke, Qt::Key_Space);
        QVERIFY(!s().style.style().strokeEnabled);
    }

    // ------------------------------------------------------- home screen

    // The home screen carries the drawer; both sections open, as a picture.
    void homeScreenDrawerPicture()
    {
        // The screen brings its own state and drawer, reached through screen.state() and
        // screen.drawer(), apart from _state.
        Services::setCredentials(std::make_shared<KeychainCredentialStore>(QStringLiteral("tessaly-drawer-test")));
        HomeScreen screen;
        screen.resize(1100, 800);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        // The drawer the screen carries is a SettingsDrawer.
        auto* drawer = qobject_cast<SettingsDrawer*>(screen.drawer());
        QVERIFY(drawer);
        screen.drawerButton()->click();
        QVERIFY(screen.isDrawerOpen());
        // Changed after the drawer opened: the drawer follows the state, opening the second
        // section and showing the stroke rows.
        screen.state().watermarkLogoDrawerExpanded = true;
        screen.state().style.update([&](SubtitleStyle& style_) { style_.strokeEnabled = true; });
        QTest::qWait(50);  // let the list lay itself out again
        QVERIFY(drawer->subtitleSection()->isExpanded());
        QVERIFY(drawer->watermarkLogoSection()->isExpanded());
        QVERIFY(drawer->slider(QStringLiteral("Logo Opacity"))->isVisible());
        // The content is taller than the view, so the list scrolls.
        QVERIFY(drawer->scrollArea()->verticalScrollBar()->maximum() > 0);

        // The scroll content is grabbed whole, more than 1000 px tall.
        const QImage picture = drawer->scrollArea()->widget()->grab().toImage();
        QVERIFY(picture.height() > 1000);
        // Saved only when the variable is set; the second file replaces ".png" with "-screen.png".
        if (const QByteArray out = qgetenv("TESSALY_DRAWER_PICTURE"); !out.isEmpty()) {
            picture.save(QString::fromLocal8Bit(out));
            screen.grab().save(QString::fromLocal8Bit(out).replace(QStringLiteral(".png"), QStringLiteral("-screen.png")));
        }
    }
};

// QTEST_MAIN creates the application and runs each private slot. The moc include is needed because
// the Q_OBJECT class lives in this .cpp file.
QTEST_MAIN(TestSettingsDrawer)
#include "tst_settings_drawer.moc"
