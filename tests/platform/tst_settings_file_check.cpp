// Which lines of a hand-written settings file the app would ignore, read
// from real files: unknown keys, keys under another type's section, values
// that do not read as their type; and none for a file the app wrote itself.

#include "platform/core/SettingsFileCheck.h"
#include "platform/core/SettingsPreferences.h"

#include <QTemporaryDir>
#include <QtTest>

// Every test writes its INI file into one temporary folder, which lives as long as the test
// object. handWrittenLines reuses the same file name for each row and truncates it first, so no
// row sees text left by an earlier one.
class TstSettingsFileCheck : public QObject {
    Q_OBJECT
    QTemporaryDir _dir;

private slots:
    // Round trip: one value of each kind is written through SettingsPreferences, so each lands in
    // the section for its type. The check must then report nothing for the file.
    void appsOwnFileHasNothingIgnored()
    {
        const QString path = _dir.filePath(QStringLiteral("own.ini"));
        {
            // The preferences object sits in its own scope, so it is gone before SettingsFileCheck
            // opens the same path.
            SettingsPreferences prefs(path);
            prefs.setDouble(QStringLiteral("subtitle_stroke_width"), 3.5);
            prefs.setInt(QStringLiteral("overlay_text_color"), 0xFFFFFF00);
            prefs.setInt(QStringLiteral("batch_size"), 40);
            prefs.setBool(QStringLiteral("subtitle_stroke_enabled"), true);
            prefs.setString(QStringLiteral("ai_host_groq"), QStringLiteral("http://127.0.0.1:8080"));
            // The text mixes a non-Latin script with a comma, an equals sign, a semicolon and
            // double quotes, all characters an INI line can trip on. The check must still accept
            // the line as one text value.
            prefs.setString(QStringLiteral("watermark_text"), QStringLiteral("မင်္ဂလာ, = ; \"quoted\""));
            QVERIFY(prefs.sync().ok);
        }
        QCOMPARE(SettingsFileCheck::ignoredLines(path), QStringList());
    }

    // Each row pairs a file body with the exact messages expected, in file order. An empty list
    // means every line is accepted.
    void handWrittenLines_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QStringList>("ignored");
        // A key written before any section header is reported under [General].
        QTest::newRow("no section") << QByteArray("subtitle_stroke_enabled=true\n")
                                    << QStringList{"[General] subtitle_stroke_enabled is ignored: it belongs under [flag]"};
        QTest::newRow("a whole number where a real goes")
            << QByteArray("[int]\nsubtitle_stroke_width=3\n")
            << QStringList{"[int] subtitle_stroke_width is ignored: it belongs under [real]"};
        QTest::newRow("a colour under its section") << QByteArray("[int]\noverlay_text_color=4294967040\n") << QStringList();
        QTest::newRow("a colour by name")
            << QByteArray("[int]\noverlay_text_color=yellow\n")
            << QStringList{"[int] overlay_text_color = yellow is ignored: it must be a colour as one whole number "
                           "(0xAARRGGBB in decimal)"};
        QTest::newRow("yes for a flag") << QByteArray("[flag]\nsubtitle_shadow_enabled=yes\n")
                                        << QStringList{"[flag] subtitle_shadow_enabled = yes is ignored: it must be true or false"};
        QTest::newRow("not a number") << QByteArray("[real]\noverlay_font_size=big\nsubtitle_pos_y=0.9\n")
                                      << QStringList{"[real] overlay_font_size = big is ignored: it must be a number"};
        QTest::newRow("a misspelt key") << QByteArray("[flag]\nsubtitle_strok_enabled=true\n")
                                        << QStringList{"[flag] subtitle_strok_enabled is ignored: the app has no such setting"};
        // A key with a provider suffix (ai_model_claude) is accepted, while the bare prefix
        // ai_model_ is reported as unknown.
        QTest::newRow("a provider's key, and a prefix alone")
            << QByteArray("[text]\nai_model_claude=claude-x\nai_model_=y\n")
            << QStringList{"[text] ai_model_ is ignored: the app has no such setting"};
        // api_key is accepted without any message.
        QTest::newRow("an earlier version's key") << QByteArray("[text]\napi_key=sk-old\n") << QStringList();
        // Messages come in file order across sections. logo_path under [text] passes, so only two
        // of the three lines are reported.
        QTest::newRow("several") << QByteArray("[int]\nsubtitle_pos_x=1\n[text]\nlogo_path=/tmp/logo.png\nsize=2\n")
                                 << QStringList{"[int] subtitle_pos_x is ignored: it belongs under [real]",
                                                "[text] size is ignored: the app has no such setting"};
    }
    void handWrittenLines()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QStringList, ignored);
        const QString path = _dir.filePath(QStringLiteral("hand.ini"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(ini);
        file.close();
        // QCOMPARE on the list checks both the messages and their order.
        QCOMPARE(SettingsFileCheck::ignoredLines(path), ignored);
    }
};

QTEST_GUILESS_MAIN(TstSettingsFileCheck)
#include "tst_settings_file_check.moc"
