/*
 * Keeps a list of recently edited documents on disk: index.json lists each entry's key, name,
 * path, modification time, content file and digest, and one .txt file per entry holds its text as
 * UTF-8. The constructor loads the index into m_index and deletes any .txt file the index does not
 * name. Readers work on a copy of m_index taken under the mutex. Writes are queued on a one-thread
 * pool, where store, erase and importAll edit a snapshot, write content files first, commit the
 * index, and only then swap m_index and emit changed. A failed index write removes the new content
 * file and leaves m_index as it was.
 */
#include "document/core/RecentDocuments.h"

#include "platform/core/BackgroundTask.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QSet>
#include <QStandardPaths>
#include <QUuid>

namespace {
const QString kIndexFile = QStringLiteral("index.json");
const QString kContentSuffix = QStringLiteral(".txt");
// loadIndex ignores an index whose version field differs from this, so a change to the JSON layout
// needs a new number.
constexpr int kIndexVersion = 1;

QString hexDigest(QCryptographicHash::Algorithm algorithm, QByteArrayView bytes)
{
    // Lower-case hex, so a digest has twice as many characters as the hash has bytes: 64 for
    // BLAKE2b-256, 40 for SHA-1.
    return QString::fromLatin1(QCryptographicHash::hash(bytes, algorithm).toHex());
}

// One file per key and content: a new version never overwrites the file the
// index still points to, so a failed index write leaves a consistent pair.
QString contentFileName(const QString& key, const QString& digest)
{
    // 16 characters + '-' + 16 characters + ".txt" gives a 37-character name with no '/', which is
    // what loadIndex requires of every indexed file.
    return hexDigest(QCryptographicHash::Sha1, key.toUtf8()).left(16) + u'-' + digest.left(16) + kContentSuffix;
}
}  // namespace

QString RecentDocuments::contentDigest(const QString& content)
{
    // The UTF-16 text as it is: no conversion to UTF-8 just to find out that
    // nothing changed. BLAKE2b is several times faster here than SHA-256.
    const QByteArrayView utf16(reinterpret_cast<const char*>(content.utf16()), content.size() * qsizetype(sizeof(char16_t)));
    // The byte count is two per UTF-16 unit, so "ab" hashes 4 bytes. Stored digests are only ever
    // compared with this function's output.
    return hexDigest(QCryptographicHash::Blake2b_256, utf16);
}

RecentDocuments::RecentDocuments(const QString& folder, QObject* parent) : QObject(parent), m_folder(folder)
{
    // With one thread, store, erase and importAll run one at a time, so no other write can replace
    // m_index between a task's snapshot and its commit.
    m_pool.setMaxThreadCount(1);
    loadIndex();
}

RecentDocuments::~RecentDocuments()
{
    // Queued tasks capture this, so they must finish before the members are destroyed.
    waitForWrites();
}

QString RecentDocuments::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/documents");
}

