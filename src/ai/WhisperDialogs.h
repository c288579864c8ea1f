#pragma once
// The home screen's side of transcription: the "Whisper" action with its
// progress dialog (which can cancel a local run) and the "Whisper
// Transcription" dialog that downloads the model and starts a transcription.
//
// Closing the model dialog during a download does not stop the download: it
// goes on, and the home screen's "Video to SRT" action shows its status
// (videoToSrtActionLabel) until it ends; opening the dialog again shows the
// progress bar.

#include "ai/core/AiParts.h"
#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPointer>

class QLabel;
class QProgressBar;
class QPushButton;

class TranscriptionProgressDialog : public QDialog {
    Q_OBJECT
public:
    explicit TranscriptionProgressDialog(const AiParts& parts, QWidget* parent = nullptr);

    QProgressBar* progressBar() const { return _progress; }
    QLabel* statusLabel() const { return _status; }
    QPushButton* cancelButton() const { return _cancel; }

    // Closes the dialog (the only way it closes).
    void finish();

    // Neither Escape nor the window's close button closes it.
    void reject() override;

private:
    void refresh();
    void onCancel();

    AiParts _parts;
    QProgressBar* _progress = nullptr;
    QLabel* _status = nullptr;
    QPushButton* _cancel = nullptr;
    bool _finishing = false;
};

class WhisperModelDialog : public QDialog {
    Q_OBJECT
public:
    explicit WhisperModelDialog(const AiParts& parts, QWidget* parent = nullptr);

    QLabel* introLabel() const { return _intro; }
    QLabel* infoLabel() const { return _info; }
    QLabel* readinessLabel() const { return _readiness; }
    QProgressBar* progressBar() const { return _progress; }
    QLabel* statusLabel() const { return _status; }
    QPushButton* cancelButton() const { return _cancel; }
    QPushButton* modelLinkButton() const { return _modelLink; }
    QPushButton* downloadButton() const { return _download; }
    QPushButton* useWhisperButton() const { return _useWhisper; }

    // Rebuilds the contents from the state.
    void refresh();

private:
    AiParts _parts;
    QLabel* _intro = nullptr;
    QLabel* _info = nullptr;
    QLabel* _readiness = nullptr;
    QProgressBar* _progress = nullptr;
    QLabel* _status = nullptr;
    QWidget* _buttons = nullptr;
    QPushButton* _cancel = nullptr;
    QPushButton* _modelLink = nullptr;
    QPushButton* _download = nullptr;
    QPushButton* _useWhisper = nullptr;
};

// The "Whisper" action: refuses while a transcription runs; otherwise shows
// the progress dialog, transcribes and closes the dialog.
QCoro::Task<void> runWhisperFromButton(AiParts parts, QWidget* parent);
// Opens the progress dialog (window-modal, deleted on close).
TranscriptionProgressDialog* showTranscriptionProgress(const AiParts& parts, QWidget* parent);
// Opens the "Whisper Transcription" dialog (window-modal, deleted on close).
// `parts` carry the window's video picker: a transcription started without a
// video first asks for one.
WhisperModelDialog* showModelDownloader(const AiParts& parts, QWidget* parent);
// Opens the model page in the browser.
QCoro::Task<void> openWhisperModelLink(const AiParts& parts);

// The "Video to SRT" action's text: the download status while a model
// download runs, "Video to SRT" otherwise.
QString videoToSrtActionLabel(const WhisperModelState& model, const JobProgress& transcription);
