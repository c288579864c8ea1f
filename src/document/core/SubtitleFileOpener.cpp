#include "document/core/SubtitleFileOpener.h"

#include "document/core/SubtitleDocumentOps.h"
#include "document/core/TextDecoding.h"
#include "platform/core/Services.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStringList>

QCoro::Task<void> SubtitleFileOpener::pickAndOpen()
{
    SubtitleFileOpener self = *this;  // this object may not outlive the wait
    FilePickRequest request;
    request.kind = FilePickRequest::Kind::Subtitle;
    request.extensions = {QStringLiteral("srt"), QStringLiteral("vtt"), QStringLiteral("ass"), QStringLiteral("ssa"),
                          QStringLiteral("txt")};
    request.title = QStringLiteral("Open subtitle file");
    std::optional<PickedFile> picked;
    try {
        picked = co_await Services::filePicker().pickFile(request);
    } catch (const std::exception& e) {
        qWarning().noquote() << "Subtitle file pick failed: " + QString::fromUtf8(e.what());
        co_return;
    }
    if (!picked)
        co_return;
    const QString name = picked->name.isEmpty() ? QFileInfo(picked->path).fileName() : picked->name;
    self.openFile(picked->path, name);
}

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
    m_history->save(fileName, content->text, m_document->shownName());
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
