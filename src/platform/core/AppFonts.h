#pragma once
// The application's interface fonts: the two Myanmar font assets, the font the
// user picked from a file ("Custom Font"), how a saved choice is resolved and
// the fallback list every text style carries.
//
// Family names used everywhere: "Pyidaungsu" (default), "NotoSansMyanmar",
// "System Default" (no family: the platform's default font) and "Custom Font".
// The last two are not real font names, so they are mapped onto the loaded
// fonts with QFont substitutions.

#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>

inline const QString fontPyidaungsu = QStringLiteral("Pyidaungsu");
inline const QString fontNotoSansMyanmar = QStringLiteral("NotoSansMyanmar");
inline const QString fontSystemDefault = QStringLiteral("System Default");
inline const QString fontCustom = QStringLiteral("Custom Font");

// The fixed fallback list, in order.
extern const QStringList appFontFallbackFamilies;

// The path of the last font file registered as "Custom Font" (empty until then).
extern QString loadedCustomFontPath;

// The current interface font family; the root view rebuilds the application's
// font whenever it changes.
class AppFontFamilyNotifier : public QObject {
    Q_OBJECT
public:
    QString value() const { return _value; }
    void setValue(const QString& family);
signals:
    void valueChanged(const QString& family);

private:
    QString _value = fontPyidaungsu;
};
AppFontFamilyNotifier& appFontFamilyNotifier();

// Loads "assets/fonts/Pyidaungsu.ttf" and "assets/fonts/NotoSansMyanmar.ttf".
// Every call shares the one load; failures are logged, never thrown.
QCoro::Task<void> loadBundledAppFonts();

// Registers the font file at path as "Custom Font" (see loadedCustomFontPath).
// Blank paths, the path already loaded and empty files are ignored; failures
// are logged as "Custom font load failed: ...", never thrown.
QCoro::Task<void> loadCustomFontFromPath(std::optional<QString> path);

// A saved choice -> one of the four family names.
QString resolveSavedAppFontFamily(const std::optional<QString>& savedChoice);

// No family for "System Default", otherwise the name unchanged.
std::optional<QString> fontFamilyOrNull(const QString& family);

// The families to give a font for the chosen family: the family itself (or the
// platform's default for "System Default") followed by appFontFallbackFamilies.
QStringList appFontFamiliesFor(const QString& family);
