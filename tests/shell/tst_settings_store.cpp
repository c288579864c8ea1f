// The settings store against the real preference file and, for the API key,
// the real Secret Service (gnome-keyring in a private D-Bus session).

#include "platform/KeychainCredentialStore.h"
#include "platform/core/PreferenceSchema.h"
#include "platform/core/SettingsPreferences.h"
#include "platform/core/SettingsWrites.h"
#include "preview/core/OverlaySettings.h"
#include "platform/core/AppFonts.h"
#include "shell/core/AppContext.h"
#include "shell/core/SettingsStore.h"

#include "support/FileSizeLimit.h"

#include <QCoro/QCoroTask>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>


namespace {

using tessaly_test::FileSizeLimit;
using K = PreferenceKey;

// The real preference file, with a count of the grouped writes (each grouped
// write sets "overlay_font_size" exactly once).
class CountingPreferences final : public Preferences {
public:
    // Every read and write goes straight to a SettingsPreferences on the given file, so the store
    // under test sees the real file behaviour while the counters watch for grouped writes.
    explicit CountingPreferences(const QString& file) : _real(file) {}
    // Counts every setDouble of overlay_font_size, including ones a case makes by hand, such as
    // the "font size 300 kept" row. init gives each case a new object, so counts never carry over
    // between cases.
    int groupedWrites = 0;
    // Milliseconds on the clock at each counted write, or 0 when the clock was never started.
    QList<qint64> groupedWriteTimes;
    // Started only by the debounce case; in every other case it stays invalid and the recorded
    // times are 0.
    QElapsedTimer clock;

    bool contains(const QString& key) const override { return _real.contains(key); }
    std::optional<QString> getString(const QString& key) const override { return _real.getString(key); }
    std::optional<qint64> getInt(const QString& key) const override { return _real.getInt(key); }
    std::optional<double> getDouble(const QString& key) const override { return _real.getDouble(key); }
    std::optional<bool> getBool(const QString& key) const override { return _real.getBool(key); }
    void setString(const QString& key, const QString& value) override { _real.setString(key, value); }
    void setInt(const QString& key, qint64 value) override { _real.setInt(key, value); }
    // The only overridden method that records anything before forwarding.
    void setDouble(const QString& key, double value) override
    {
        if (key == QLatin1String("overlay_font_size")) {
            ++groupedWrites;
            groupedWriteTimes << (clock.isValid() ? clock.elapsed() : 0);
        }
        _real.setDouble(key, value);
    }
    void setBool(const QString& key, bool value) override { _real.setBool(key, value); }
    void remove(const QString& key) override { _real.remove(key); }
    PreferencesWrite sync() override { return _real.sync(); }
    void syncInBackground() override { _real.syncInBackground(); }
    void setWriteListener(WriteListener listener) override { _real.setWriteListener(std::move(listener)); }
    // Declared without override, so callers reach it only through a CountingPreferences pointer
    // such as _prefs. It blocks until the real object's background writes have finished, so later
    // reads of the file see them.
    void waitForWrites() { _real.waitForWrites(); }
    QString location() const override { return _real.location(); }

private:
    // Owns the file; the counting object only adds bookkeeping on top of it.
    SettingsPreferences _real;
};

// The deferred writes start, the writer thread finishes and its outcomes
// reach the write listener.
void settle(SettingsPreferences& prefs)
{
    QCoreApplication::processEvents();
    prefs.waitForWrites();
    // Without this second pass the outcome would still be queued, and the message spies in the
    // failure cases would still read zero.
    QCoreApplication::processEvents();
}

// Returns an empty array when the file cannot be opened. The cases use the raw bytes to prove that
// a secret never reached the file, which an in-memory lookup could not show.
QByteArray fileText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Field values that the settings step fills, for comparing two states.
QVariantMap settingsFields(const AppContext& s)
{
    // Optional fields map to an invalid QVariant when unset, so "unset" and "empty string" compare
    // as different. The output folder and the API key are not in this map; the cases check them
    // separately.
    return {
        {"selectedAi", s.ai.provider()},
        {"targetLanguage", s.ai.targetLanguage()},
        {"appFontFamily", s.style.style().fontFamily},
        {"customFontPath", s.style.customFontPath() ? QVariant(*s.style.customFontPath()) : QVariant()},
        {"customFontName", s.style.customFontName() ? QVariant(*s.style.customFontName()) : QVariant()},
        {"overlayFontSize", s.style.style().fontSize},
        {"overlayBoxWidth", s.style.style().boxWidth},
        {"overlayTextColor", s.style.style().textColor},
        {"overlayBackgroundColor", s.style.style().backgroundColor},
        {"overlayBackgroundOpacity", s.style.style().backgroundOpacity},
        {"subtitleStrokeEnabled", s.style.style().strokeEnabled},
        {"subtitleStrokeColor", s.style.style().strokeColor},
        {"subtitleStrokeWidth", s.style.style().strokeWidth},
        {"subtitleShadowEnabled", s.style.style().shadowEnabled},
        {"subtitleShadowColor", s.style.style().shadowColor},
        {"subtitleShadowX", s.style.style().shadowX},
        {"subtitleShadowY", s.style.style().shadowY},
        {"subtitlePosition", s.style.style().position},
        {"subtitleMoveAll", s.style.style().moveAll},
        {"videoMinimized", s.player.isMinimized()},
        {"nativeWhisperModelPath", s.whisperModel.path() ? QVariant(*s.whisperModel.path()) : QVariant()},
        {"watermarkEnabled", s.overlays.watermark().enabled},
        {"watermarkText", s.overlays.watermark().text},
        {"watermarkPosition", s.overlays.watermark().position},
        {"watermarkScale", s.overlays.watermark().scale},
        {"subtitleDrawerExpanded", s.subtitleDrawerExpanded},
        {"watermarkLogoDrawerExpanded", s.watermarkLogoDrawerExpanded},
        {"logoEnabled", s.overlays.logo().enabled},
        {"logoPath", s.overlays.logo().path ? QVariant(*s.overlays.logo().path) : QVariant()},
        {"logoPosition", s.overlays.logo().position},
        {"logoScale", s.overlays.logo().scale},
        {"logoOpacity", s.overlays.logo().opacity},
    };
}

} // namespace

