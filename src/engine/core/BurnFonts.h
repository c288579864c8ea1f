#pragma once
// Font files for what FFmpeg draws itself (the ASS script and the drawtext
// watermark): the app's bundled Myanmar fonts, copied into a job's work
// folder, then the system's fonts by script.

#include <QString>
#include <QStringList>

#include <optional>

class BurnFonts {
public:
    // `family` is the user's font setting ("Pyidaungsu", "NotoSansMyanmar", ...).
    explicit BurnFonts(QString family = QStringLiteral("Pyidaungsu")) : _family(std::move(family)) {}

    // Copies the bundled fonts into `folder` and prefers them from then on.
    // Missing assets are skipped.
    void copyBundledFonts(const QString& folder);
    std::optional<QString> bundledFolder() const { return _bundledFolder; }

    QString fontForText(const QString& text) const;
    QString fontFamilyForText(const QString& text) const;
    // The folder libass searches: the bundled copies, else the system's.
    QString bestFontsDir() const;

    static std::optional<QString> firstExistingFont(const QStringList& names);
    static QStringList systemFontDirectories();
    static bool containsRange(const QString& text, char32_t first, char32_t last);

private:
    QString _family;
    std::optional<QString> _bundledFolder;
};
