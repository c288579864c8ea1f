#include "document/core/SubtitleFileOpener.h"

#include "document/core/SubtitleDocumentOps.h"
#include "document/core/TextDecoding.h"
#include "platform/core/Services.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStringList>

bool SubtitleFileOpener::openFile(const QString& path, const QString& fileName)
{
    if (!m_document || !m_history || !m_messages)
        return false;
    QString error;
    const std::optional<Text> content = readText(path, &error);
    if (!content) {
        qWarning().noquote() << "Subtitle file read failed: " + error;
        m_messages->error(unreadableFileMessage(error));
        return false;
    }
    SubtitleDocumentOps(*m_document, *m_history, *m_messages).loadContent(content->text, fileName, path);
    m_history->recordText(content->text);
    if (!content->notice.isEmpty())
        m_messages->info(content->notice);
    return true;
}

std::optional<SubtitleFileOpener::Text> SubtitleFileOpener::readText(const QString& path, QString* error)
{
    const std::optional<DecodedText> decoded = TextDecoding::readFile(path, error);
    if (!decoded)
        return std::nullopt;
    const ZawgyiConversion burmese = ZawgyiDetector::toUnicode(decoded->text);
    QStringList notice;
    if (decoded->detected)
        notice << TextDecoding::detectionMessage(*decoded);
    if (burmese.convertedLines > 0)
        notice << ZawgyiDetector::conversionMessage(burmese.convertedLines);
    return Text{burmese.text, decoded->encoding, burmese.encoding, notice.join(u' ')};
}
