#pragma once
// File picker over QFileDialog (non-blocking: the dialog is shown window-modal
// and awaited).

#include "platform/core/Services.h"

class DialogFilePicker final : public FilePicker {
public:
    QCoro::Task<std::optional<PickedFile>> pickFile(FilePickRequest request) override;
    QCoro::Task<std::optional<QString>> pickFolder(QString title) override;
    QCoro::Task<std::optional<QString>> pickSaveFile(QString title, QString suggestedName) override;

    // The name filter shown for a request, e.g. "Subtitle files (*.srt *.vtt *.txt)".
    static QString nameFilter(const FilePickRequest& request);
};
