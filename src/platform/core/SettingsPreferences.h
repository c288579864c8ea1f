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
//
// The window's writes go to one writer thread, so a change never waits for
// the disk's syncs: reads see a change at once, requests made while the
// writer is busy are folded into its next write, and each outcome comes back
// to the store's thread for the write listener.

#include "platform/core/SafeFile.h"
#include "platform/core/Services.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QVariant>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

class SettingsPreferences final : public Preferences {
public:
    // The default file: <XDG config>/tessaly/preferences.ini. The app's own
    // file and folder are kept private: 0600 and 0700, also when an earlier
    // version left them readable by others.
    SettingsPreferences();
    // Another file (a --settings file of the command line): its folder and
    // permissions stay as the user made them; a new file is 0600.
    explicit SettingsPreferences(const QString& filePath);
    // Another of the app's own files, next to preferences.ini and kept
    // private like it (the window's frame).
    static std::unique_ptr<SettingsPreferences> appFile(const QString& fileName);
    // Waits for the writer, then writes what is still pending.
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
    void syncInBackground() override;
    QString location() const override;

    // Returns once the writer thread has nothing left to do; its outcomes
    // reach the listener when the store's thread runs its events.
    void waitForWrites();
    // Whether the writer thread has taken the changes and is on its way to
    // the disk (tests make it wait there).
    bool isWriting() const;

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
    // The file's values; nullopt when it exists but cannot be read.
    static std::optional<QMap<QString, QVariant>> readFile(const QString& path);
    void write(Type type, const QString& key, const QVariant& value);
    void change(const QString& slot, const std::optional<QVariant>& value);
    std::optional<QString> raw(Type type, const QString& key) const;
    // Reads the file again when another writer replaced it; the changes not
    // yet written stay on top. False when the file exists but cannot be read.
    bool refresh() const;
    // The changes one write takes: every value, the slots still to write
    // and the version of the file the values were read from.
    struct Changes {
        QMap<QString, QVariant> values;
        QMap<QString, std::optional<QVariant>> pending;
        FileStamp stamp;
    };
    // Under m_mutex; nullopt when nothing is pending.
    std::optional<Changes> takeChanges() const;
    // On the disk, under m_diskMutex and without m_mutex, so the window's
    // thread never waits for the disk's syncs.
    WriteResult writeFile(Changes& changes, FileStamp& stamp) const;
    // Under m_mutex: forgets the slots whose written value is still the newest.
    PreferencesWrite recordWrite(const Changes& changes, const WriteResult& result, const FileStamp& stamp);
    PreferencesWrite written(const WriteResult& result);
    void writeSoon();
    void writerLoop();
    void handOverOutcomes();

    QString m_path;
    bool m_ownFile = false;
    // Deferred writes and outcomes run in this object's thread and die with the store.
    std::unique_ptr<QObject> m_writeContext;
    // One writer of the file at a time: the writer thread or sync().
    std::mutex m_diskMutex;
    // Guards everything below; never held while on the disk.
    mutable std::mutex m_mutex;
    mutable QMap<QString, QVariant> m_values;
    mutable FileStamp m_stamp;
    // Slots changed since the last good write: a value, or nullopt for removed.
    QMap<QString, std::optional<QVariant>> m_pending;
    QString m_lastFailure;
    bool m_writeScheduled = false;
    // The writer thread: started by the first background write.
    bool m_writeRequested = false;
    bool m_writing = false;
    bool m_stopping = false;
    QList<PreferencesWrite> m_outcomes;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::thread m_writer;
};
