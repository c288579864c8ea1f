// The drawer's "Speech language" control: its choices, the stored code, and
// its place in the settings drawer.

#include "ai/SpeechLanguageSetting.h"
#include "ai/core/SpeechLanguage.h"
#include "platform/core/Services.h"
#include "shell/SettingsDrawer.h"
#include "shell/core/AppContext.h"
#include "shell/core/SettingsStore.h"

#include <QComboBox>
#include <QScrollArea>
#include <QSignalSpy>
#include <QtTest>

// Each test builds its own SpeechLanguageSetting or SettingsDrawer, so the only state carried
// between tests is the "speech_language" preference, which init clears.
class TestSpeechLanguageSetting : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { registerCoreServices(); }
    // Clearing the stored code before every test means each new control starts from its default,
    // whatever an earlier test chose; choicesStartWithAutoDetect depends on this to see
    // "Auto-detect" and "auto".
    void init() { Services::preferences().remove("speech_language"); }

    void choicesStartWithAutoDetect()
    {
        SpeechLanguageSetting setting;
        QComboBox* menu = setting.menu();
        // The menu has exactly one entry per speechLanguages() item; index 0 is Auto-detect, and
        // the two entries checked after it run Burmese then English.
        QCOMPARE(menu->count(), int(speechLanguages().size()));
        QCOMPARE(menu->itemText(0), QString("Auto-detect"));
        QCOMPARE(menu->itemText(1), QString("Burmese"));
        QCOMPARE(menu->itemText(2), QString("English"));
        QCOMPARE(menu->currentText(), QString("Auto-detect"));
        // The shown name and the stored code differ: "Auto-detect" on screen is "auto" from
        // code().
        QCOMPARE(setting.code(), QString("auto"));
        // Every other target language the recognisers know is offered.
        const QStringList targets = AiSettings::targetLanguages();
        for (const QString& language : targets) {
            // Odia and Kurdish are the only target languages excused; every other name from
            // AiSettings::targetLanguages() must match a menu entry by its exact text.
            if (language != "Odia" && language != "Kurdish")
                QVERIFY2(menu->findText(language) >= 0, qPrintable(language));
        }
    }

    void choiceIsStoredAsItsCode()
    {
        SpeechLanguageSetting setting;
        QSignalSpy changed(&setting, &SpeechLanguageSetting::speechLanguageChanged);
        setting.menu()->setFocus();
        // One Down key press on the focused menu moves it from index 0 to index 1, which emits
        // speechLanguageChanged once, carrying the code "my" rather than the name.
        QTest::keyClick(setting.menu(), Qt::Key_Down);  // Auto-detect -> Burmese
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().first().toString(), QString("my"));
        // The same code is readable both as the raw preference and through SettingsStore, so both
        // paths must agree.
        QCOMPARE(Services::preferences().getString("speech_language"), std::optional<QString>("my"));
        QCOMPARE(SettingsStore::speechLanguageCode(), QString("my"));

        // Read back by a new control, as after a restart.
        SpeechLanguageSetting again;
        // A newly constructed control reads the stored code at construction and selects the
        // matching name.
        QCOMPARE(again.menu()->currentText(), QString("Burmese"));
        // A value it does not know shows as detection.
        Services::preferences().setString("speech_language", "klingon");
        // reload() reads the preference again; a code absent from the list falls back to index 0,
        // Auto-detect.
        again.reload();
        QCOMPARE(again.menu()->currentText(), QString("Auto-detect"));
    }

    void drawerShowsItUnderTheTargetLanguage()
    {
        AppContext state;
        SettingsDrawer drawer(state);
        drawer.resize(360, 900);
        drawer.show();
        // The menu is found by its object name, so renaming that object breaks this lookup.
        auto* menu = drawer.findChild<QComboBox*>("SPEECH LANGUAGE");
        QVERIFY(menu);
        QCOMPARE(menu->currentText(), QString("Auto-detect"));
        QVERIFY(drawer.languageMenu());
        auto* area = drawer.findChild<QScrollArea*>();
        // The drawer may not use a scroll area; when it does, scrolling the menu into view and
        // then processing events lets the layout settle before positions are compared.
        if (area)
            area->ensureWidgetVisible(menu);
        QCoreApplication::processEvents();
        // A larger y in drawer coordinates means lower on screen, so the speech menu must sit
        // below the target language menu.
        QVERIFY(menu->mapTo(&drawer, QPoint(0, 0)).y() > drawer.languageMenu()->mapTo(&drawer, QPoint(0, 0)).y());
        // A screenshot is saved only when TESSALY_SCREENSHOT_DIR is set and not empty.
        const QString shot = qEnvironmentVariable("TESSALY_SCREENSHOT_DIR");
        if (!shot.isEmpty())
            drawer.grab().save(shot + "/speech_language_drawer.png");
    }
};

// QTEST_MAIN creates a full application object, which the shown drawer widget needs.
QTEST_MAIN(TestSpeechLanguageSetting)
#include "tst_speech_language_setting.moc"
