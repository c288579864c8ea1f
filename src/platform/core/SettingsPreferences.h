#pragma once
// The per-user preference store over QSettings. Each value keeps its type:
// texts, 64-bit integers, reals and flags live in their own INI section
// ([text], [int], [real], [flag]), so a value is read back only as the type it
// was written with, and the file stays readable by a person.

#include "platform/core/Services.h"

#include <QSettings>

#include <memory>

class SettingsPreferences final : public Preferences {
public:
    // The default file: <XDG config>/tessaly/preferences.ini.
    SettingsPreferences();
    explicit SettingsPreferences(const QString& filePath);

    static QString defaultLocation();

    bool contains(const QString& key) const override;
    std::optional<QString> getString(const QString& key) const override;
    std::optional<qint64> getInt(const QString& key) const override;
    std::optional<double> getDouble(const QString& key) const override;
    std::optional<bool> getBool(const QString& key) const override;
    void setString(const QString& key, const QString& value) override;
    void setInt(const QString& key, qint64 value) override;
    void setDouble(const QString& key, double value) override;
    void setBool(const QString& key, bool value) override;
    void remove(const QString& key) override;
    void sync() override;
    QString location() const override;

private:
    enum class Type { Text, Int, Real, Flag };
    static QString slot(Type type, const QString& key);
    void write(Type type, const QString& key, const QVariant& value);
    std::optional<QString> raw(Type type, const QString& key) const;

    std::unique_ptr<QSettings> _settings;
};
