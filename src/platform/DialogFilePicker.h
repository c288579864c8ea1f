#pragma once
// File picker over QFileDialog (non-blocking: the dialog is shown window-modal
// and awaited). The desktop's own dialog is used where the platform offers one
// (the XDG portal, GTK or KDE), and each kind of file opens where the last
// one of its kind was picked.

#include "platform/core/Services.h"

class DialogFilePicker final : public FilePicker {
public:
    QCoro::Task<std::optional<PickedFile>> pickFile(FilePickRequest request) override;
    QCoro::Task<std::optional<QString>> pickFolder(QString title) override;
    // Offers every type a subtitle document is written as (saveTypes()).
    QCoro::Task<std::optional<QString>> pickSaveFile(QString title, QString suggestedName) override;

    // The save dialog's type list: SRT, WebVTT, ASS and plain text.
    static QStringList saveTypes();
    // The picked save name, with the extension of `typeFilter` ("… (*.srt)")
    // when it has none of the offered types.
    static QString withTypeExtension(const QString& path, const QString& typeFilter, const QStringList& typeFilters);

    // The name filter shown for a request, e.g. "Subtitle files (*.srt *.vtt *.txt)".
    static QString nameFilter(const FilePickRequest& request);

    // Where a dialog for this kind of file opens: the folder last used for
    // it, else (for subtitles) the folder of the last video opened, else
    // Videos (for videos), Documents, or the home folder.
    static QString startFolder(FilePickRequest::Kind kind);
    // The folder of a picked file, kept for the next dialog of its kind.
    static void rememberFolder(FilePickRequest::Kind kind, const QString& picked);
    // The same for folder choices (the output folder).
    static QString startFolderForFolders();
};
