#include "platform/core/SettingsPreferences.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <array>

namespace {
constexpr std::array<const char*, 4> sectionNames{"text", "int", "real", "flag"};
}

SettingsPreferences::SettingsPreferences() : SettingsPreferences(defaultLocation()) {}

SettingsPreferences::SettingsPreferences(const QString& filePath)
{
    QDir().mkpath(QFileInfo(filePath).absolutePath());
    _settings = std::make_unique<QSettings>(filePath, QSettings::IniFormat);
}

QString SettingsPreferences::defaultLocation()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/tessaly/preferences.ini");
}

QString SettingsPreferences::slot(Type type, const QString& key)
{
    // Keys never contain '/', so a key cannot reach into another section.
    QString safeKey = key;
    safeKey.replace(QLatin1Char('/'), QLatin1Char('_'));
    return QString::fromLatin1(sectionNames[static_cast<size_t>(type)]) + QLatin1Char('/') + safeKey;
}

std::optional<QString> SettingsPreferences::raw(Type type, const QString& key) const
{
    const QVariant v = _settings->value(slot(type, key));
    if (!v.isValid())
        return std::nullopt;
    return v.toString();
}

void SettingsPreferences::write(Type type, const QString& key, const QVariant& value)
{
    // A key holds one value of one type: drop it from the other sections.
    for (Type t : {Type::Text, Type::Int, Type::Real, Type::Flag})
        if (t != type)
            _settings->remove(slot(t, key));
    _settings->setValue(slot(type, key), value);
}

bool SettingsPreferences::contains(const QString& key) const
{
    for (Type t : {Type::Text, Type::Int, Type::Real, Type::Flag})
        if (_settings->contains(slot(t, key)))
            return true;
    return false;
}

std::optional<QString> SettingsPreferences::getString(const QString& key) const
{
    return raw(Type::Text, key);
}

std::optional<qint64> SettingsPreferences::getInt(const QString& key) const
{
    const auto text = raw(Type::Int, key);
    if (!text)
        return std::nullopt;
    bool ok = false;
    const qint64 v = text->toLongLong(&ok);
    return ok ? std::optional<qint64>(v) : std::nullopt;
}

std::optional<double> SettingsPreferences::getDouble(const QString& key) const
{
    const auto text = raw(Type::Real, key);
    if (!text)
        return std::nullopt;
    bool ok = false;
    const double v = text->toDouble(&ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}

std::optional<bool> SettingsPreferences::getBool(const QString& key) const
{
    const auto text = raw(Type::Flag, key);
    if (!text)
        return std::nullopt;
    if (*text == QLatin1String("true"))
        return true;
    if (*text == QLatin1String("false"))
        return false;
    return std::nullopt;
}

void SettingsPreferences::setString(const QString& key, const QString& value)
{
    write(Type::Text, key, value);
}

void SettingsPreferences::setInt(const QString& key, qint64 value)
{
    write(Type::Int, key, QString::number(value));
}

void SettingsPreferences::setDouble(const QString& key, double value)
{
    // Shortest text that reads back as the same double.
    write(Type::Real, key, QString::number(value, 'g', QLocale::FloatingPointShortest));
}

void SettingsPreferences::setBool(const QString& key, bool value)
{
    write(Type::Flag, key, value ? QStringLiteral("true") : QStringLiteral("false"));
}

void SettingsPreferences::remove(const QString& key)
{
    for (Type t : {Type::Text, Type::Int, Type::Real, Type::Flag})
        _settings->remove(slot(t, key));
}

void SettingsPreferences::sync()
{
    _settings->sync();
}

QString SettingsPreferences::location() const
{
    return _settings->fileName();
}
