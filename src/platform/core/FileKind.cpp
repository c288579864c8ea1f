#include "platform/core/FileKind.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QMimeType>

namespace {
bool isOrInherits(const QMimeType& mime, QLatin1StringView prefix)
{
    if (mime.name().startsWith(prefix))
        return true;
    for (const QString& parent : mime.allAncestors())
        if (parent.startsWith(prefix))
            return true;
    return false;
}

bool isSubtitleExtension(const QString& suffix)
{
    static const QStringList known{QStringLiteral("srt"), QStringLiteral("vtt"), QStringLiteral("txt"),
                                   QStringLiteral("ass"), QStringLiteral("ssa")};
    return known.contains(suffix);
}
} // namespace

FileKind detectFileKind(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return FileKind::Missing;
    // Subtitle files are plain text to the MIME database: their name decides.
    if (isSubtitleExtension(info.suffix().toLower()))
        return FileKind::Subtitle;
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(info, QMimeDatabase::MatchDefault);
    if (isOrInherits(mime, QLatin1StringView("video/")) || mime.name() == QLatin1String("application/x-matroska")
        || mime.name() == QLatin1String("application/vnd.rn-realmedia"))
        return FileKind::Video;
    if (isOrInherits(mime, QLatin1StringView("font/")) || mime.name().contains(QLatin1String("font"))
        || mime.name() == QLatin1String("application/vnd.ms-opentype"))
        return FileKind::Font;
    if (isOrInherits(mime, QLatin1StringView("image/")))
        return FileKind::Image;
    if (mime.name() == QLatin1String("application/x-subrip") || mime.name() == QLatin1String("text/vtt")
        || mime.name() == QLatin1String("text/x-ssa"))
        return FileKind::Subtitle;
    return FileKind::Unknown;
}
