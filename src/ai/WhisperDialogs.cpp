/*
 * Provides the home screen's transcription dialogs and the helpers that open them.
 * TranscriptionProgressDialog shows a busy bar and the transcription job's status, can ask a
 * running job to cancel, and closes only through finish(), which runWhisperFromButton calls after
 * awaiting the transcription. WhisperModelDialog lists the model address, local path and cloud
 * provider, and offers link, download and transcription buttons. Its refresh() re-reads the model,
 * download, transcription and AI settings whenever any of them signals a change.
 * videoToSrtActionLabel gives the home action its text while a download runs.
 */
#include "ai/WhisperDialogs.h"

#include "platform/GlyphIcon.h"
#include "ai/core/Transcription.h"
#include "ai/core/WhisperModelDownload.h"
#include "platform/core/ErrorGuard.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString kBlueAccent = QStringLiteral("#448AFF");

// The display name of the cloud service for the currently selected provider.
QString cloudLabel(const AiSettings& ai)
{
    return cloudWhisperProviderLabel(ai.provider());
}

QIcon waveformIcon()
{
    return glyphIcon("M7 18h2V6H7v12zm4 4h2V2h-2v20zm-8-8h2v-4H3v4zm12 4h2V6h-2v12zm4-8v4h2v-4h-2z", QColor(0x44, 0x8A, 0xFF),
                     {18, 36});
}

QProgressBar* accentProgressBar(QWidget* parent)
{
    auto* bar = new QProgressBar(parent);
    bar->setTextVisible(false);
    // A thin 6-pixel bar in the blue accent, with the text hidden.
    bar->setFixedHeight(6);
    bar->setStyleSheet(QStringLiteral("QProgressBar { border: none; background: rgba(68, 138, 255, 60); }"
                                      "QProgressBar::chunk { background: %1; }")
                           .arg(kBlueAccent));
    return bar;
}

QLabel* smallLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setWordWrap(true);
    // Plain text, so statuses and paths containing markup characters show literally.
    label->setTextFormat(Qt::PlainText);
    QFont small = label->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    label->setFont(small);
    return label;
}

} // namespace

// ------------------------------------------------------ transcription progress

TranscriptionProgressDialog::TranscriptionProgressDialog(const AiParts& parts, QWidget* parent)
    : QDialog(parent), _parts(parts)
{
    setWindowTitle(QStringLiteral("Whisper"));
    setMinimumWidth(320);
    // No close button in the title bar: the dialog ends with the run.
    setWindowFlags((windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint) & ~Qt::WindowCloseButtonHint);

    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Whisper"), this);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.2);
    title->setFont(titleFont);
    layout->addWidget(title);

    _progress = accentProgressBar(this);
    _progress->setRange(0, 0);  // indeterminate
    layout->addWidget(_progress);
    _status = smallLabel(this);
    layout->addWidget(_status);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    _cancel = new QPushButton(QStringLiteral("CANCEL"), this);
    // Without auto-default, pressing Enter in the dialog does not press CANCEL.
    _cancel->setAutoDefault(false);
    buttons->addWidget(_cancel);
    layout->addLayout(buttons);

    connect(_cancel, &QPushButton::clicked, this, &TranscriptionProgressDialog::onCancel);
    connect(parts.transcription, &JobProgress::progressChanged, this, &TranscriptionProgressDialog::refresh);
    connect(parts.transcription, &JobProgress::runningChanged, this, &TranscriptionProgressDialog::refresh);
    refresh();
}

void TranscriptionProgressDialog::refresh()
{
    if (!_parts.alive())
        return;
    // An empty job status falls back to the generic transcribing text.
    _status->setText(_parts.transcription->status().isEmpty() ? TranscriptionText::transcribing
                                                           : _parts.transcription->status());
    // Disabled once a cancel is pending or the job has stopped, so the request is sent at most
    // once per run from here.
    _cancel->setEnabled(_parts.transcription->isRunning() && !_parts.transcription->isCancelRequested());
}

