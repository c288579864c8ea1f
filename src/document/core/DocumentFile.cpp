#include "document/core/DocumentFile.h"

#include "document/core/AssFormat.h"
#include "document/core/SubtitleFormat.h"
#include "platform/core/BackgroundTask.h"

#include <QDir>
#include <QFileInfo>

namespace {
struct FormatName {
    DocumentFormat format;
    const char* extension;
};
constexpr FormatName kFormats[] = {
    {DocumentFormat::Srt, "srt"},
    {DocumentFormat::WebVtt, "vtt"},
    {DocumentFormat::PlainText, "txt"},
    {DocumentFormat::Ass, "ass"},
};
} // namespace

std::optional<DocumentFormat> documentFormatForPath(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    for (const FormatName& f : kFormats)
        if (suffix == QLatin1String(f.extension))
            return f.format;
    return std::nullopt;
}

QByteArray documentContent(SubtitleList cues, DocumentFormat format, const SubtitleStyle& style)
{
    if (format == DocumentFormat::Ass) {
        renumberSubtitleList(cues);
        return writeAssDocument(cues, style).toUtf8();
    }
    // The writers name their formats with these words.
    static const QString names[] = {QStringLiteral("SRT"), QStringLiteral("VTT"), QStringLiteral("TXT")};
    QString content = generateSubtitleContent(cues, names[int(format)]);
    // A text file's last line ends like every other (tools that read line by
    // line, `cat`, version control).
    if (!content.isEmpty() && !content.endsWith(u'\n'))
        content += u'\n';
    return content.toUtf8();
}

WriteResult saveDocument(const QString& path, const SubtitleList& cues, std::optional<DocumentFormat> format,
                         const SubtitleStyle& style)
{
    if (!format)
        format = documentFormatForPath(path);
    if (!format)
        return WriteResult::failure(QStringLiteral("Could not save \"%1\": only .srt, .vtt, .ass and .txt files can "
                                                   "be saved; choose one of these with Save As.")
                                        .arg(QDir::toNativeSeparators(path)));
    return SafeFile::write(path, documentContent(cues, *format, style), SafeFile::Access::KeepExisting);
}

QFuture<WriteResult> saveDocumentInBackground(const QString& path, const SubtitleList& cues,
                                              std::optional<DocumentFormat> format, QThreadPool* pool,
                                              const SubtitleStyle& style)
{
    return runInBackground<WriteResult>(pool ? pool : QThreadPool::globalInstance(),
                                        [path, cues, format, style] { return saveDocument(path, cues, format, style); });
}
