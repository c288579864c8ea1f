#pragma once
// Opening a subtitle file from disk into the home screen: pick it, decode it
// (TextDecoding), convert Zawgyi Burmese to Unicode (ZawgyiDetector), parse it
// off the UI thread, and remember it in the history.

#include "document/core/MyanmarTyping.h"
#include "document/core/ZawgyiDetector.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

#include <optional>

#include "document/core/DocumentHistory.h"
#include "document/core/SubtitleDocument.h"
#include "document/core/SubtitleFormat.h"
#include "platform/core/JobProgress.h"
#include "platform/core/UserMessages.h"

class SubtitleFileOpener {
public:
    // `progress`, when given, shows how far a read is and carries its Cancel;
    // `typing` is how the user types Burmese (the file was typed that way).
    SubtitleFileOpener(SubtitleDocument& document, DocumentHistory& history, UserMessages& messages,
                       JobProgress* progress = nullptr, MyanmarTyping typing = MyanmarTyping::StorageOrder)
        : m_document(&document), m_history(&history), m_messages(&messages), m_progress(progress), m_typing(typing)
    {
    }

    // Opens the file at path under the given file name: read and parse it on
    // a worker thread (a big file must not stop the window), then set the
    // document, its name and path, and save the text (as Unicode) to the
    // history. A file that cannot be read changes nothing; the user gets one
    // message that names the file and the reason. A guessed encoding or a
    // Zawgyi conversion is told in one message. Cancel leaves the document as
    // it was. Returns whether it opened.
    QCoro::Task<bool> open(QString path, QString fileName);

    struct Text {
        QString text;           // Unicode, Zawgyi lines converted
        QString encoding;       // the byte encoding used ("UTF-8", "windows-1252", ...)
        BurmeseEncoding burmese = BurmeseEncoding::NoBurmese;
        QString notice;         // what the user is told; empty when nothing was guessed or converted
    };
    // The whole file as text; absent when it cannot be read or decoded (the
    // error names the file and the reason). `progress` hears of the decoded
    // bytes before the Burmese conversion; its answer is not asked for.
    // Burmese typed in visual order is put on its consonants as `typing` says.
    static std::optional<Text> readText(const QString& path, QString* error = nullptr,
                                        const ReadProgress& progress = {},
                                        MyanmarTyping typing = MyanmarTyping::StorageOrder);

    static QString unreadableFileMessage(const QString& reason)
    {
        return QStringLiteral("Could not read the subtitle file %1.").arg(reason);
    }
    static QString openingStatus(const QString& fileName) { return QStringLiteral("Opening %1…").arg(fileName); }

private:
    struct Loaded {
        std::optional<Text> text;
        QString error;
        SubtitleReadResult read;
        bool cancelled = false;
    };
    // Reading, decoding and parsing: the part that runs on a worker thread.
    static Loaded load(const QString& path, const QString& fileName, const ReadProgress& progress,
                       MyanmarTyping typing);

    QPointer<SubtitleDocument> m_document;
    QPointer<DocumentHistory> m_history;
    QPointer<UserMessages> m_messages;
    QPointer<JobProgress> m_progress;
    MyanmarTyping m_typing;
};
