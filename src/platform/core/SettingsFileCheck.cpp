#include "platform/core/SettingsFileCheck.h"

#include "platform/core/PreferenceSchema.h"
#include "platform/core/SettingsPreferences.h"

#include <QSettings>

namespace {

const PreferenceEntry* entryNamed(const QString& name)
{
    for (const PreferenceEntry& e : PreferenceSchema::entries()) {
        if (e.perProvider ? name.size() > e.name.size() && name.startsWith(e.name) : name == e.name)
            return &e;
    }
    return nullptr;
}

// Where the store keeps a value of each type, and what the value must be.
struct TypeRule {
    QLatin1StringView section;
    const char* mustBe;
};

TypeRule ruleOf(PreferenceType type)
{
    switch (type) {
    case PreferenceType::Text:
        return {QLatin1StringView("text"), "text"};
    case PreferenceType::Integer:
        return {QLatin1StringView("int"), "a whole number"};
    case PreferenceType::Color:
        return {QLatin1StringView("int"), "a colour as one whole number (0xAARRGGBB in decimal)"};
    case PreferenceType::Real:
        return {QLatin1StringView("real"), "a number"};
    case PreferenceType::Flag:
        break;
    }
    return {QLatin1StringView("flag"), "true or false"};
}

// Read back by the app's own typed reads, so "readable" means what the app reads.
bool readsAsItsType(const PreferenceReader& reader, const PreferenceEntry& entry)
{
    switch (entry.type) {
    case PreferenceType::Text:
        return true;
    case PreferenceType::Integer:
        return reader.storedInteger(entry.key).has_value();
    case PreferenceType::Color:
        return reader.storedColor(entry.key).has_value();
    case PreferenceType::Real:
        return reader.storedReal(entry.key).has_value();
    case PreferenceType::Flag:
        break;
    }
    return reader.storedFlag(entry.key).has_value();
}

} // namespace

QStringList SettingsFileCheck::ignoredLines(const QString& path)
{
    const QSettings file(path, QSettings::IniFormat);
    if (file.status() != QSettings::NoError)
        return {};
    const SettingsPreferences store(path);
    const PreferenceReader reader(store);
    QStringList ignored;
    for (const QString& slot : file.allKeys()) {
        const qsizetype slash = slot.indexOf(QLatin1Char('/'));
        const QString section = slash < 0 ? QStringLiteral("General") : slot.left(slash);
        const QString name = slot.mid(slash + 1);
        const PreferenceEntry* entry = entryNamed(name);
        if (!entry) {
            ignored << QStringLiteral("[%1] %2 is ignored: the app has no such setting").arg(section, name);
            continue;
        }
        if (entry->legacy)
            continue;  // read once and moved elsewhere, whatever it holds
        const TypeRule rule = ruleOf(entry->type);
        if (section != rule.section)
            ignored << QStringLiteral("[%1] %2 is ignored: it belongs under [%3]").arg(section, name, rule.section);
        else if (!readsAsItsType(reader, *entry))
            ignored << QStringLiteral("[%1] %2 = %3 is ignored: it must be %4")
                           .arg(section, name, file.value(slot).toString(), QLatin1StringView(rule.mustBe));
    }
    return ignored;
}
