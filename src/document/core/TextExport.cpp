/*
 * Builds the export file name from the subtitle's name and format, chooses the content writer by
 * format, and writes through a QSaveFile. The export operation calls exportContent, then
 * writeTextExport.
 */
#include "document/core/TextExport.h"

#include "document/core/SubtitleFormat.h"

#include "platform/core/SafeFile.h"

#include <QSaveFile>

QString safeBaseName(const QString& name)
{
    const QString t = trimSubtitleText(name);
    if (t.isEmpty() || t == QLatin1String("NO SUBTITLE SELECTED"))
        return QStringLiteral("subtitle");
    // Only the check uses the trimmed text; a usable name comes back as given, surrounding spaces
    // included.
    return name;
}

QString exportFileName(const QString& subtitleName, const QString& format)
{
    QString base = safeBaseName(subtitleName);
    // Example: "film.my.srt" with "SRT" keeps "film" and yields "film_PRO.srt"; a name that begins
    // with "." leaves an empty base, giving "_PRO.srt".
    const qsizetype dot = base.indexOf(u'.');
    if (dot >= 0)
        base.truncate(dot);
    for (QChar& c : base) {
        if (c == u'/' || c == u'\\' || c == QChar(0))
            c = u'_';
    }
    return base + QLatin1String("_PRO.") + format.toLower();
}

QString exportFilePath(const QString& savePath, const QString& subtitleName, const QString& format)
{
    return savePath + u'/' + exportFileName(subtitleName, format);
}

QString exportContent(const SubtitleList& list, const QString& format, const SubtitleStyle& style)
{
    if (format == QLatin1String("ASS")) {
        return writeAssDocument(list, style);
    }
    return generateSubtitleContent(list, format);
}

bool writeTextExport(const QString& path, const QString& content, QString* error)
{
    QSaveFile file(path);
    // Unbuffered, and a short write retried: the system's own reason for a
    // failure (a full disk, a size limit) reaches the message, not "Unknown error".
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    const QByteArray bytes = content.toUtf8();
    if (!SafeFile::writeAll(file, bytes)) {
        if (error)
            *error = file.errorString();
        // Drops the partly written temporary file, so no commit happens and any existing target
        // stays as it was.
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}
