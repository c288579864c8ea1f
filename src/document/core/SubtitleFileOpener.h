#pragma once
// Opening a subtitle file from disk into the home screen: pick it, decode it
// (TextDecoding), convert Zawgyi Burmese to Unicode (ZawgyiDetector), parse it,
// and remember it in the history.

#include "document/core/ZawgyiDetector.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

#include <optional>

#include "document/core/DocumentHistory.h"
#include "document/core/SubtitleDocument.h"
#include "platform/core/UserMessages.h"

class SubtitleFileOpener {
public:
    SubtitleFileOpener(SubtitleDocument& document, DocumentHistory& history, UserMessages& messages)
        : m_document(&document), m_history(&history), m_messages(&messages)
    {
    }


    // Opens the file at path under the given file name: parse, set the
    // document's name and path, save the text (as Unicode) to the history. A
    // file that cannot be read changes nothing; the user gets one message that
    // names the file and the reason. A guessed encoding or a Zawgyi
    // conversion is told in one message. Returns whether it opened.
    bool openFile(const QString& path, const QString& fileName);

    struct Text {
        QString text;           // Unicode, Zawgyi lines converted
        QString encoding;       // the byte encoding used ("UTF-8", "windows-1252", ...)
        BurmeseEncoding burmese = BurmeseEncoding::NoBurmese;
        QString notice;         // what the user is told; empty when nothing was guessed or converted
    };
    // The whole file as text; absent when it cannot be read or decoded (the
    // error names the file and the reason).
    static std::optional<Text> readText(const QString& path, QString* error = nullptr);

    static QString unreadableFileMessage(const QString& reason)
    {
        return QStringLiteral("Could not read the subtitle file %1.").arg(reason);
    }

private:
    QPointer<SubtitleDocument> m_document;
    QPointer<DocumentHistory> m_history;
    QPointer<UserMessages> m_messages;
};
