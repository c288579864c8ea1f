#include "platform/core/SettingsPreferences.h"

#include "platform/core/IniText.h"
#include "platform/core/MessageWords.h"
#include "platform/core/SafeFile.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSettings>
#include <QStandardPaths>

#include <sys/stat.h>

#include <array>
#include <utility>

namespace {
constexpr std::array<const char*, 4> sectionNames{"text", "int", "real", "flag"};
// QSettings and the history migration take the same lock around their writes.
constexpr int lockWaitMs = 5000;

WriteResult lockFailure(const QString& path, QLockFile::LockError error)
{
    const QString reason = error == QLockFile::PermissionError ? QStringLiteral("Permission denied")
        : error == QLockFile::LockFailedError                  ? QStringLiteral("the file is in use by another program")
                                                               : QStringLiteral("the file could not be locked");
    return WriteResult::failure(QStringLiteral("Could not write \"%1\": %2").arg(QDir::toNativeSeparators(path), reason));
}
// The changes not yet written, on top of the values they change.
void overlay(QMap<QString, QVariant>& values, const QMap<QString, std::optional<QVariant>>& pending)
{
    for (auto it = pending.cbegin(); it != pending.cend(); ++it) {
        if (it.value())
            values.insert(it.key(), *it.value());
        else
            values.remove(it.key());
    }
}
}  // namespace

SettingsPreferences::SettingsPreferences() : SettingsPreferences(defaultLocation(), true) {}

SettingsPreferences::SettingsPreferences(const QString& filePath) : SettingsPreferences(filePath, false) {}

std::unique_ptr<SettingsPreferences> SettingsPreferences::appFile(const QString& fileName)
{
    return std::unique_ptr<SettingsPreferences>(
        new SettingsPreferences(QFileInfo(defaultLocation()).absolutePath() + QLatin1Char('/') + fileName, true));
}

SettingsPreferences::SettingsPreferences(const QString& filePath, bool ownFile)
    : m_path(QFileInfo(filePath).absoluteFilePath()), m_ownFile(ownFile), m_writeContext(std::make_unique<QObject>())
{
    if (m_ownFile) {
        // Earlier versions left the folder and the file readable by everyone.
        if (const WriteResult folder = SafeFile::makePrivateFolder(QFileInfo(m_path).absolutePath()); !folder)
            qWarning().noquote() << folder.message;
        QFile file(m_path);
        if (file.exists() && file.permissions() != SafeFile::privateFile && !file.setPermissions(SafeFile::privateFile))
            qWarning().noquote() << QStringLiteral("Could not make \"%1\" private: %2").arg(m_path, file.errorString());
    }
    refresh();
}

SettingsPreferences::~SettingsPreferences()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_writer.joinable())
        m_writer.join();
    (void)sync();  // a failure is logged; nobody is left to tell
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

SettingsPreferences::FileStamp SettingsPreferences::stampOf(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return {quint64(info.st_ino), qint64(info.st_size), qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

std::optional<QMap<QString, QVariant>> SettingsPreferences::readFile(const QString& path)
{
    const QSettings ini(path, QSettings::IniFormat);
    // A damaged line is skipped (FormatError); an unreadable file is not
    // taken for an empty one, which the next write would make it.
    if (ini.status() == QSettings::AccessError)
        return std::nullopt;
    QMap<QString, QVariant> values;
    for (const QString& key : ini.allKeys())
        values.insert(key, ini.value(key));
    return values;
}

bool SettingsPreferences::refresh() const
{
    const FileStamp now = stampOf(m_path);
    if (now == m_stamp)
        return true;
    QMap<QString, QVariant> values;
    if (now.size >= 0) {
        auto onDisk = readFile(m_path);
        if (!onDisk)
            return false;
        values = std::move(*onDisk);
    }
    overlay(values, m_pending);
    m_values = std::move(values);
    m_stamp = now;
    return true;
}

std::optional<QString> SettingsPreferences::raw(Type type, const QString& key) const
{
    const std::lock_guard lock(m_mutex);
    refresh();
    const auto found = m_values.constFind(slot(type, key));
    if (found == m_values.cend() || !found->isValid())
        return std::nullopt;
    return found->toString();
}

void SettingsPreferences::change(const QString& slotName, const std::optional<QVariant>& value)
{
    refresh();
    if (value)
        m_values.insert(slotName, *value);
    else
        m_values.remove(slotName);
    m_pending.insert(slotName, value);
    writeSoon();
}

void SettingsPreferences::write(Type type, const QString& key, const QVariant& value)
{
    const std::lock_guard lock(m_mutex);
    // A key holds one value of one type: drop it from the other sections.
    for (Type t : {Type::Text, Type::Int, Type::Real, Type::Flag})
        if (t != type && m_values.contains(slot(t, key)))
            change(slot(t, key), std::nullopt);
    change(slot(type, key), value);
}

void SettingsPreferences::writeSoon()
{
    // A change that no caller writes is written after the next turn of the
    // event loop, so a burst of changes makes one write; its outcome goes to
    // the write listener like that of any background write.
    if (m_writeScheduled || !QCoreApplication::instance())
        return;
    m_writeScheduled = true;
    QMetaObject::invokeMethod(
        m_writeContext.get(),
        [this] {
            {
                const std::lock_guard lock(m_mutex);
                m_writeScheduled = false;
            }
            syncInBackground();
        },
        Qt::QueuedConnection);
}

void SettingsPreferences::syncInBackground()
{
    if (!QCoreApplication::instance()) {
        // No event loop to bring an outcome back: write now.
        heard(sync());
        return;
    }
    const std::lock_guard lock(m_mutex);
    if (m_pending.isEmpty())
        return;
    m_writeRequested = true;
    if (!m_writer.joinable())
        m_writer = std::thread([this] { writerLoop(); });
    m_wake.notify_one();
}

void SettingsPreferences::writerLoop()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_writeRequested || m_stopping; });
        if (m_stopping)
            return;  // the destructor writes what is left
        // Lock order: the disk, then the values.
        lock.unlock();
        const std::lock_guard disk(m_diskMutex);
        lock.lock();
        // Every request so far is answered by this write, which takes the newest values.
        m_writeRequested = false;
        std::optional<Changes> changes = takeChanges();
        if (changes) {
            m_writing = true;
            lock.unlock();
            FileStamp stamp;
            const WriteResult result = writeFile(*changes, stamp);
            lock.lock();
            m_writing = false;
            m_outcomes.append(recordWrite(*changes, result, stamp));
            if (m_outcomes.size() == 1)
                QMetaObject::invokeMethod(m_writeContext.get(), [this] { handOverOutcomes(); }, Qt::QueuedConnection);
        }
        m_idle.notify_all();
    }
}

