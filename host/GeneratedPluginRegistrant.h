#pragma once
// The host's halves of the platform services, registered with the application
// view's plugin registry when the window is set up.

#include <QList>
#include <QString>
#include <QVariantMap>

// One registrar per plugin; a plugin publishes what the host provides for it.
class PluginRegistrar {
public:
    explicit PluginRegistrar(QString plugin) : _plugin(std::move(plugin)) {}
    const QString& plugin() const { return _plugin; }
    void publish(const QString& key, const QVariant& value) { _values.insert(key, value); }
    const QVariantMap& values() const { return _values; }

private:
    QString _plugin;
    QVariantMap _values;
};

class PluginRegistry {
public:
    PluginRegistrar& registrarForPlugin(const QString& plugin);
    QStringList plugins() const;
    const PluginRegistrar* find(const QString& plugin) const;

private:
    QList<PluginRegistrar> _registrars;
};

void RegisterGeneratedPlugins(PluginRegistry& registry);
