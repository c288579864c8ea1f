#pragma once
// The parts the document's widgets show or change, handed to them when they
// are made. A dialog, the history sheet and a reopened record outlive waits,
// so each part is held by a guarded pointer.

#include "document/core/DocumentHistory.h"
#include "document/core/MyanmarTypingSetting.h"
#include "document/core/RecentDocuments.h"
#include "document/core/SubtitleDocument.h"
#include "document/core/SubtitleDocumentOps.h"
#include "platform/core/FileIntake.h"
#include "platform/core/UserMessages.h"

#include <QPointer>

struct DocumentParts {
    QPointer<SubtitleDocument> document;
    QPointer<DocumentHistory> history;
    QPointer<RecentDocuments> recentDocuments;
    QPointer<UserMessages> messages;
    // May be null: then the document header picks no file.
    FileIntake* fileIntake = nullptr;
    // How Burmese typed into the document's entries is repaired (may be
    // null: storage order).
    QPointer<MyanmarTypingSetting> typing;

    bool alive() const { return document && history && recentDocuments && messages; }
    SubtitleDocumentOps ops() const { return {*document, *history, *messages}; }
};