void TranscriptionProgressDialog::onCancel()
{
    if (!_parts.alive() || !_parts.transcription->isRunning())
        return;
    // The run sees the request within a moment and ends its program.
    _parts.transcription->requestCancel();
}

void TranscriptionProgressDialog::finish()
{
    // The flag is set before done(), so a reject() reached while closing is let through; reject()
    // ignores every other call.
    _finishing = true;
    done(QDialog::Accepted);
}

void TranscriptionProgressDialog::reject()
{
    if (_finishing)
        QDialog::reject();
}

TranscriptionProgressDialog* showTranscriptionProgress(const AiParts& parts, QWidget* parent)
{
    auto* dialog = new TranscriptionProgressDialog(parts, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(true);
    dialog->open();
    return dialog;
}

QCoro::Task<void> runWhisperFromButton(AiParts parts, QWidget* parent)
{
    // Returns before anything is shown if the parts are gone.
    if (!parts.alive())
        co_return;
    if (parts.transcription->isRunning()) {
        parts.messages->info(TranscriptionText::alreadyRunning);
        co_return;
    }
    // The QPointer turns null if the dialog is destroyed during the await, for example with its
    // parent, so finish() is never called on a deleted dialog.
    QPointer<TranscriptionProgressDialog> dialog = showTranscriptionProgress(parts, parent);
    co_await Transcription::transcribeVideoToSrt(parts);
    if (dialog)
        dialog->finish();
}

// ------------------------------------------------------------ model dialog

WhisperModelDialog::WhisperModelDialog(const AiParts& parts, QWidget* parent) : QDialog(parent), _parts(parts)
{
    setWindowTitle(QStringLiteral("Whisper Transcription"));
    setMinimumWidth(420);

    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Whisper Transcription"), this);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.2);
    title->setFont(titleFont);
    layout->addWidget(title);

    _intro = new QLabel(QStringLiteral("Download Whisper Tiny into this app folder. Transcription uses local "
                                       "whisper-cli when available, otherwise OpenAI/Groq Whisper with your API key."),
                        this);
    _intro->setWordWrap(true);
    layout->addWidget(_intro);

    _info = smallLabel(this);
    _info->setWordWrap(false);  // addresses and paths stay on their lines
    _info->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    _info->setStyleSheet(QStringLiteral("color: %1;").arg(kBlueAccent));
    layout->addWidget(_info);

    _readiness = new QLabel(this);
    _readiness->setWordWrap(true);
    layout->addWidget(_readiness);

    _progress = accentProgressBar(this);
    layout->addWidget(_progress);
    _status = smallLabel(this);
    layout->addWidget(_status);

    _buttons = new QWidget(this);
    auto* row = new QHBoxLayout(_buttons);
    row->setContentsMargins(0, 8, 0, 0);
    row->addStretch(1);
    _cancel = new QPushButton(QStringLiteral("CANCEL"), _buttons);
    _modelLink = new QPushButton(QStringLiteral("MODEL LINK"), _buttons);
    _download = new QPushButton(QStringLiteral("DOWNLOAD MODEL"), _buttons);
    _useWhisper = new QPushButton(waveformIcon(), QStringLiteral("USE WHISPER"), _buttons);
    _useWhisper->setDefault(true);
    for (QPushButton* b : {_cancel, _modelLink, _download, _useWhisper})
        row->addWidget(b);
    layout->addWidget(_buttons);

    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_modelLink, &QPushButton::clicked, this, [this] {
        if (_parts.alive())
            startGuarded(openWhisperModelLink(_parts));
    });
    connect(_download, &QPushButton::clicked, this, [this] {
        if (!_parts.alive())
            return;
        // The callback can run after this dialog is closed and deleted; the QPointer check skips
        // the refresh then.
        QPointer<WhisperModelDialog> self(this);
        WhisperModelDownload::startDownload(_parts, [self] {
            if (self)
                self->refresh();
        });
    });
    connect(_useWhisper, &QPushButton::clicked, this, [this] {
        if (!_parts.alive())
            return;
        // The parts are copied before accept(), because with WA_DeleteOnClose the dialog may be
        // deleted while the transcription still runs.
        const AiParts parts = _parts;
        accept();
        startGuarded(Transcription::transcribeVideoToSrt(parts));
    });
    // Model state, download progress and running state, transcription status and AI settings all
    // feed refresh().
    connect(parts.whisperModel, &WhisperModelState::changed, this, &WhisperModelDialog::refresh);
    connect(&parts.whisperModel->download(), &JobProgress::progressChanged, this, &WhisperModelDialog::refresh);
    connect(&parts.whisperModel->download(), &JobProgress::runningChanged, this, &WhisperModelDialog::refresh);
    connect(parts.transcription, &JobProgress::progressChanged, this, &WhisperModelDialog::refresh);
    connect(parts.ai, &AiSettings::changed, this, &WhisperModelDialog::refresh);
    refresh();
}

