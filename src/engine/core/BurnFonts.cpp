#include "engine/core/BurnFonts.h"

#include "platform/core/Services.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QSaveFile>

namespace {

bool fileExists(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    return info.exists() && info.isFile();
}

// ---- font lookup

struct FontIndex {
    QHash<QString, QHash<QString, QString>> byDir;  // folder -> file name -> path
    QElapsedTimer age;
};

const QHash<QString, QString>& fontFilesIn(const QString& dir)
{
    static FontIndex index;
    if (!index.age.isValid() || index.age.elapsed() > 5000) {
        index.byDir.clear();
        index.age.start();
    }
    auto it = index.byDir.find(dir);
    if (it != index.byDir.end())
        return *it;
    QHash<QString, QString> files;
    if (QFileInfo(dir).isDir()) {
        QDirIterator walk(dir, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (walk.hasNext()) {
            const QString path = walk.next();
            const QString name = walk.fileName();
            auto existing = files.find(name);
            if (existing == files.end() || path < *existing)
                files.insert(name, path);
        }
    }
    return *index.byDir.insert(dir, files);
}

struct ScriptRow {
    QList<QPair<char32_t, char32_t>> ranges;
    QStringList candidates;  // each listed name, Debian's name for the same font right after it
    QString fallback;
};

const QList<ScriptRow>& scriptRows()
{
    static const QList<ScriptRow> rows = {
        {{{0x0E00, 0x0E7F}}, {"NotoSansThai-Regular.ttf", "LeelawUI.ttf"}, "/system/fonts/NotoSansThai-Regular.ttf"},
        {{{0x0E80, 0x0EFF}}, {"NotoSansLao-Regular.ttf"}, "/system/fonts/NotoSansLao-Regular.ttf"},
        {{{0x1780, 0x17FF}},
         {"NotoSansKhmerUI-Regular.ttf", "NotoSansKhmer-Regular.ttf"},
         "/system/fonts/NotoSansKhmerUI-Regular.ttf"},
        {{{0x4E00, 0x9FFF}, {0x3040, 0x30FF}, {0xAC00, 0xD7AF}},
         {"NotoSansCJK-Regular.ttc", "NotoSansCJKkr-Regular.otf", "malgun.ttf", "msgothic.ttc", "simsun.ttc"},
         "/system/fonts/NotoSansCJK-Regular.ttc"},
        {{{0x0900, 0x097F}},
         {"NotoSansDevanagari-VF.ttf", "NotoSansDevanagari-Regular.ttf", "mangal.ttf"},
         "/system/fonts/NotoSansDevanagari-VF.ttf"},
        {{{0x0980, 0x09FF}},
         {"NotoSansBengali-VF.ttf", "NotoSansBengali-Regular.ttf", "vrinda.ttf"},
         "/system/fonts/NotoSansBengali-VF.ttf"},
        {{{0x0A00, 0x0A7F}},
         {"NotoSansGurmukhi-VF.ttf", "NotoSansGurmukhi-Regular.ttf"},
         "/system/fonts/NotoSansGurmukhi-VF.ttf"},
        {{{0x0A80, 0x0AFF}},
         {"NotoSansGujarati-VF.ttf", "NotoSansGujarati-Regular.ttf"},
         "/system/fonts/NotoSansGujarati-VF.ttf"},
        {{{0x0B00, 0x0B7F}},
         {"NotoSansOriya-VF.ttf", "NotoSansOriya-Regular.ttf"},
         "/system/fonts/NotoSansOriya-VF.ttf"},
        {{{0x0B80, 0x0BFF}},
         {"NotoSansTamil-VF.ttf", "NotoSansTamil-Regular.ttf", "latha.ttf"},
         "/system/fonts/NotoSansTamil-VF.ttf"},
        {{{0x0C00, 0x0C7F}},
         {"NotoSansTelugu-VF.ttf", "NotoSansTelugu-Regular.ttf", "gautami.ttf"},
         "/system/fonts/NotoSansTelugu-VF.ttf"},
        {{{0x0C80, 0x0CFF}},
         {"NotoSansKannada-VF.ttf", "NotoSansKannada-Regular.ttf", "tunga.ttf"},
         "/system/fonts/NotoSansKannada-VF.ttf"},
        {{{0x0D00, 0x0D7F}},
         {"NotoSansMalayalam-VF.ttf", "NotoSansMalayalam-Regular.ttf", "kartika.ttf"},
         "/system/fonts/NotoSansMalayalam-VF.ttf"},
        {{{0x0D80, 0x0DFF}},
         {"NotoSansSinhala-VF.ttf", "NotoSansSinhala-Regular.ttf"},
         "/system/fonts/NotoSansSinhala-VF.ttf"},
        {{{0x0590, 0x05FF}}, {"NotoSansHebrew-Regular.ttf"}, "/system/fonts/NotoSansHebrew-Regular.ttf"},
        {{{0x0600, 0x06FF}, {0x0750, 0x077F}, {0x08A0, 0x08FF}, {0xFB50, 0xFDFF}, {0xFE70, 0xFEFF}},
         {"NotoNaskhArabic-Regular.ttf", "arial.ttf"},
         "/system/fonts/NotoNaskhArabic-Regular.ttf"},
        {{{0x1800, 0x18AF}}, {"NotoSansMongolian-Regular.ttf"}, "/system/fonts/NotoSansMongolian-Regular.ttf"},
    };
    return rows;
}

const QStringList kFontAssets = {QStringLiteral("Pyidaungsu-Regular.ttf"), QStringLiteral("NotoSansMyanmar-Regular.ttf")};

} // namespace

bool BurnFonts::containsRange(const QString& text, char32_t first, char32_t last)
{
    for (const char32_t cp : text.toUcs4()) {
        if (cp >= first && cp <= last)
            return true;
    }
    return false;
}

QStringList BurnFonts::systemFontDirectories()
{
    const QString home = QDir::homePath();
    return {QStringLiteral("/usr/share/fonts"), QStringLiteral("/usr/local/share/fonts"),
            home + QStringLiteral("/.local/share/fonts"), home + QStringLiteral("/.fonts")};
}

std::optional<QString> BurnFonts::firstExistingFont(const QStringList& names)
{
    for (const QString& dir : systemFontDirectories()) {
        const auto& files = fontFilesIn(dir);
        for (const QString& name : names) {
            const auto it = files.constFind(name);
            if (it != files.constEnd() && QFileInfo(*it).isFile())
                return *it;
        }
    }
    return std::nullopt;
}

QString BurnFonts::fontForText(const QString& text) const
{
    const bool myanmar = containsRange(text, 0x1000, 0x109F) || containsRange(text, 0xAA60, 0xAA7F)
        || containsRange(text, 0xA9E0, 0xA9FF);
    if (myanmar) {
        // Regular, as the preview draws it.
        QStringList candidates;
        if (_family == QLatin1String("NotoSansMyanmar")) {
            if (_bundledFolder && fileExists(*_bundledFolder + QStringLiteral("/NotoSansMyanmar-Regular.ttf")))
                return *_bundledFolder + QStringLiteral("/NotoSansMyanmar-Regular.ttf");
            candidates = {"NotoSansMyanmar-Regular.ttf", "NotoSansMyanmar-Regular.otf", "NotoSansMyanmarUI-Regular.ttf",
                          "mmrtext.ttf"};
        } else {
            if (_family == QLatin1String("Pyidaungsu") && _bundledFolder
                && fileExists(*_bundledFolder + QStringLiteral("/Pyidaungsu-Regular.ttf")))
                return *_bundledFolder + QStringLiteral("/Pyidaungsu-Regular.ttf");
            candidates = {"Pyidaungsu-Regular.ttf",      "Pyidaungsu-2.3_Regular.ttf",    "NotoSansMyanmar-Regular.otf",
                          "NotoSansMyanmar-Regular.ttf", "NotoSansMyanmarUI-Regular.ttf", "MyanmarSangamMN.ttf",
                          "mmrtext.ttf"};
        }
        return firstExistingFont(candidates).value_or(QStringLiteral("/system/fonts/NotoSansMyanmar-Regular.otf"));
    }
    for (const ScriptRow& row : scriptRows()) {
        for (const auto& [first, last] : row.ranges) {
            if (containsRange(text, first, last))
                return firstExistingFont(row.candidates).value_or(row.fallback);
        }
    }
    return firstExistingFont({"Roboto-Regular.ttf", "arial.ttf", "segoeui.ttf", "DejaVuSans.ttf",
                               "NotoSans-Regular.ttf"})
        .value_or(QStringLiteral("/system/fonts/Roboto-Regular.ttf"));
}

QString BurnFonts::fontFamilyForText(const QString& text) const
{
    const QString path = fontForText(text);
    const QString segment = path.split(QRegularExpression(QStringLiteral("[/\\\\]"))).last();
    static const QList<QPair<QString, QString>> prefixes = {
        {"Pyidaungsu", "Pyidaungsu"},
        {"NotoSansMyanmar", "Noto Sans Myanmar"},
        {"NotoSansThai", "Noto Sans Thai"},
        {"NotoSansLao", "Noto Sans Lao"},
        {"NotoSansKhmer", "Noto Sans Khmer"},
        {"NotoSansCJK", "Noto Sans CJK"},
        {"NotoSansDevanagari", "Noto Sans Devanagari"},
        {"NotoSansBengali", "Noto Sans Bengali"},
        {"NotoSansGurmukhi", "Noto Sans Gurmukhi"},
        {"NotoSansGujarati", "Noto Sans Gujarati"},
        {"NotoSansOriya", "Noto Sans Oriya"},
        {"NotoSansTamil", "Noto Sans Tamil"},
        {"NotoSansTelugu", "Noto Sans Telugu"},
        {"NotoSansKannada", "Noto Sans Kannada"},
        {"NotoSansMalayalam", "Noto Sans Malayalam"},
        {"NotoSansSinhala", "Noto Sans Sinhala"},
        {"NotoSansHebrew", "Noto Sans Hebrew"},
        {"NotoNaskhArabic", "Noto Naskh Arabic"},
        {"NotoSansMongolian", "Noto Sans Mongolian"},
    };
    for (const auto& [prefix, family] : prefixes) {
        if (segment.startsWith(prefix))
            return family;
    }
    const QString lower = segment.toLower();
    if (lower.startsWith(QStringLiteral("mmrtext")))
        return QStringLiteral("Myanmar Text");
    if (lower == QLatin1String("segoeui.ttf"))
        return QStringLiteral("Segoe UI");
    if (lower == QLatin1String("arial.ttf"))
        return QStringLiteral("Arial");
    if (lower.startsWith(QStringLiteral("dejavusans")))
        return QStringLiteral("DejaVu Sans");
    return QStringLiteral("Roboto");
}

void BurnFonts::copyBundledFonts(const QString& folder)
{
    bool any = false;
    for (const QString& name : kFontAssets) {
        try {
            const QByteArray bytes = Services::assets().load(QStringLiteral("assets/fonts/") + name);
            QSaveFile file(folder + QLatin1Char('/') + name);
            if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
                any = true;
        } catch (const std::exception&) {
        }
    }
    if (any)
        _bundledFolder = folder;
}

QString BurnFonts::bestFontsDir() const
{
    if (_bundledFolder && QFileInfo(*_bundledFolder).isDir())
        return *_bundledFolder;
    for (const QString& dir : systemFontDirectories()) {
        if (QFileInfo(dir).isDir())
            return dir;
    }
    return QStringLiteral(".");
}
