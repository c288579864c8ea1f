/*
 * Keeps computed waveform peaks on disk, one entry file per video. Each entry is named from hashes
 * of the video's path and of its identity: path, size and modification time. An entry holds a
 * 12-byte header (four marker bytes, a little-endian version and a little-endian identity length),
 * then the identity text, then the peaks' own bytes. load rebuilds the name from the video as it
 * is now and accepts the file only when the header and the stored identity match. store writes the
 * entry atomically through QSaveFile, then deletes the other entries for the same path.
 */
#include "timeline/core/WaveformCache.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtEndian>

#include <cstring>

namespace {

constexpr char kMagic[4] = {'T', 'W', 'C', 'E'};
constexpr quint32 kEntryVersion = 1;
// Owner-only permissions: read, write and search for the folder, read and write for entries.
constexpr auto kPrivateFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
constexpr auto kPrivateFile = QFile::ReadOwner | QFile::WriteOwner;

struct VideoIdentity {
    QString path;
    qint64 size = 0;
    qint64 modifiedMs = 0;

    QByteArray text() const
    {
        return path.toUtf8() + '\n' + QByteArray::number(size) + '\n' + QByteArray::number(modifiedMs);
    }
};

// Nullopt for a missing path or anything that is not a regular file. The absolute path makes two
// spellings of the same file one identity.
std::optional<VideoIdentity> identityOf(const QString& videoPath)
{
    const QFileInfo info(videoPath);
    if (!info.isFile())
        return std::nullopt;
    return VideoIdentity{info.absoluteFilePath(), info.size(),
                         info.lastModified().toMSecsSinceEpoch()};
}

// The first `length` hex digits of the SHA-1 of bytes, which has 40 in all.
QString hashText(const QByteArray& bytes, int length)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex().left(length));
}

// Entries of one video share the first part of their name, so an outdated
// one can be found and removed when the video changes.
QString pathPart(const VideoIdentity& id)
{
    return hashText(id.path.toUtf8(), 24);
}

QString entryName(const VideoIdentity& id)
{
    // Example: after an edit, the same video keeps its 24-digit path part but gets a new 16-digit
    // second part. store then writes a new file and removes the old one through the shared prefix.
    return pathPart(id) + QLatin1Char('-') + hashText(id.text(), 16) + QStringLiteral(".peaks");
}

} // namespace

WaveformCache::WaveformCache() : m_folder(defaultFolder()) {}

WaveformCache::WaveformCache(QString folder) : m_folder(std::move(folder)) {}

QString WaveformCache::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/tessaly/waveforms");
}

QString WaveformCache::entryPath(const QString& videoPath) const
{
    const auto id = identityOf(videoPath);
    return id ? m_folder + QLatin1Char('/') + entryName(*id) : QString();
}

std::optional<WaveformPeaks> WaveformCache::load(const QString& videoPath) const
{
    const auto id = identityOf(videoPath);
    if (!id)
        return std::nullopt;
    QFile file(m_folder + QLatin1Char('/') + entryName(*id));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    const QByteArray identity = id->text();
    // A file that is too short, has other marker bytes or holds another version all read as no
    // entry.
    constexpr qsizetype headerSize = 4 + 4 + 4;
    if (bytes.size() < headerSize || std::memcmp(bytes.constData(), kMagic, 4) != 0
        || qFromLittleEndian<quint32>(bytes.constData() + 4) != kEntryVersion)
        return std::nullopt;
    const quint32 identitySize = qFromLittleEndian<quint32>(bytes.constData() + 8);
    // The name is a shortened hash; the identity inside settles it.
    if (identitySize != quint32(identity.size()) || bytes.size() < headerSize + identity.size()
        || QByteArrayView(bytes).sliced(headerSize, identity.size()) != identity)
        return std::nullopt;
    // Everything after the identity is handed to WaveformPeaks::fromBytes, so its result decides
    // whether the rest is usable.
    return WaveformPeaks::fromBytes(QByteArrayView(bytes).sliced(headerSize + identity.size()));
}

bool WaveformCache::store(const QString& videoPath, const WaveformPeaks& peaks, QString* error) const
{
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    const auto id = identityOf(videoPath);
    if (!id)
        return fail(QStringLiteral("“%1” does not exist.").arg(videoPath));
    QDir folder(m_folder);
    // mkpath also succeeds when the folder already exists, and the folder's permissions are
    // narrowed again on every store.
    if (!folder.mkpath(QStringLiteral(".")) || !QFile::setPermissions(m_folder, kPrivateFolder))
        return fail(QStringLiteral("The waveform folder “%1” could not be made.").arg(m_folder));

    const QString name = entryName(*id);
    QSaveFile file(folder.filePath(name));
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    // The temporary file is made readable to others by default; narrow it
    // before anything is written into it.
    file.setPermissions(kPrivateFile);
    const QByteArray identity = id->text();
    char header[12];
    std::memcpy(header, kMagic, 4);
    qToLittleEndian<quint32>(kEntryVersion, header + 4);
    qToLittleEndian<quint32>(quint32(identity.size()), header + 8);
    file.write(header, sizeof header);
    file.write(identity);
    file.write(peaks.toBytes());
    // Nothing replaces an existing entry until commit. When the commit fails, the old file stays
    // as it was.
    if (!file.commit())
        return fail(file.errorString());

    // This runs only after the new entry is committed, so a failed write never costs the previous
    // entry. Hidden files are matched as well.
    const QStringList outdated =
        folder.entryList({pathPart(*id) + QStringLiteral("-*.peaks")}, QDir::Files | QDir::Hidden);
    for (const QString& other : outdated) {
        if (other != name)
            folder.remove(other);
    }
    return true;
}
