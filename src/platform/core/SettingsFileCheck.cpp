#include "platform/core/SettingsFileCheck.h"

#include "platform/core/PreferenceSchema.h"
#include "platform/core/SettingsPreferences.h"

#include <QSettings>

#include <cmath>

namespace {

const PreferenceEntry* entryNamed(const QString& name)
{
    for (const PreferenceEntry& e : PreferenceSchema::entries()) {
        if (e.perProvider ? name.size() > e.name.size() && name.startsWith(e.name) : name == e.name)
            return &e;
    }
    return nullptr;
}

// The section SettingsPreferences keeps a value of this type in.
QLatin1StringView sectionOf(PreferenceType type)
{
    switch (type) {
    case PreferenceType::Text:
        return QLatin1StringView("text");
    case PreferenceType::Integer:
    case PreferenceType::Color:
        return QLatin1StringView("int");
    case PreferenceType::Real:
        return QLatin1StringView("real");
    case PreferenceType::Flag:
        break;
    }
    return QLatin1StringView("flag");
}

// Read back through the store itself, so "readable" means what the app reads.
bool readsAsItsType(const SettingsPreferences& store, PreferenceType type, const QString& name)
{
    switch (type) {
    case PreferenceType::Text:
        return true;
    case PreferenceType::Integer:
    case PreferenceType::Color:
        return store.getInt(name).has_value();
    case PreferenceType::Real: {
        const std::optional<double> v = store.getDouble(name);
        return v && std::isfinite(*v);
    }
    case PreferenceType::Flag:
        break;
    }
    return store.getBool(name).has_value();
}

QString whatItMustBe(PreferenceType type)
{
    switch (type) {
    case PreferenceType::Integer:
        return QStringLiteral("a whole number");
    case PreferenceType::Color:
        return QStringLiteral("a colour as one whole number (0xAARRGGBB in decimal)");
    case PreferenceType::Real:
        return QStringLiteral("a number");
    case PreferenceType::Flag:
        return QStringLiteral("true or false");
    case PreferenceType::Text:
        break;
    }
    return QStringLiteral("text");
}

} // namespace

QStringList SettingsFileCheck::ignoredLines(const QString& path)
{
    const QSettings file(path, QSettings::IniFormat);
    if (file.status() != QSettings::NoError)
        return {};
    const SettingsPreferences store(path);
    QStringList ignored;
    for (const QString& slot : file.allKeys()) {
        const qsizetype slash = slot.indexOf(QLatin1Char('/'));
        const QString section = slash < 0 ? QStringLiteral("General") : slot.left(slash);
        const QString name = slot.mid(slash + 1);
        const PreferenceEntry* entry = entryNamed(name);
        if (!entry) {
            ignored << QStringLiteral("[%1] %2 is ignored: the app has no such setting").arg(section, name);
        } else if (entry->legacy) {
            continue;  // read once and moved elsewhere, whatever it holds
        } else if (section != sectionOf(entry->type)) {
            ignored << QStringLiteral("[%1] %2 is ignored: it belongs under [%3]")
                           .arg(section, name, sectionOf(entry->type));
        } else if (!readsAsItsType(store, entry->type, name)) {
            ignored << QStringLiteral("[%1] %2 = %3 is ignored: it must be %4")
                           .arg(section, name, file.value(slot).toString(), whatItMustBe(entry->type));
        }
    }
    return ignored;
}