void SettingsPreferences::handOverOutcomes()
{
    QList<PreferencesWrite> outcomes;
    {
        const std::lock_guard lock(m_mutex);
        outcomes.swap(m_outcomes);
    }
    for (const PreferencesWrite& outcome : std::as_const(outcomes))
        heard(outcome);
}

void SettingsPreferences::waitForWrites()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return !m_writeRequested && !m_writing; });
}

bool SettingsPreferences::isWriting() const
{
    const std::lock_guard lock(m_mutex);
    return m_writing;
}

bool SettingsPreferences::contains(const QString& key) const
{
    const std::lock_guard lock(m_mutex);
    refresh();
    for (Type t : {Type::Text, Type::Int, Type::Real, Type::Flag})
        if (m_values.contains(slot(t, key)))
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
    const std::lock_guard lock(m_mutex);
    refresh();
    for (Type t : {Type::Text, Type::Int, Type::Real, Type::Flag})
        if (m_values.contains(slot(t, key)))
            change(slot(t, key), std::nullopt);
}

PreferencesWrite SettingsPreferences::sync()
{
    // Waits for a write of the writer thread under way, then writes what it left.
    const std::lock_guard disk(m_diskMutex);
    std::unique_lock lock(m_mutex);
    std::optional<Changes> changes = takeChanges();
    if (!changes)
        return written(WriteResult::success());
    lock.unlock();
    FileStamp stamp;
    const WriteResult result = writeFile(*changes, stamp);
    lock.lock();
    return recordWrite(*changes, result, stamp);
}

std::optional<SettingsPreferences::Changes> SettingsPreferences::takeChanges() const
{
    if (m_pending.isEmpty())
        return std::nullopt;
    return Changes{m_values, m_pending, m_stamp};
}

WriteResult SettingsPreferences::writeFile(Changes& changes, FileStamp& stamp) const
{
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!QFileInfo(folder).isDir())
        if (const WriteResult made = SafeFile::makePrivateFolder(folder); !made)
            return made;
    QLockFile fileLock(m_path + QStringLiteral(".lock"));
    if (!fileLock.tryLock(lockWaitMs))
        return lockFailure(m_path, fileLock.error());
    // Another writer (the history migration) may have replaced the file:
    // its values, with the changes on top.
    if (stampOf(m_path) != changes.stamp) {
        std::optional<QMap<QString, QVariant>> onDisk = readFile(m_path);
        if (!onDisk)
            return WriteResult::failure(
                QStringLiteral("Could not write \"%1\": Permission denied").arg(QDir::toNativeSeparators(m_path)));
        overlay(*onDisk, changes.pending);
        changes.values = std::move(*onDisk);
    }
    const WriteResult result = SafeFile::write(m_path, iniText(changes.values),
                                               m_ownFile ? SafeFile::Access::Private : SafeFile::Access::KeepExisting);
    if (result)
        stamp = stampOf(m_path);  // still under the lock: no other writer came between
    return result;
}

PreferencesWrite SettingsPreferences::recordWrite(const Changes& changes, const WriteResult& result, const FileStamp& stamp)
{
    if (result) {
        // A slot changed again while the file was written keeps its newer value pending.
        for (auto it = changes.pending.cbegin(); it != changes.pending.cend(); ++it)
            if (const auto now = m_pending.constFind(it.key()); now != m_pending.cend() && *now == it.value())
                m_pending.remove(it.key());
        QMap<QString, QVariant> values = changes.values;
        overlay(values, m_pending);
        m_values = std::move(values);
        m_stamp = stamp;
    }
    return written(result);
}

PreferencesWrite SettingsPreferences::written(const WriteResult& result)
{
    if (result) {
        m_lastFailure.clear();
        return {};
    }
    PreferencesWrite outcome;
    outcome.ok = false;
    outcome.message = MessageWords::notSaved(m_path, MessageWords::reasonForWrite(m_path, result.message));
    outcome.repeated = outcome.message == m_lastFailure;
    if (!outcome.repeated)
        qWarning().noquote() << "Settings write failed: " + result.message;
    m_lastFailure = outcome.message;
    return outcome;
}

QString SettingsPreferences::location() const
{
    return m_path;
}