// Each case runs against a new numbered preference file and an api_key entry that has been emptied
// in the shared keyring. The store under test reaches both only through the global Services
// registry.
class TestSettingsStore : public QObject {
    Q_OBJECT

private:
    // Handed to Services::setPreferences in init, so every SettingsStore built in a case writes
    // through this counting object.
    std::shared_ptr<CountingPreferences> _prefs;
    // Created once for the whole run under the "tessaly-settings-test" service name, and shared
    // with the store through Services::setCredentials.
    std::shared_ptr<KeychainCredentialStore> _keychain;
    // Incremented before use, so the files are prefs-1.ini, prefs-2.ini and so on, one per case.
    int _run = 0;

    // The output folder the store is expected to fall back to and create under the home directory.
    QString downloadsTessaly() const { return QDir::homePath() + QStringLiteral("/Downloads/Tessaly"); }

private slots:
    void initTestCase()
    {
        registerCoreServices();
        _keychain = std::make_shared<KeychainCredentialStore>(QStringLiteral("tessaly-settings-test"));
        Services::setCredentials(_keychain);
        // Only ok matters here: a probe key that is absent still proves the Secret Service
        // answered. A failed read skips every case in the class.
        const CredentialResult probe = QCoro::waitFor(_keychain->read(QStringLiteral("probe")));
        if (!probe.ok)
            QSKIP("gnome-keyring does not serve the Secret Service in this session");
    }

    void init()
    {
        // A fresh preference file and an empty keyring entry for every case.
        _prefs = std::make_shared<CountingPreferences>(QDir::homePath() + QStringLiteral("/prefs-%1.ini").arg(++_run));
        Services::setPreferences(_prefs);
        // Awaited, so the empty keyring state is in place before the case starts.
        QCoro::waitFor(_keychain->remove(QStringLiteral("api_key")));
        // Removed so the cases can check that loading creates the default folder again.
        QDir(downloadsTessaly()).removeRecursively();
    }

    void emptyStoreGivesEveryDefault()
    {
        // A context that is never loaded serves as the reference for every default value.
        AppContext defaults;
        AppContext loaded;
        // Attached before loading, so it would catch any styleChanged that loading emits even
        // though no stored value differs.
        QSignalSpy styleChanges(&loaded.style, &StyleSettings::styleChanged);
        SettingsStore(loaded).loadStoredSettings();

        QCOMPARE(settingsFields(loaded), settingsFields(defaults));
        QCOMPARE(styleChanges.count(), 0);  // nothing differs from the defaults
        QCOMPARE(loaded.overlays.watermark().text, QStringLiteral("Tessaly"));
        QCOMPARE(loaded.style.style().fontFamily, QStringLiteral("Pyidaungsu"));
        // Loading also pushes the family to this global notifier, not only into the context's
        // style.
        QCOMPARE(appFontFamilyNotifier().value(), QStringLiteral("Pyidaungsu"));
        QCOMPARE(loaded.outputFolder.path(), downloadsTessaly());
        // Loading creates the default folder on disk when it is missing.
        QVERIFY(QFileInfo(downloadsTessaly()).isDir());
        // An absent output folder is not written back.
        QVERIFY(!_prefs->contains(QStringLiteral("custom_save_path")));

        // loadApiKey is a coroutine; waitFor runs an event loop until it finishes. With the
        // keyring entry removed in init, the key comes back empty.
        QCoro::waitFor(SettingsStore(loaded).loadApiKey());
        QCOMPARE(loaded.ai.apiKey(), QString());
    }

