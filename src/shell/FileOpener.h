#pragma once
// The one way files come in: the pickers, drops on the window, the command
// line and a second launch all end here. The kind of file decides what
// happens: a video opens in the player, a subtitle file opens as the document
// (with its name, path and history record), a font becomes the interface font,
// an image becomes the logo; anything else gets one message naming the file.

#include "platform/core/FileIntake.h"
#include "platform/core/Services.h"

#include <QCoro/QCoroTask>

#include <QObject>
#include <QPointer>

class AppContext;
class UnsavedChangesQuestion;

class FileOpener : public QObject, public FileIntake {
    Q_OBJECT
public:
    explicit FileOpener(AppContext& state, QObject* parent = nullptr);

    // A file that came without a purpose: its content decides what it is.
    QCoro::Task<void> open(QString path);
    // The picker for `kind`; the chosen file opens as that kind, so a picked
    // file that is not one gets the message of that kind.
    QCoro::Task<void> pickAndOpen(FileKind kind) override;
    // Asked before a subtitle file replaces a document with unsaved changes.
    void setUnsavedChangesQuestion(UnsavedChangesQuestion* question) { _unsavedQuestion = question; }

    static FilePickRequest pickRequest(FileKind kind);
    static QString notOpenableMessage(const QString& fileName);
    static QString missingFileMessage(const QString& fileName);

private:
    QCoro::Task<void> openAs(FileKind kind, PickedFile file);

    QPointer<AppContext> _state;
    UnsavedChangesQuestion* _unsavedQuestion = nullptr;
};
