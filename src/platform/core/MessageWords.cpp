#include "platform/core/MessageWords.h"

#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QPair>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>

namespace {
const QString permissionDenied = QStringLiteral("permission denied");
const QString diskFull = QStringLiteral("the disk is full");
const QString notFound = QStringLiteral("file not found");
const QString noNetwork = QStringLiteral("no network connection");

// Texts the C library, Qt, the network stack and ffmpeg use, checked in this
// order (a log may hold several; the first cause wins).
const QList<QPair<QString, QString>>& knownTexts()
{
    static const QList<QPair<QString, QString>> texts = {
        {QStringLiteral("No space left on device"), diskFull},
        {QStringLiteral("Disk quota exceeded"), diskFull},
        {QStringLiteral("File too large"), QStringLiteral("the file is larger than the disk allows")},
        {QStringLiteral("Read-only file system"), QStringLiteral("the disk is read-only")},
        {QStringLiteral("Permission denied"), permissionDenied},
        {QStringLiteral("Operation not permitted"), permissionDenied},
        {QStringLiteral("Access denied"), permissionDenied},
        {QStringLiteral("No such file or directory"), notFound},
        {QStringLiteral("Network unreachable"), noNetwork},
        {QStringLiteral("Network is unreachable"), noNetwork},
        {QStringLiteral("Network access is disabled"), noNetwork},
        {QStringLiteral("Temporary failure in name resolution"), noNetwork},
        {QStringLiteral("Connection closed"), QStringLiteral("the connection to the server was cut off")},
        {QStringLiteral("closed the connection"), QStringLiteral("the connection to the server was cut off")},
        {QStringLiteral("Connection refused"), QStringLiteral("the server refused the connection")},
        {QStringLiteral("timed out"), QStringLiteral("the server did not answer in time")},
        {QStringLiteral("SSL handshake failed"), QStringLiteral("no secure connection to the server could be made")},
        {QStringLiteral("Invalid data found when processing input"), QStringLiteral("the video could not be read")},
    };
    return texts;
}
} // namespace

QString MessageWords::ffmpegMissing()
{
    return QStringLiteral("FFmpeg is missing (install ffmpeg)");
}

QString MessageWords::reasonForErrno(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
        return permissionDenied;
    case ENOSPC:
    case EDQUOT:
        return diskFull;
    case ENOENT:
        return notFound;
    case ENOTDIR:
        return QStringLiteral("folder not found");
    case EROFS:
        return QStringLiteral("the disk is read-only");
    case EFBIG:
        return QStringLiteral("the file is larger than the disk allows");
    case EISDIR:
        return QStringLiteral("a folder has that name");
    case ENETUNREACH:
    case ENETDOWN:
        return noNetwork;
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
}

QString MessageWords::reasonForFile(QFileDevice::FileError error, const QString& systemText)
{
    const QString known = reasonForText(systemText);
    if (known != systemText.trimmed().section(QLatin1Char('\n'), -1).trimmed())
        return known;
    switch (error) {
    case QFileDevice::PermissionsError:
        return permissionDenied;
    case QFileDevice::ResourceError:
        return diskFull;
    default:
        return systemText.isEmpty() ? QStringLiteral("the file could not be written") : known;
    }
}

QString MessageWords::reasonForText(const QString& systemText)
{
    // The process runner's words for a program that is not installed.
    if (systemText.contains(QLatin1String("ffmpeg was not found"), Qt::CaseInsensitive)
        || systemText.contains(QLatin1String("ffprobe was not found"), Qt::CaseInsensitive))
        return ffmpegMissing();
    // Qt's "Host example.com not found".
    static const QRegularExpression hostNotFound(QStringLiteral("Host \\S+ not found"),
                                                 QRegularExpression::CaseInsensitiveOption);
    if (hostNotFound.match(systemText).hasMatch())
        return QStringLiteral("the server was not found (no network connection?)");
    for (const auto& [pattern, words] : knownTexts())
        if (systemText.contains(pattern, Qt::CaseInsensitive))
            return words;
    return systemText.trimmed().section(QLatin1Char('\n'), -1).trimmed();
}

QString MessageWords::reasonForWrite(const QString& path, const QString& systemText)
{
    if (!QFileInfo(QFileInfo(path).absolutePath()).isDir())
        return QStringLiteral("folder not found");
    return reasonForText(systemText);
}

QString MessageWords::shownPath(const QString& path)
{
    const QString clean = QDir::cleanPath(path);
    const QString home = QDir::cleanPath(QDir::homePath());
    if (clean == home)
        return QStringLiteral("~");
    if (!home.isEmpty() && home != QLatin1String("/") && clean.startsWith(home + QLatin1Char('/')))
        return QStringLiteral("~") + clean.mid(home.size());
    return clean;
}

QString MessageWords::saved(const QString& path)
{
    const QFileInfo info(path);
    return QStringLiteral("Saved %1 to %2").arg(info.fileName(), shownPath(info.absolutePath()));
}

QString MessageWords::notSaved(const QString& path, const QString& reason)
{
    const QFileInfo info(path);
    return QStringLiteral("Could not save %1 to %2: %3.").arg(info.fileName(), shownPath(info.absolutePath()), reason);
}
