#include "export/core/TextExportOps.h"
#include "preview/core/AssStyle.h"
#include "platform/core/PreferenceSchema.h"

#include "document/core/AssFormat.h"
#include "document/core/SubtitleDocumentOps.h"
#include "document/core/TextExport.h"
#include "platform/core/MessageWords.h"
#include "platform/core/Services.h"
#include "platform/core/SettingsWrites.h"
#include "platform/core/AppFonts.h"

#include <QDebug>
#include <QFontDatabase>
#include <QPointer>

#include <exception>


QStringList TextExportOps::exportFormats() const
{
    QStringList formats{QStringLiteral("SRT"), QStringLiteral("VTT"), QStringLiteral("TXT"), QString::fromLatin1(assFormat)};
    if (m_videoExport)
        formats << QString::fromLatin1(mergeVideoFormat);
    return formats;
}

QString TextExportOps::exportFilePath(const QString& format) const
{
    return ::exportFilePath(m_parts.outputFolder.path(), m_parts.document.shownName(), format);
}

QCoro::Task<void> TextExportOps::executeExport(QString format)
{
    QPointer<UserMessages> messages(&m_parts.messages);  // this object may not outlive the first await
    try {
        if (format == QLatin1String(mergeVideoFormat)) {
            if (!m_videoExport)
                throw std::runtime_error("video export is not available");
            co_await m_videoExport();
            co_return;
        }
        SubtitleDocumentOps document(m_parts.document, m_parts.history, m_parts.messages);
        SubtitleList cues = m_parts.document.cues();
        QString content = format == QLatin1String(assFormat) ? exportContent(cues, format, styleForAss(m_parts.style))
                                                             : document.generateContent(format);
        if (!content.isEmpty() && !content.endsWith(u'\n'))
            content += u'\n';   // the last line ends like every other
        const QString path = exportFilePath(format);
        QString error;
        if (!writeTextExport(path, content, &error)) {
            qWarning().noquote() << "Export failed: " + path + ": " + error;
            m_parts.messages.error(MessageWords::notSaved(path, MessageWords::reasonForWrite(path, error)));
            co_return;
        }
        m_parts.messages.info(MessageWords::saved(path));
    } catch (const std::exception& e) {
        qWarning().noquote() << "Export failed: " + QString::fromUtf8(e.what());
        if (messages)
            messages->error(QStringLiteral("Could not export: %1.").arg(MessageWords::reasonForText(QString::fromUtf8(e.what()))));
    }
}

QCoro::Task<void> TextExportOps::pickSavePath()
{
    QPointer<OutputFolder> outputFolder(&m_parts.outputFolder);
    QPointer<UserMessages> messages(&m_parts.messages);
    const std::optional<QString> folder = co_await Services::filePicker().pickFolder(QStringLiteral("Output Folder"));
    if (!folder || folder->isEmpty())
        co_return;
    std::optional<PreferencesWrite> stored;
    try {
        PreferenceValues prefs = storedPreferences();
        prefs.setText(PreferenceKey::OutputFolder, *folder);
        stored = prefs.sync();
    } catch (const std::exception& e) {
        qWarning().noquote() << "Save path store failed: " + QString::fromUtf8(e.what());
    }
    if (!outputFolder || !messages)
        co_return;
    if (stored)
        SettingsWrites::tell(*stored, *messages);
    outputFolder->setPath(*folder);
    messages->info(QStringLiteral("Exports now go to %1").arg(MessageWords::shownPath(*folder)));
}