    // Each row stores one raw value under its key and names the loaded field to read back.
    // Out-of-range values are expected at the nearest bound; rows marked "kept" must pass through
    // unchanged. From the rows, stroke width lands in 1..20 (50 becomes 20, 0 becomes 1) and
    // subtitle y in 0.08..0.95.
    void correctionsOnReading_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<double>("stored");
        QTest::addColumn<QString>("field");
        QTest::addColumn<double>("expected");
        // Converts the C strings to QString, because QFETCH needs exactly the types declared by
        // addColumn.
        auto row = [](const char* name, const char* key, double stored, const char* field, double expected) {
            QTest::newRow(name) << QString::fromLatin1(key) << stored << QString::fromLatin1(field) << expected;
        };
        row("subtitle y 0.99 -> 0.95", "subtitle_pos_y", 0.99, "subtitlePosition.y", 0.95);
        row("subtitle x 0.0 -> 0.05", "subtitle_pos_x", 0.0, "subtitlePosition.x", 0.05);
        row("subtitle y 0.0 -> 0.08", "subtitle_pos_y", 0.0, "subtitlePosition.y", 0.08);
        row("stroke width 50 -> 20", "subtitle_stroke_width", 50, "subtitleStrokeWidth", 20);
        row("stroke width 0 -> 1", "subtitle_stroke_width", 0, "subtitleStrokeWidth", 1);
        row("shadow x 0 -> 1", "subtitle_shadow_x", 0, "subtitleShadowX", 1);
        row("shadow y 31 -> 30", "subtitle_shadow_y", 31, "subtitleShadowY", 30);
        row("box width 1.5 -> 0.98", "overlay_box_width", 1.5, "overlayBoxWidth", 0.98);
        row("watermark x -0.2 -> 0", "watermark_pos_x", -0.2, "watermarkPosition.x", 0);
        row("logo y 1.3 -> 1", "logo_pos_y", 1.3, "logoPosition.y", 1);
        row("logo opacity 2 -> 1", "logo_opacity", 2, "logoOpacity", 1);
        row("background opacity 1.7 kept", "overlay_background_opacity", 1.7, "overlayBackgroundOpacity", 1.7);
        row("watermark scale 9 kept", "watermark_scale", 9, "watermarkScale", 9);
        row("logo scale 0.01 kept", "logo_scale", 0.01, "logoScale", 0.01);
        row("font size 300 kept", "overlay_font_size", 300, "overlayFontSize", 300);
    }

    void correctionsOnReading()
    {
        QFETCH(QString, key);
        QFETCH(double, stored);
        QFETCH(QString, field);
        QFETCH(double, expected);
        // Written straight into the preference object, bypassing the store, as a file from an
        // earlier run would hold it.
        _prefs->setDouble(key, stored);
        AppContext s;
        SettingsStore(s).loadStoredSettings();
        // Maps a row's field name to the value loading produced, so one body serves every row.
        const QHash<QString, double> values = {
            {"subtitlePosition.x", s.style.style().position.x()}, {"subtitlePosition.y", s.style.style().position.y()},
            {"subtitleStrokeWidth", s.style.style().strokeWidth}, {"subtitleShadowX", s.style.style().shadowX},
            {"subtitleShadowY", s.style.style().shadowY},         {"overlayBoxWidth", s.style.style().boxWidth},
            {"watermarkPosition.x", s.overlays.watermark().position.x()}, {"logoPosition.y", s.overlays.logo().position.y()},
            {"logoOpacity", s.overlays.logo().opacity},                 {"overlayBackgroundOpacity", s.style.style().backgroundOpacity},
            {"watermarkScale", s.overlays.watermark().scale},           {"logoScale", s.overlays.logo().scale},
            {"overlayFontSize", s.style.style().fontSize},
        };
        // Guards against a misspelt field name in a row: value() would return 0.0 for a missing
        // name, and the "watermark x -0.2 -> 0" row would then pass by accident.
        QVERIFY(values.contains(field));
        QCOMPARE(values.value(field), expected);
    }

    void backgroundRule_data()
    {
        // qint64 because setInt takes qint64, and 0x99000000 (2,566,914,048) is above the 32-bit
        // signed maximum.
        QTest::addColumn<qint64>("storedColor");
        // Rows with a negative value skip the opacity write, so the stored colour is the only
        // input.
        QTest::addColumn<double>("storedOpacity");  // negative: none stored
        QTest::addColumn<quint32>("color");
        QTest::addColumn<double>("opacity");
        // When no opacity is stored, the expected opacity in these rows equals the stored alpha
        // over 255: 0x99 is 153, and 153/255 = 0.6. A non-preset RGB is replaced by opaque black.
        QTest::newRow("0x99000000 -> black 0.6") << qint64(0x99000000) << -1.0 << 0xFF000000u << 0.6;
        QTest::newRow("0xCC123456 -> black 0.8") << qint64(0xCC123456) << -1.0 << 0xFF000000u << 0.8;
        // A stored opacity takes precedence over the alpha of the stored colour.
        QTest::newRow("0xCC123456, opacity stored") << qint64(0xCC123456) << 0.3 << 0xFF000000u
                                                   << 0.3;
        QTest::newRow("0x801E3A8A -> blue preset 0.5") << qint64(0x801E3A8A) << -1.0 << 0xFF1E3A8Au
                                                      << 128 / 255.0;
        // A fully opaque preset colour is expected to load with 0.6, while the opaque non-preset
        // row below loads with 1.0.
        QTest::newRow("preset blue kept") << qint64(0xFF1E3A8A) << -1.0 << 0xFF1E3A8Au << 0.6;
        QTest::newRow("preset brown, opacity stored")
            << qint64(0xFF5D4037) << 0.25 << 0xFF5D4037u << 0.25;
        QTest::newRow("opaque non-preset -> black 1.0")
            << qint64(0xFF123456) << -1.0 << 0xFF000000u << 1.0;
    }

    void backgroundRule()
    {
        QFETCH(qint64, storedColor);
        QFETCH(double, storedOpacity);
        QFETCH(quint32, color);
        QFETCH(double, opacity);
        _prefs->setInt(QStringLiteral("overlay_background_color"), storedColor);
        if (storedOpacity >= 0)
            _prefs->setDouble(QStringLiteral("overlay_background_opacity"), storedOpacity);
        AppContext s;
        SettingsStore(s).loadStoredSettings();
        // Compared as hex strings, so a failing row prints readable ARGB values instead of large
        // decimals.
        QCOMPARE(QString::number(s.style.style().backgroundColor, 16), QString::number(color, 16));
        QCOMPARE(s.style.style().backgroundOpacity, opacity);
    }

    void storedValuesAreRead()
    {
        _prefs->setString(QStringLiteral("custom_save_path"), QStringLiteral("/srv/out"));
        // The provider is stored as "Groq" and expected back in lower case.
        _prefs->setString(QStringLiteral("selected_ai"), QStringLiteral("Groq"));
        _prefs->setString(QStringLiteral("target_lang"), QStringLiteral("Thai"));
        // A family stored with spaces is expected back as "NotoSansMyanmar", both in the style and
        // in the global notifier.
        _prefs->setString(QStringLiteral("app_font_family"), QStringLiteral("Noto Sans Myanmar"));
        // 4294967295 is 0xFFFFFFFF, which fits the quint32 colour only because it is stored
        // through the qint64 setter.
        _prefs->setInt(QStringLiteral("overlay_text_color"), 4294967295LL);
        _prefs->setBool(QStringLiteral("subtitle_move_all"), false);
        _prefs->setBool(QStringLiteral("video_minimized"), true);
        _prefs->setString(QStringLiteral("watermark_text"), QStringLiteral("ကို"));
        _prefs->setString(QStringLiteral("logo_path"), QStringLiteral("/x/logo.png"));
        AppContext s;
        SettingsStore(s).loadStoredSettings();
        QCOMPARE(s.outputFolder.path(), QStringLiteral("/srv/out"));
        QCOMPARE(s.ai.provider(), QStringLiteral("groq"));
        QCOMPARE(s.ai.targetLanguage(), QStringLiteral("Thai"));
        QCOMPARE(s.style.style().fontFamily, QStringLiteral("NotoSansMyanmar"));
        QCOMPARE(appFontFamilyNotifier().value(), QStringLiteral("NotoSansMyanmar"));
        QCOMPARE(s.style.style().textColor, 0xFFFFFFFFu);
        QCOMPARE(s.style.style().moveAll, false);
        QCOMPARE(s.player.isMinimized(), true);
        QCOMPARE(s.overlays.watermark().text, QStringLiteral("ကို"));
        QCOMPARE(s.overlays.logo().path, std::optional<QString>(QStringLiteral("/x/logo.png")));

        // Reloads into the same, already loaded context: a family the store does not accept falls
        // back to Pyidaungsu rather than keeping the previous value.
        _prefs->setString(QStringLiteral("app_font_family"), QStringLiteral("Comic Sans"));
        SettingsStore(s).loadStoredSettings();
        QCOMPARE(s.style.style().fontFamily, QStringLiteral("Pyidaungsu"));
    }

    void earlierVersionFolderIsReplacedAndWrittenBack()
    {
        // A save path from the earlier naming is expected to be replaced by the default folder on
        // load.
        _prefs->setString(QStringLiteral("custom_save_path"), QStringLiteral("/home/u/Downloads/Marrowby"));
        AppContext s;
        SettingsStore(s).loadStoredSettings();
        QCOMPARE(s.outputFolder.path(), downloadsTessaly());
        QVERIFY(QFileInfo(downloadsTessaly()).isDir());
        // The write-back is deferred, so this waits for it before the file is read.
        _prefs->waitForWrites();
        // A separate SettingsPreferences reads the file itself, proving the new path reached disk
        // rather than only memory.
        QCOMPARE(SettingsPreferences(_prefs->location()).getString(QStringLiteral("custom_save_path")),
                 std::optional<QString>(downloadsTessaly()));
    }

    void groupedWriteRoundTrips()
    {
        AppContext s;
        // Each grouped field is moved away from its default, so a field the grouped write misses
        // shows up as a difference after reload.
        s.style.update([&](SubtitleStyle& style_) { style_.fontSize = 31; });
        s.style.update([&](SubtitleStyle& style_) { style_.boxWidth = 0.5; });
        s.style.update([&](SubtitleStyle& style_) { style_.textColor = 0xFF00FFFFu; });
        s.style.update([&](SubtitleStyle& style_) { style_.backgroundColor = 0xFF4C1D95u; });
        s.style.update([&](SubtitleStyle& style_) { style_.backgroundOpacity = 0.35; });
        s.style.update([&](SubtitleStyle& style_) { style_.strokeEnabled = true; });
        s.style.update([&](SubtitleStyle& style_) { style_.strokeColor = 0xFFFF0000u; });
        s.style.update([&](SubtitleStyle& style_) { style_.strokeWidth = 7; });
        s.style.update([&](SubtitleStyle& style_) { style_.shadowEnabled = true; });
        s.style.update([&](SubtitleStyle& style_) { style_.shadowColor = 0xFF00FF00u; });
        s.style.update([&](SubtitleStyle& style_) { style_.shadowX = 4; });
        s.style.update([&](SubtitleStyle& style_) { style_.shadowY = 5; });
        s.style.update([&](SubtitleStyle& style_) { style_.position = {0.3, 0.7}; });
        s.style.update([&](SubtitleStyle& style_) { style_.moveAll = false; });
        s.overlays.updateWatermark([&](WatermarkSettings& watermark_) { watermark_.enabled = true; });
        s.overlays.updateWatermark([&](WatermarkSettings& watermark_) { watermark_.text = QStringLiteral("mark"); });
        s.overlays.updateWatermark([&](WatermarkSettings& watermark_) { watermark_.position = {0.2, 0.9}; });
        s.overlays.updateWatermark([&](WatermarkSettings& watermark_) { watermark_.scale = 2.5; });
        // The drawer flags are plain members of the context, set without an update call.
        s.subtitleDrawerExpanded = false;
        s.watermarkLogoDrawerExpanded = true;
        s.overlays.updateLogo([&](LogoSettings& logo_) { logo_.enabled = true; });
        s.overlays.updateLogo([&](LogoSettings& logo_) { logo_.path = QStringLiteral("/x/logo.webp"); });
        s.overlays.updateLogo([&](LogoSettings& logo_) { logo_.position = {0.1, 0.2}; });
        s.overlays.updateLogo([&](LogoSettings& logo_) { logo_.scale = 3; });
        s.overlays.updateLogo([&](LogoSettings& logo_) { logo_.opacity = 0.4; });
        // Planted before the grouped write, so the case can check that the write removes these
        // keys.
        _prefs->setString(QStringLiteral("logo_bytes_b64"), QStringLiteral("AAAA"));
        _prefs->setString(QStringLiteral("logo_detected_ext"), QStringLiteral("png"));
        SettingsStore(s).persistOverlaySettings();
        // The grouped write is made on the background writer; this waits for it before the file is
        // reopened.
        _prefs->waitForWrites();

        // Read back from the file by a new store, as at the next start.
        Services::setPreferences(std::make_shared<SettingsPreferences>(_prefs->location()));
        AppContext back;
        SettingsStore(back).loadStoredSettings();
        QVariantMap written = settingsFields(s), read = settingsFields(back);
        // These fields are saved by their own calls, not by the grouped write, so they are dropped
        // from both sides before comparing.
        for (const char* notGrouped : {"savePath", "selectedAi", "targetLanguage", "appFontFamily"}) {
            written.remove(QLatin1String(notGrouped));
            read.remove(QLatin1String(notGrouped));
        }
        QCOMPARE(read, written);
        QVERIFY(!Services::preferences().contains(QStringLiteral("logo_bytes_b64")));
        QVERIFY(!Services::preferences().contains(QStringLiteral("logo_detected_ext")));
        // Puts the counting object back as the service for the rest of the case.
        Services::setPreferences(_prefs);
    }

    // Every key the store writes is declared, in the section of its declared
    // type, so a key typed by hand elsewhere or written as another type shows.
    void everyWrittenKeyIsDeclaredWithItsType()
    {
        AppContext s;
        // The optional paths are set so that their keys, which are only written when a value is
        // present, appear in the file.
        s.overlays.updateLogo([&](LogoSettings& logo_) { logo_.path = QStringLiteral("/x/logo.png"); });
        s.style.setCustomFont(QStringLiteral("/x/font.ttf"), QStringLiteral("Font"));
        s.whisperModel.setPath(QStringLiteral("/x/model.bin"));
        s.outputFolder.setPath(QStringLiteral("/x/out"));
        SettingsStore store(s);
        store.persistOverlaySettings();
        store.saveSelectedAi();
        store.saveTargetLanguage();
        store.saveAppFontFamily();
        store.saveCustomFont();
        store.saveSavePath();
        store.saveNativeWhisperModelPath();
        // A static call that returns a write result and needs no store instance.
        QVERIFY(SettingsStore::saveSpeechLanguageCode(QStringLiteral("my")).ok);

        // Integer and Color entries share the "int" section, so the file section alone cannot tell
        // them apart.
        const QHash<PreferenceType, QString> sections{{PreferenceType::Text, "text"},
                                                      {PreferenceType::Integer, "int"},
                                                      {PreferenceType::Color, "int"},
                                                      {PreferenceType::Real, "real"},
                                                      {PreferenceType::Flag, "flag"}};
        QHash<QString, PreferenceType> declared;
        // Per-provider entries are left out of the map; any of their keys found in the file would
        // fail the declared-name check.
        for (const PreferenceEntry& entry : PreferenceSchema::entries())
            if (!entry.perProvider)
                declared.insert(entry.name, entry.type);
        _prefs->waitForWrites();
        QSettings file(_prefs->location(), QSettings::IniFormat);
        const QStringList keys = file.allKeys();
        // Makes sure the loop below checks a well-filled file and cannot pass on a nearly empty
        // one.
        QVERIFY(keys.size() > 30);
        for (const QString& key : keys) {
            // QSettings reports INI keys as "section/name"; the part before the first slash must
            // be the section of the key's declared type.
            const QString section = key.section(u'/', 0, 0), name = key.section(u'/', 1);
            QVERIFY2(declared.contains(name), qPrintable(name));
            QCOMPARE(section, sections.value(declared.value(name)));
        }
    }

    // The declared defaults are the defaults of the value types, and every
    // default lies in its range.
    void declaredDefaultsMatchTheTypes()
    {
        // _prefs points at a new, empty file here, so every value comes from the declared
        // fallbacks.
        const OverlaySettings fromEmpty = OverlaySettings::fromPreferences(*_prefs);
        QCOMPARE(fromEmpty.subtitle, SubtitleStyle{});
        QCOMPARE(fromEmpty.watermark, WatermarkSettings{});
        QCOMPARE(fromEmpty.logo, LogoSettings{});
        QSet<QString> names;
        for (const PreferenceEntry& entry : PreferenceSchema::entries()) {
            // Each name may be declared only once in the schema.
            QVERIFY2(!names.contains(entry.name), qPrintable(QString(entry.name)));
            names.insert(entry.name);
            // Only numeric entries with a valid fallback are checked against their range; Text,
            // Flag and Color entries are not.
            if (entry.fallback.isValid() && (entry.type == PreferenceType::Real || entry.type == PreferenceType::Integer)) {
                QVERIFY2(entry.fallback.toDouble() >= entry.minimum, qPrintable(QString(entry.name)));
                QVERIFY2(entry.fallback.toDouble() <= entry.maximum, qPrintable(QString(entry.name)));
            }
        }
    }

    void clearedLogoPathIsRemovedByTheNextGroupedWrite()
    {
        AppContext s;
        s.overlays.updateLogo([&](LogoSettings& logo_) { logo_.path = QStringLiteral("/x/logo.png"); });
        SettingsStore(s).persistOverlaySettings();
        // Checked in memory right after the first grouped write.
        QVERIFY(_prefs->contains(QStringLiteral("logo_path")));

        s.overlays.updateLogo([](LogoSettings& logo) { logo.path.reset(); });   // logo cleared
        // A second change that goes through the next grouped write, which must also remove the
        // cleared path.
        s.overlays.updateWatermark([&](WatermarkSettings& watermark_) { watermark_.enabled = true; });
        SettingsStore(s).persistOverlaySettings();
        _prefs->waitForWrites();
        // A fresh reader on the file proves the key is gone from disk, not only from memory.
        QVERIFY(!SettingsPreferences(_prefs->location()).contains(QStringLiteral("logo_path")));
    }

    void burstOfChangesGivesOneDebouncedWrite()
    {
        AppContext s;
        _prefs->clock.start();
        qint64 lastChange = 0;
        // Ten changes, 30 ms apart, each asking a temporary store for a deferred grouped write.
        // The case expects the pending write to outlive each temporary store.
        for (int i = 0; i < 10; ++i) {
            // The text cycles through prefixes of "Tessaly", i % 7 + 1 characters long: i = 9
            // gives "Tes", which is the value expected on disk.
            s.overlays.updateWatermark([&](WatermarkSettings& watermark_) { watermark_.text = QStringLiteral("Tessaly").left(i % 7 + 1); });
            SettingsStore(s).persistOverlaySettingsSoon();
            // Read before the tenth wait, so its nominal value is 9 × 30 = 270 ms.
            lastChange = _prefs->clock.elapsed();
            QTest::qWait(30);
        }
        // On a slower machine the timing checks below would prove nothing, so the case fails early
        // with a clear reason.
        QVERIFY2(lastChange < 300, "the burst took too long on this machine");
        // No write may happen during the burst: each call pushes the deferred write further back.
        QCOMPARE(_prefs->groupedWrites, 0);
        QTRY_COMPARE_WITH_TIMEOUT(_prefs->groupedWrites, 1, 2000);
        // The single write comes no sooner than the delay after the last change, with 5 ms slack
        // for timer precision.
        QVERIFY(_prefs->groupedWriteTimes.first() >= lastChange + SettingsStore::persistOverlayDelayMs - 5);
        // Gives any stray second timer time to fire.
        QTest::qWait(500);
        QCOMPARE(_prefs->groupedWrites, 1);
        QCOMPARE(_prefs->getString(QStringLiteral("watermark_text")), std::optional<QString>(s.overlays.watermark().text));
    }

    void pendingWriteIsMadeWhenTheWindowCloses()
    {
        // Nothing typed just before closing is lost: the waiting write is made at once, and only once.
        auto* s = new AppContext;
        s->overlays.updateWatermark([](WatermarkSettings& watermark) { watermark.text = QStringLiteral("Last words"); });
        SettingsStore(*s).persistOverlaySettingsSoon();
        s->shutDown();
        QCOMPARE(_prefs->groupedWrites, 1);
        QCOMPARE(_prefs->getString(QStringLiteral("watermark_text")), std::optional<QString>(QStringLiteral("Last words")));
        // The deferred timer must not fire a second write after the flush.
        QTest::qWait(500);
        QCOMPARE(_prefs->groupedWrites, 1);
        delete s;
    }

    void apiKeyLivesOnlyInTheCredentialStore()
    {
        const QString secret = QStringLiteral("sk-test-5f1c9a77e0");
        AppContext s;
        // No user message is expected anywhere in this case.
        QSignalSpy messages(&s.messages, &UserMessages::message);
        QCoro::waitFor(SettingsStore(s).saveApiKey(secret));

        // A new session reads it back from the keyring.
        const CredentialResult stored = QCoro::waitFor(KeychainCredentialStore(QStringLiteral("tessaly-settings-test"))
                                                           .read(QStringLiteral("api_key")));
        QVERIFY(stored.ok);
        QCOMPARE(stored.value, std::optional<QString>(secret));
        AppContext next;
        QCoro::waitFor(SettingsStore(next).loadApiKey());
        QCOMPARE(next.ai.apiKey(), secret);

        // Both write paths that touch the preference file run, so the check below covers them.
        SettingsStore(s).persistOverlaySettings();
        SettingsStore(s).saveSelectedAi();
        QVERIFY(!_prefs->contains(QStringLiteral("api_key")));
        _prefs->waitForWrites();
        // Searches the raw file bytes for the secret once all background writes have finished.
        QVERIFY(!fileText(_prefs->location()).contains(secret.toUtf8()));
        QCOMPARE(messages.count(), 0);
    }

    void lastTypedKeyWins()
    {
        // Keystrokes arrive faster than the keyring answers; the last value is stored.
        AppContext s;
        // All four saves are started before any is awaited, so they overlap in the keyring.
        std::vector<QCoro::Task<void>> writes;
        for (const QString& typed : {QStringLiteral("a"), QStringLiteral("ab"), QStringLiteral("abc"), QString()})
            writes.push_back(SettingsStore(s).saveApiKey(typed));
        for (auto& w : writes)
            QCoro::waitFor(w);
        // The last save was an empty string, and the stored value is expected to be that empty
        // string, not an absent entry.
        QCOMPARE(QCoro::waitFor(_keychain->read(QStringLiteral("api_key"))).value, std::optional<QString>(QString()));
    }

    void keyOfEarlierVersionMovesToTheCredentialStore()
    {
        const QString legacy = QStringLiteral("legacy-key-77d1");
        _prefs->setString(QStringLiteral("api_key"), legacy);
        // Forces the plain key onto disk first, so the case starts from a file that holds it.
        QVERIFY(_prefs->sync().ok);
        AppContext s;
        QCoro::waitFor(SettingsStore(s).loadApiKey());
        QCOMPARE(s.ai.apiKey(), legacy);
        // Loading copies the plain key into the keyring and removes it from the preferences.
        QCOMPARE(QCoro::waitFor(_keychain->read(QStringLiteral("api_key"))).value, std::optional<QString>(legacy));
        QVERIFY(!_prefs->contains(QStringLiteral("api_key")));
        _prefs->waitForWrites();
        // After the removal is written, the old key's bytes are gone from the file.
        QVERIFY(!fileText(_prefs->location()).contains(legacy.toUtf8()));
    }

    // A change that cannot be written is told once, in words naming the file
    // and the reason, and the file keeps its bytes; once the limit is gone
    // the next change writes every change made meanwhile.
    void failedWriteIsToldOnceAndKeepsTheFile()
    {
        // A plain SettingsPreferences at its own location, because settle needs that type and not
        // the counting wrapper.
        auto real = std::make_shared<SettingsPreferences>();
        Services::setPreferences(real);
        const QString file = real->location();
        AppContext s;
        QSignalSpy said(&s.messages, &UserMessages::message);
        SettingsStore store(s);
        s.ai.setProvider(QStringLiteral("groq"));
        store.saveSelectedAi();
        settle(*real);
        const QByteArray before = fileText(file);
        // Baseline bytes, used later to prove the failed writes left the file untouched.
        QVERIFY(before.contains("groq"));
        const QDir folder = QFileInfo(file).dir();
        // Hidden files are listed too, so a stray temporary file from a failed write would show up
        // as a difference.
        const QStringList filesBefore = folder.entryList(QDir::Files | QDir::Hidden);

        WatermarkSettings watermark = s.overlays.watermark();
        // 3000 non-ASCII characters, each several bytes once written, so the file grows past the
        // 4096-byte limit.
        watermark.text = QString(3000, QChar(0x1000));
        {
            // The size limit holds only inside this block; every write in it is expected to fail.
            const FileSizeLimit limit(4096);
            s.overlays.setWatermark(watermark);
            // Three separate writes fail inside the block, but only one message is expected.
            store.writeOverlaySettings();
            s.ai.setTargetLanguage(QStringLiteral("Thai"));
            store.saveTargetLanguage();
            store.saveSelectedAi();
            settle(*real);
        }
        QCOMPARE(said.size(), 1);
        const QString text = said.first().at(0).toString();
        QCOMPARE(said.first().at(1).value<MessageKind>(), MessageKind::Error);
        // failedMessage with empty details, trimmed, gives the fixed opening that every failure
        // message must start with.
        QVERIFY2(text.startsWith(SettingsWrites::failedMessage({}).trimmed()), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Could not save preferences.ini to ~/"))
                     && text.contains(QStringLiteral("the file is larger than the disk allows")),
                 qPrintable(text));
        QCOMPARE(fileText(file), before);
        QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden), filesBefore);

        // The first write with room again carries every change made while writes were failing:
        // provider, language and watermark text.
        s.ai.setProvider(QStringLiteral("openai"));
        store.saveSelectedAi();
        settle(*real);
        QCOMPARE(said.size(), 1);
        const SettingsPreferences reread(file);
        QCOMPARE(reread.getString(QStringLiteral("selected_ai")), std::optional<QString>(QStringLiteral("openai")));
        QCOMPARE(reread.getString(QStringLiteral("target_lang")), std::optional<QString>(QStringLiteral("Thai")));
        QCOMPARE(reread.getString(QStringLiteral("watermark_text")), std::optional<QString>(watermark.text));

        // After a good write a new failure is told again.
        {
            // A new failure after a successful write is reported again, with the same text because
            // the file and the reason match.
            const FileSizeLimit limit(1024);
            store.saveTargetLanguage();
            settle(*real);
        }
        QCOMPARE(said.size(), 2);
        QCOMPARE(said.last().at(0).toString(), text);
    }

    // A change nobody writes (the timeline's height, the model path a
    // download found) is written by the store on its own: a failure there is
    // told once too, the file keeps its bytes, and the change goes with the
    // next write once there is room.
    void failedDeferredWriteIsToldOnce()
    {
        auto real = std::make_shared<SettingsPreferences>();
        Services::setPreferences(real);
        const QString file = real->location();
        AppContext s;
        QSignalSpy said(&s.messages, &UserMessages::message);
        // Writes made through this object have no caller that saves them; the store writes them in
        // the background.
        PreferenceValues values(*real);
        values.setInteger(K::TimelineHeight, 180);
        settle(*real);
        const QByteArray before = fileText(file);
        QVERIFY(before.contains("layout_timeline_height=180"));

        // A model path under the home directory that is far too long for the 4096-byte limit.
        const QString modelPath = QDir::homePath() + QLatin1Char('/') + QString(3000, QChar(0x1000));
        {
            const FileSizeLimit limit(4096);
            values.setText(K::WhisperModelPath, modelPath);
            settle(*real);
            values.setInteger(K::TimelineHeight, 240);
            settle(*real);
        }
        QCOMPARE(said.size(), 1);
        QCOMPARE(said.first().at(1).value<MessageKind>(), MessageKind::Error);
        const QString text = said.first().at(0).toString();
        QVERIFY2(text.startsWith(SettingsWrites::failedMessage({}).trimmed())
                     && text.contains(QStringLiteral("the file is larger than the disk allows")),
                 qPrintable(text));
        QCOMPARE(fileText(file), before);
        // The in-memory value keeps the latest setting even though its write failed.
        QCOMPARE(values.integer(K::TimelineHeight), 240);

        // The next write with room carries both the model path and the new height.
        values.setInteger(K::TimelineHeight, 260);
        settle(*real);
        QCOMPARE(said.size(), 1);
        const SettingsPreferences reread(file);
        // Reads through a fresh reader on the file, so both values come from disk.
        QCOMPARE(PreferenceReader(reread).storedText(K::WhisperModelPath), std::optional<QString>(modelPath));
        QCOMPARE(PreferenceReader(reread).integer(K::TimelineHeight), 260);
    }

    void credentialStoreWinsOverPlainKey()
    {
        // The keyring holds one key while the file holds a different plain one, so the case can
        // tell which source loading chose.
        QCoro::waitFor(_keychain->write(QStringLiteral("api_key"), QStringLiteral("from-keyring")));
        _prefs->setString(QStringLiteral("api_key"), QStringLiteral("stale-plain"));
        AppContext s;
        QCoro::waitFor(SettingsStore(s).loadApiKey());
        QCOMPARE(s.ai.apiKey(), QStringLiteral("from-keyring"));
        // The stale copy in clear does not stay behind.
        QVERIFY(!_prefs->contains(QStringLiteral("api_key")));
    }
};

// QTEST_GUILESS_MAIN starts a QCoreApplication, which is all the event loop, timers and D-Bus
// calls need.
QTEST_GUILESS_MAIN(TestSettingsStore)
#include "tst_settings_store.moc"
