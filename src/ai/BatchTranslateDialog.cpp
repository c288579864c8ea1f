/*
 * Builds the modal batch-translation dialog and keeps it in step with the shared batch job and the
 * document. The constructor creates the widgets and connects job progress, running state, current
 * cue, cue replacement and both option controls to refresh(). refresh() swaps between the estimate
 * for START and the live progress and status of a run. START and CURRENT BATCH read the options,
 * close the dialog with accept() and then launch a BatchTranslation task. CLOSE becomes CANCEL
 * during a run and asks the job to stop instead of closing.
 */
#include "ai/BatchTranslateDialog.h"

#include "platform/core/ErrorGuard.h"
#include "ai/core/BatchTranslation.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

BatchTranslateDialog::BatchTranslateDialog(const AiParts& parts, QWidget* parent)
    : QDialog(parent), _parts(parts)
{
    setWindowTitle(QStringLiteral("Batch AI Translation"));
    setMinimumWidth(360);

    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Batch AI Translation"), this);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.2);
    title->setFont(titleFont);
    layout->addWidget(title);

    _onlyUntranslated = new QCheckBox(QStringLiteral("Only untranslated lines"), this);
    _onlyUntranslated->setChecked(true);
    layout->addWidget(_onlyUntranslated);

    auto* sizeRow = new QHBoxLayout();
    sizeRow->addWidget(new QLabel(QStringLiteral("Batch size"), this));
    sizeRow->addStretch(1);
    _batchSize = new QComboBox(this);
    for (int size : {10, 20, 30, 40, 50})
        _batchSize->addItem(QString::number(size), size);
    // Index 2 of the sizes 10, 20, 30, 40 and 50 selects 30, the same value batchSize() falls back
    // to.
    _batchSize->setCurrentIndex(2);
    sizeRow->addWidget(_batchSize);
    layout->addLayout(sizeRow);

    _progress = new QProgressBar(this);
    // The bar works in thousandths, so a progress of 0.4567 becomes 456.
    _progress->setRange(0, 1000);
    _progress->setTextVisible(false);
    layout->addWidget(_progress);
    _status = new QLabel(this);
    _status->setWordWrap(true);
    QFont small = _status->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    _status->setFont(small);
    // Small, light text: the window text colour, softened.
    QPalette soft = _status->palette();
    QColor softText = soft.color(QPalette::WindowText);
    softText.setAlpha(170);
    soft.setColor(QPalette::WindowText, softText);
    _status->setPalette(soft);
    layout->addWidget(_status);
    _estimate = new QLabel(this);
    _estimate->setWordWrap(true);
    _estimate->setFont(small);
    _estimate->setPalette(soft);
    layout->addWidget(_estimate);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    _close = new QPushButton(QStringLiteral("CLOSE"), this);
    _currentBatch = new QPushButton(QStringLiteral("CURRENT BATCH"), this);
    _start = new QPushButton(QStringLiteral("START"), this);
    _start->setDefault(true);
    buttons->addWidget(_close);
    buttons->addWidget(_currentBatch);
    buttons->addWidget(_start);
    layout->addLayout(buttons);

    connect(_close, &QPushButton::clicked, this, &BatchTranslateDialog::onClose);
    connect(_currentBatch, &QPushButton::clicked, this, &BatchTranslateDialog::onCurrentBatch);
    connect(_start, &QPushButton::clicked, this, &BatchTranslateDialog::onStart);
    // Every signal that can change the running state, the estimate or its inputs calls refresh(),
    // so the labels and buttons never need polling.
    connect(parts.batch, &JobProgress::progressChanged, this, &BatchTranslateDialog::refresh);
    connect(parts.batch, &JobProgress::runningChanged, this, &BatchTranslateDialog::refresh);
    connect(parts.document, &SubtitleDocument::currentIndexChanged, this, &BatchTranslateDialog::refresh);
    connect(parts.document, &SubtitleDocument::cuesReplaced, this, &BatchTranslateDialog::refresh);
    connect(_onlyUntranslated, &QCheckBox::toggled, this, &BatchTranslateDialog::refresh);
    connect(_batchSize, &QComboBox::currentIndexChanged, this, &BatchTranslateDialog::refresh);
    refresh();
}

bool BatchTranslateDialog::onlyUntranslated() const
{
    return _onlyUntranslated->isChecked();
}

int BatchTranslateDialog::batchSize() const
{
    const QVariant size = _batchSize->currentData();
    // currentData() is invalid only when no item is current (index -1), and 30 is used then.
    return size.isValid() ? size.toInt() : 30;
}

void BatchTranslateDialog::refresh()
{
    // batch is read only after alive() returns true; a false alive() shows the non-running layout
    // with the estimate left unchanged.
    const bool running = _parts.alive() && _parts.batch->isRunning();
    _progress->setVisible(running);
    _status->setVisible(running);
    if (running) {
        // Clamping first keeps the bar in range, so a progress of 1.3 shows 1000 rather than 1300.
        _progress->setValue(int(std::clamp(_parts.batch->progress(), 0.0, 1.0) * 1000));
        _status->setText(_parts.batch->status());
    }
    _estimate->setVisible(!running);
    if (!running && _parts.alive()) {
        // The estimate is rebuilt on each refresh, so toggling the switch or changing the size
        // updates it at once.
        const BatchEstimate e = BatchTranslation(_parts).estimate(batchSize(), onlyUntranslated());
        _estimate->setText(QStringLiteral("Estimate for START: ") + e.text());
    }
    _close->setText(running ? QStringLiteral("CANCEL") : QStringLiteral("CLOSE"));
    // Both start buttons stay disabled during a run, so a second run cannot begin from this
    // dialog.
    _currentBatch->setEnabled(!running);
    _start->setEnabled(!running);
}

void BatchTranslateDialog::onClose()
{
    if (_parts.alive() && _parts.batch->isRunning()) {
        // Takes effect at the next check of the run; the dialog stays open.
        _parts.batch->requestCancel();
        return;
    }
    reject();
}

void BatchTranslateDialog::onCurrentBatch()
{
    // Checked again on click, because the state may have changed since the last refresh.
    if (!_parts.alive() || _parts.batch->isRunning())
        return;
    // The options are read before accept(), so the task gets the values shown at the moment of the
    // click.
    const int size = batchSize();
    const bool only = onlyUntranslated();
    accept();
    // Runs on after the dialog is gone; the task guards its parts itself.
    startGuarded(BatchTranslation(_parts).translateBatchAI(std::max(_parts.document->currentIndex(), 0), size, only));
}

void BatchTranslateDialog::onStart()
{
    if (!_parts.alive() || _parts.batch->isRunning())
        return;
    const int size = batchSize();
    const bool only = onlyUntranslated();
    accept();
    startGuarded(BatchTranslation(_parts).translateAllInBatches(size, only));
}

// open() shows the dialog window-modal without blocking, and WA_DeleteOnClose frees it once it
// closes.
BatchTranslateDialog* showBatchTranslateDialog(const AiParts& parts, QWidget* parent)
{
    auto* dialog = new BatchTranslateDialog(parts, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(true);
    dialog->open();
    return dialog;
}