QString RecentDocuments::keyForPath(const QString& path)
{
    // A relative path is resolved against the current directory, and cleanPath removes "." and
    // ".." segments and doubled separators, so "dir/../a.srt" and "./a.srt" give the same key.
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

QString RecentDocuments::newUnsavedKey()
{
    // store copies a key into the entry's path only when it starts with '/', so these keys always
    // get an empty path.
    return QStringLiteral("unsaved:") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString RecentDocuments::filePath(const QString& file) const
{
    return m_folder + u'/' + file;
}

void RecentDocuments::loadIndex()
{
    QFile file(filePath(kIndexFile));
    // With no index file (a first run), m_index stays empty and the stray-file cleanup below does
    // not run.
    if (!file.open(QIODevice::ReadOnly))
        return;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    const QJsonObject root = doc.object();
    // A parse error or another version also returns before the cleanup, so the content files on
    // disk are kept.
    if (error.error != QJsonParseError::NoError || root.value(QStringLiteral("version")).toInt() != kIndexVersion) {
        qWarning().noquote() << "Recent documents: ignoring unreadable index" << file.fileName();
        return;
    }
    QList<Stored> index;
    QSet<QString> referenced{kIndexFile};
    for (const QJsonValue& value : root.value(QStringLiteral("documents")).toArray()) {
        const QJsonObject o = value.toObject();
        Stored stored{{o.value(QStringLiteral("key")).toString(), o.value(QStringLiteral("name")).toString(),
                       o.value(QStringLiteral("path")).toString(),
                       QDateTime::fromString(o.value(QStringLiteral("modified")).toString(), Qt::ISODateWithMs)},
                      o.value(QStringLiteral("file")).toString(),
                      o.value(QStringLiteral("digest")).toString()};
        // A dropped entry's file is not added to referenced, so the loop below deletes it.
        // Requiring no '/' keeps filePath from joining anything but a plain name to the folder.
        if (stored.document.key.isEmpty() || stored.file.contains(u'/') || !stored.file.endsWith(kContentSuffix))
            continue;
        referenced.insert(stored.file);
        index.append(stored);
    }
    m_index = index;
    // Versions left behind by a write that stopped half-way (crash, power cut).
    for (const QString& name : QDir(m_folder).entryList({QStringLiteral("*") + kContentSuffix}, QDir::Files)) {
        // Deletes any .txt file not named by a kept entry.
        if (!referenced.contains(name))
            QFile::remove(filePath(name));
    }
}

QList<RecentDocuments::Stored> RecentDocuments::snapshot() const
{
    QMutexLocker lock(&m_mutex);
    // Callers iterate this copy without holding the lock while the worker may replace m_index.
    return m_index;
}

QList<RecentDocument> RecentDocuments::entries() const
{
    QList<RecentDocument> list;
    // The order is the index order, which store keeps newest-changed first.
    for (const Stored& stored : snapshot())
        list.append(stored.document);
    return list;
}

std::optional<RecentDocument> RecentDocuments::entry(const QString& key) const
{
    for (const Stored& stored : snapshot()) {
        if (stored.document.key == key)
            return stored.document;
    }
    return std::nullopt;
}

std::optional<QString> RecentDocuments::content(const QString& key) const
{
    for (const Stored& stored : snapshot()) {
        if (stored.document.key != key)
            continue;
        // store deletes an entry's previous file right after it commits a new index, so a write
        // finishing between the snapshot and this open makes the open fail and return nullopt.
        QFile file(filePath(stored.file));
        if (!file.open(QIODevice::ReadOnly)) {
            qWarning().noquote() << "Recent documents: cannot read" << file.fileName() << "-" << file.errorString();
            return std::nullopt;
        }
        // store and importAll write content with toUtf8, so this gives back the text as stored.
        return QString::fromUtf8(file.readAll());
    }
    return std::nullopt;
}

QFuture<WriteResult> RecentDocuments::put(const QString& key, const QString& name, const QString& content)
{
    // The strings are captured by value, so the caller may change its own once put returns.
    return runInBackground<WriteResult>(&m_pool, [this, key, name, content] { return store(key, name, content); });
}

QFuture<WriteResult> RecentDocuments::put(const QString& key, Producer produce)
{
    return runInBackground<WriteResult>(&m_pool, [this, key, produce = std::move(produce)] {
        // The producer runs on the worker thread; nullopt resolves the future with success and
        // writes nothing.
        const std::optional<Produced> produced = produce();
        return produced ? store(key, produced->name, produced->content) : WriteResult::success();
    });
}

QFuture<WriteResult> RecentDocuments::remove(const QString& key)
{
    return runInBackground<WriteResult>(&m_pool, [this, key] { return erase(key); });
}

void RecentDocuments::waitForWrites()
{
    m_pool.waitForDone();
}

WriteResult RecentDocuments::commit(const QList<Stored>& index)
{
    QJsonArray documents;
    for (const Stored& stored : index) {
        documents.append(QJsonObject{
            {QStringLiteral("key"), stored.document.key},
            {QStringLiteral("name"), stored.document.name},
            {QStringLiteral("path"), stored.document.path},
            {QStringLiteral("modified"), stored.document.modified.toUTC().toString(Qt::ISODateWithMs)},
            {QStringLiteral("file"), stored.file},
            {QStringLiteral("digest"), stored.digest},
        });
    }
    const QJsonObject root{{QStringLiteral("version"), kIndexVersion}, {QStringLiteral("documents"), documents}};
    // The index file is written before m_index is replaced, so entries() never lists an entry the
    // index file lacks.
    const WriteResult result = SafeFile::write(filePath(kIndexFile), QJsonDocument(root).toJson());
    if (result) {
        QMutexLocker lock(&m_mutex);
        m_index = index;
    }
    return result;
}

WriteResult RecentDocuments::store(const QString& key, const QString& name, const QString& content)
{
    // An empty key is rejected because loadIndex would drop such an entry.
    if (key.isEmpty())
        return WriteResult::failure(QStringLiteral("A recent document needs a key"));
    const QString digest = contentDigest(content);
    QList<Stored> index = snapshot();
    const auto it = std::find_if(index.begin(), index.end(), [&](const Stored& s) { return s.document.key == key; });
    const bool known = it != index.end();
    // With the same content and name, nothing is written, the entry keeps its place and modified
    // time, and changed is not emitted.
    if (known && it->digest == digest && it->document.name == name)
        return WriteResult::success();

    // A new entry takes the key as its path only when the key starts with '/'.
    Stored updated = known ? *it : Stored{{key, name, key.startsWith(u'/') ? key : QString(), {}}, {}, {}};
    updated.document.name = name;
    const QString oldFile = updated.file;
    const bool contentChanged = !known || it->digest != digest;
    if (contentChanged) {
        if (const WriteResult folder = SafeFile::makePrivateFolder(m_folder); !folder)
            return folder;
        updated.digest = digest;
        updated.file = contentFileName(key, digest);
        // modified moves only when the content changes; a rename alone keeps it.
        updated.document.modified = QDateTime::currentDateTimeUtc();
        if (const WriteResult written = SafeFile::write(filePath(updated.file), content.toUtf8()); !written)
            return written;
        // it is still valid here because index has not changed since find_if. The entry moves to
        // the front, while a rename alone, below, keeps its place.
        if (known)
            index.erase(it);
        index.prepend(updated);
    } else {
        *it = updated;  // a new name only: same place, same file
    }
    if (const WriteResult indexed = commit(index); !indexed) {
        // Deletes the new content file when the index write fails, unless its name equals oldFile,
        // which the committed index still names.
        if (contentChanged && updated.file != oldFile)
            QFile::remove(filePath(updated.file));
        return indexed;
    }
    // The previous content file goes only after the new index is on disk. If this removal fails,
    // the next loadIndex deletes the orphan.
    if (contentChanged && !oldFile.isEmpty() && oldFile != updated.file)
        QFile::remove(filePath(oldFile));
    // Emitted on the worker thread.
    emit changed();
    return WriteResult::success();
}

WriteResult RecentDocuments::erase(const QString& key)
{
    QList<Stored> index = snapshot();
    const auto it = std::find_if(index.begin(), index.end(), [&](const Stored& s) { return s.document.key == key; });
    // An unknown key counts as success and emits nothing.
    if (it == index.end())
        return WriteResult::success();
    const QString file = it->file;
    index.erase(it);
    if (const WriteResult indexed = commit(index); !indexed)
        return indexed;
    // A failed removal leaves an unreferenced file, which the next loadIndex deletes.
    QFile::remove(filePath(file));
    emit changed();
    return WriteResult::success();
}

WriteResult RecentDocuments::importAll(const QList<Import>& records)
{
    QList<Stored> index = snapshot();
    QSet<QString> known;
    for (const Stored& stored : std::as_const(index))
        known.insert(stored.document.key);
    QList<Stored> added;
    QStringList written;
    auto undo = [&] {
        for (const QString& file : std::as_const(written))
            QFile::remove(filePath(file));
    };
    if (const WriteResult folder = SafeFile::makePrivateFolder(m_folder); !folder)
        return folder;
    for (const Import& record : records) {
        // A key already here was imported (or edited) before: keep that one.
        if (known.contains(record.key))
            continue;
        known.insert(record.key);
        const QString digest = contentDigest(record.content);
        // Imported entries have no path. The content file name follows the same key-and-digest
        // rule as store.
        Stored stored{{record.key, record.name, QString(), record.modified}, contentFileName(record.key, digest), digest};
        if (const WriteResult result = SafeFile::write(filePath(stored.file), record.content.toUtf8()); !result) {
            // Removes every file written earlier in this call, so a failed import leaves no new
            // files.
            undo();
            return result;
        }
        written.append(stored.file);
        added.append(stored);
    }
    // When every record was already known, the index is not rewritten and changed is not emitted.
    if (added.isEmpty())
        return WriteResult::success();
    // Imported entries go after the existing ones, in record order, not at the front.
    if (const WriteResult indexed = commit(index + added); !indexed) {
        undo();
        return indexed;
    }
    emit changed();
    return WriteResult::success();
}
