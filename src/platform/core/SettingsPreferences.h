#pragma once
// The per-user preference store, an INI file. Each value keeps its type:
// texts, 64-bit integers, reals and flags live in their own section ([text],
// [int], [real], [flag]), so a value is read back only as the type it was
// written with, and the file stays readable by a person.
//
// QSettings reads the file; the app writes it itself (see IniText.h) through
// SafeFile, so a full disk or a read-only folder is reported and leaves the
// previous file whole. Changes not yet written are kept and go with the next
// write; a change nobody writes is written once the event loop runs again.

#include "platform/core/SafeFile.h"
#include "platform/core/Services.h"

#include <QMap>
#include <QMutex>
#include <QObject>
#include <QVariant>

#include <memory>

class SettingsPreferences final : public Preferences {
public:
    // The default file: <XDG config>/tessaly/preferences.ini. The app's own
    // file and folder are kept private: 0600 and 0700, also when an earlier
    // version left them readable by others.
    SettingsPreferences();
    // Another file (a --settings file of the command line): its folder and
    // permissions stay as the user made them; a new file is 0600.
    explicit SettingsPreferences(const QString& filePath);
    // Writes what is still pending.
    ~SettingsPreferences() override;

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
    PreferencesWrite sync() override;
    QString location() const override;

private:
    enum class Type { Text, Int, Real, Flag };
    // What identifies one version of the file on disk (replaced files get a
    // new inode), so a change made by another writer is read before ours.
    struct FileStamp {
        quint64 inode = 0;
        qint64 size = -1;
        qint64 modifiedNs = 0;
        bool operator==(const FileStamp&) const = default;
    };
    SettingsPreferences(const QString& filePath, bool ownFile);
    static QString slot(Type type, const QString& key);
    static FileStamp stampOf(const QString& path);
    void write(Type type, const QString& key, const QVariant& value);
    void change(const QString& slot, const std::optional<QVariant>& value);
    std::optional<QString> raw(Type type, const QString& key) const;
    // Reads the file again when another writer replaced it; the changes not
    // yet written stay on top. False when the file exists but cannot be read.
    bool refresh() const;
    PreferencesWrite written(const WriteResult& result);
    void writeSoon();

    QString m_path;
    bool m_ownFile = false;
    mutable QMutex m_mutex;
    mutable QMap<QString, QVariant> m_values;
    mutable FileStamp m_stamp;
    // Slots changed since the last good write: a value, or nullopt for removed.
    QMap<QString, std::optional<QVariant>> m_pending;
    QString m_lastFailure;
    bool m_writeScheduled = false;
    // Deferred writes run in this object's thread and die with the store.
    std::unique_ptr<QObject> m_writeContext;
};
