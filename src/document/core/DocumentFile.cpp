#include "document/core/DocumentFile.h"

#include "document/core/SubtitleFormat.h"
#include "document/core/TranslationRecord.h"
#include "platform/core/BackgroundTask.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

std::optional<DocumentFormat> documentFormatForPath(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("srt"))
        return DocumentFormat::Srt;
    if (suffix == QLatin1String("vtt"))
        return DocumentFormat::WebVtt;
    if (suffix == QLatin1String("txt"))
        return DocumentFormat::PlainText;
    return std::nullopt;
}

QByteArray documentContent(SubtitleList cues, DocumentFormat format)
{
    // The writers name their formats with these words.
    static const QString names[] = {QStringLiteral("SRT"), QStringLiteral("VTT"), QStringLiteral("TXT")};
    return generateSubtitleContent(cues, names[int(format)]).toUtf8();
}

WriteResult saveDocument(const QString& path, const SubtitleList& cues, std::optional<DocumentFormat> format)
{
    if (!format)
        format = documentFormatForPath(path);
    if (!format)
        return WriteResult::failure(QStringLiteral("Could not save \"%1\": only .srt, .vtt and .txt files can be "
                                                   "saved; choose one of these with Save As.")
                                        .arg(QDir::toNativeSeparators(path)));
    const WriteResult written = SafeFile::write(path, documentContent(cues, *format), SafeFile::Access::KeepExisting);
    // Plain text has no cues to map a record onto. The record is a help for
    // later runs: the file itself is saved even when it cannot be written.
    if (written && *format != DocumentFormat::PlainText && !writeTranslationRecord(path, cues))
        qWarning().noquote() << "Could not write the translation record beside" << path;
    return written;
}

QFuture<WriteResult> saveDocumentInBackground(const QString& path, const SubtitleList& cues,
                                              std::optional<DocumentFormat> format, QThreadPool* pool)
{
    return runInBackground<WriteResult>(pool ? pool : QThreadPool::globalInstance(),
                                        [path, cues, format] { return saveDocument(path, cues, format); });
}
