#include "platform/core/SafeFile.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace {
QString failed(const QString& path, const QString& reason)
{
    return QStringLiteral("Could not write \"%1\": %2").arg(QDir::toNativeSeparators(path), reason);
}
}  // namespace

bool SafeFile::makeMissingFolders(const QString& path, QString* failedFolder)
{
    // Walk up to the first folder that exists, then create downwards, so only
    // folders made here get 0700 and the user's own folders are left alone.
    QStringList missing;
    QString current = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    while (!QFileInfo::exists(current)) {
        missing.prepend(current);
        const QString parent = QFileInfo(current).path();
        if (parent == current)
            break;
        current = parent;
    }
    for (const QString& folder : std::as_const(missing)) {
        if (!QDir().mkdir(folder, privateFolder) && !QFileInfo(folder).isDir()) {
            *failedFolder = folder;
            return false;
        }
    }
    return true;
}

WriteResult SafeFile::makePrivateFolder(const QString& path)
{
    QString failedFolder;
    if (!makeMissingFolders(path, &failedFolder))
        return WriteResult::failure(
            QStringLiteral("Could not create the folder \"%1\"").arg(QDir::toNativeSeparators(failedFolder)));
    QFile folder(path);
    if (!QFileInfo(path).isDir())
        return WriteResult::failure(
            QStringLiteral("\"%1\" is not a folder").arg(QDir::toNativeSeparators(path)));
    if (folder.permissions() != privateFolder && !folder.setPermissions(privateFolder))
        return WriteResult::failure(QStringLiteral("Could not make the folder \"%1\" private: %2")
                                        .arg(QDir::toNativeSeparators(path), folder.errorString()));
    return WriteResult::success();
}

WriteResult SafeFile::write(const QString& path, const QByteArray& bytes, Access access)
{
    return write(
        path, [&bytes](QIODevice& device) { return writeAll(device, bytes); }, access);
}

bool SafeFile::writeAll(QIODevice& device, QByteArrayView bytes)
{
    while (!bytes.isEmpty()) {
        const qint64 written = device.write(bytes.data(), bytes.size());
        if (written <= 0)
            return false;
        bytes = bytes.sliced(written);
    }
    return true;
}

WriteResult SafeFile::write(const QString& path, const Producer& produce, Access access)
{
    QString failedFolder;
    if (!makeMissingFolders(QFileInfo(path).absolutePath(), &failedFolder))
        return WriteResult::failure(failed(path, QStringLiteral("the folder \"%1\" could not be created")
                                                     .arg(QDir::toNativeSeparators(failedFolder))));
    QSaveFile file(path);
    // Unbuffered: a buffered tail is written at commit(), where Qt takes a
    // write the system cut short (a full disk) for success and renames the
    // cut-off file over the old one. Direct writes go through writeAll().
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return WriteResult::failure(failed(path, file.errorString()));
    // The temporary file takes over the old file's permissions (a new one is
    // made as the umask says); narrow them before any content is written.
    if (access == Access::Private && !file.setPermissions(privateFile)) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return WriteResult::failure(failed(path, reason));
    }
    if (!produce(file)) {
        const QString reason = file.error() == QFileDevice::NoError
            ? QStringLiteral("the content could not be written")
            : file.errorString();
        file.cancelWriting();
        return WriteResult::failure(failed(path, reason));
    }
    // commit() flushes the buffered rest; only a complete file replaces the old one.
    if (!file.commit())
        return WriteResult::failure(failed(path, file.errorString()));
    return WriteResult::success();
}