void WhisperModelDialog::refresh()
{
    if (!_parts.alive())
        return;
    const AiParts& s = _parts;
    const QString label = cloudLabel(*s.ai);

    _info->setText(QStringLiteral("Model: ") + WhisperModelDownload::modelUrlText() + QStringLiteral("\nLocal: ") +
                   s.whisperModel->path().value_or(QStringLiteral("Not downloaded")) + QStringLiteral("\nCloud: ") +
                   label);

    // Ready when the model reports ready, a local path exists, or an API key is set.
    const bool ready = s.whisperModel->isReady() || s.whisperModel->path() || !s.ai->apiKey().isEmpty();
    _readiness->setVisible(ready);
    // With a local path the message names the model; otherwise it names the cloud service whose
    // key is set.
    _readiness->setText(s.whisperModel->path() ? QStringLiteral("Whisper model is downloaded.")
                                                 : label + QStringLiteral(" API key is ready."));

    const bool downloading = s.whisperModel->download().isRunning();
    _progress->setVisible(downloading);
    _status->setVisible(downloading);
    if (downloading) {
        // A progress strictly between 0 and 1 shows a determinate bar, so 0.2504 gives
        // lround(250.4) = 250. A progress of exactly 0 or 1 switches to the busy indicator.
        if (s.whisperModel->download().progress() > 0 && s.whisperModel->download().progress() < 1) {
            _progress->setRange(0, 1000);
            _progress->setValue(int(std::lround(s.whisperModel->download().progress() * 1000)));
        } else {
            _progress->setRange(0, 0);
        }
        // The text comes from the transcription job's status, with "Preparing..." while it is
        // empty.
        _status->setText(s.transcription->status().isEmpty() ? QStringLiteral("Preparing...") : s.transcription->status());
    }

    // The whole button row is hidden during a download, so no second download or transcription can
    // start from it.
    _buttons->setVisible(!downloading);
    _download->setText(s.whisperModel->path() ? QStringLiteral("RE-DOWNLOAD") : QStringLiteral("DOWNLOAD MODEL"));
    // Fits the rows that come and go (and the wrapped text) in full.
    layout()->activate();
    adjustSize();
}

WhisperModelDialog* showModelDownloader(const AiParts& parts, QWidget* parent)
{
    auto* dialog = new WhisperModelDialog(parts, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(true);
    dialog->open();
    return dialog;
}

// Delegates to WhisperModelDownload and returns its task unchanged.
QCoro::Task<void> openWhisperModelLink(const AiParts& parts)
{
    return WhisperModelDownload::openWhisperModelLink(parts);
}

QString videoToSrtActionLabel(const WhisperModelState& model, const JobProgress& transcription)
{
    // Without a running download the fixed label is used and the job status is ignored.
    if (!model.download().isRunning())
        return QStringLiteral("Video to SRT");
    return transcription.status().isEmpty() ? QStringLiteral("Preparing...") : transcription.status();
}
