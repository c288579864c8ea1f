/*
 * Implements the quality chooser as an overlay widget over the anchor's window: a dark barrier
 * with a centred panel of custom-painted radio rows and CANCEL/START buttons.
 * showMergeQualityDialog creates the dialog and awaits its closed signal. finish writes the choice
 * into a result shared with that coroutine before emitting closed, so the awaiting side can read
 * it after the widget deletes itself. The _finished flag makes closed fire once, whether it comes
 * from START, CANCEL, Escape, a click on the barrier or the widget's destruction.
 * DialogQualityChooser plugs this dialog and a Replace/Keep Both question box into the export.
 */
#include "export/MergeQualityDialog.h"

#include "export/core/MergeExport.h"

#include "platform/core/MessageWords.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QCoro/QCoroSignal>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const QColor kAccent(0x44, 0x8A, 0xFF);  // blue accent
// Kept as a QPointer so current() returns null once the dialog has been deleted.
QPointer<MergeQualityDialog> openDialog;
} // namespace

// ---------------------------------------------------------------- rows

MergeQualityRow::MergeQualityRow(const MergeQualityConfig& preset, QWidget* parent)
    : QAbstractButton(parent), _preset(preset)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setObjectName(QStringLiteral("mergeQuality") + preset.label);
    setText(preset.label);
}

QSize MergeQualityRow::sizeHint() const
{
    const QFontMetrics fm(font());
    // The height fits two text lines plus 20 px of padding. For example, a font 16 px high gives
    // 300 x 52.
    return {300, fm.height() * 2 + 20};
}

void MergeQualityRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics fm(font());
    const double cy = height() / 2.0;
    // The radio mark is centred 18 px from the left edge. Its outer ring has radius 9, and the
    // filled dot of a checked row has radius 5.
    const QPointF centre(18, cy);
    if (isChecked()) {
        p.setPen(QPen(kAccent, 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(centre, 9, 9);
        p.setPen(Qt::NoPen);
        p.setBrush(kAccent);
        p.drawEllipse(centre, 5, 5);
    } else {
        p.setPen(QPen(QColor(255, 255, 255, 179), 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(centre, 9, 9);
    }
    QFont title = font();
    title.setBold(true);
    p.setFont(title);
    p.setPen(Qt::white);
    const int left = 40;
    // The label sits in the text line just above the vertical centre and the description in the
    // line just below. Text starts at x = 40, clear of the ring's right edge at 27, and stops 8 px
    // short of the right edge.
    p.drawText(QRect(left, int(cy) - fm.height() - 1, width() - left - 8, fm.height()),
               Qt::AlignLeft | Qt::AlignVCenter, _preset.label);
    p.setFont(font());
    p.setPen(QColor(255, 255, 255, 179));
    p.drawText(QRect(left, int(cy) + 1, width() - left - 8, fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               _preset.description);
}

// -------------------------------------------------------------- dialog

MergeQualityDialog* MergeQualityDialog::current()
{
    return openDialog;
}

QCoro::Task<std::optional<MergeQualityConfig>> MergeQualityDialog::showMergeQualityDialog(QWidget* anchor,
                                                                                      MergeQualityConfig current)
{
    // With no anchor, the active window is used. If that is null too, the dialog becomes its own
    // frameless top-level widget.
    if (!anchor)
        anchor = QApplication::activeWindow();
    QWidget* window = anchor ? anchor->window() : nullptr;
    // The result lives outside the dialog because the dialog is deleted (deleteLater in finish)
    // before or while this coroutine resumes.
    auto result = std::make_shared<std::optional<MergeQualityConfig>>();
    QPointer<MergeQualityDialog> dialog = new MergeQualityDialog(window, current.quality, result);
    // Resumes on closed, which finish emits after storing the choice, or the destructor emits with
    // the result still empty when the window takes the dialog down.
    co_await qCoro(dialog.data(), &MergeQualityDialog::closed);
    co_return *result;
}

MergeQualityDialog::MergeQualityDialog(QWidget* window, MergeExportQuality initial,
                                       std::shared_ptr<std::optional<MergeQualityConfig>> result)
    : QWidget(window), _result(std::move(result)), _selected(initial)
{
    setObjectName(QStringLiteral("mergeQualityDialog"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    // With no window there is nothing to cover, so the dialog gets a fixed frameless size instead
    // of the parent's rectangle.
    if (!window) {
        setWindowFlag(Qt::FramelessWindowHint);
        resize(520, 420);
    }

    _panel = new QWidget(this);
    _panel->setObjectName(QStringLiteral("mergeQualityPanel"));
    _panel->setAttribute(Qt::WA_StyledBackground, true);
    _panel->setStyleSheet(QStringLiteral("#mergeQualityPanel { background: #1E1E1E; border-radius: 14px; }"
                                         "#mergeQualityPanel QLabel { color: white; }"));
    auto* layout = new QVBoxLayout(_panel);
    layout->setContentsMargins(22, 20, 22, 14);
    layout->setSpacing(6);
    auto* title = new QLabel(QStringLiteral("Merge Video Quality"), _panel);
    title->setObjectName(QStringLiteral("mergeQualityTitle"));
    QFont f = title->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.25);
    title->setFont(f);
    layout->addWidget(title);
    layout->addSpacing(6);
    for (const MergeQualityConfig& preset : MergeExportOps::mergeQualityPresets()) {
        auto* row = new MergeQualityRow(preset, _panel);
        // A click selects by quality rather than by row, so select() re-checks every row and keeps
        // exactly one mark on.
        connect(row, &QAbstractButton::clicked, this, [this, row] { select(row->preset().quality); });
        _rows << row;
        layout->addWidget(row);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    _cancel = new QPushButton(QStringLiteral("CANCEL"), _panel);
    _cancel->setObjectName(QStringLiteral("mergeQualityCancel"));
    _start = new QPushButton(QStringLiteral("START"), _panel);
    _start->setObjectName(QStringLiteral("mergeQualityStart"));
    _start->setDefault(true);
    for (QPushButton* b : {_cancel, _start})
        b->setFlat(true);
    _start->setStyleSheet(QStringLiteral("color: #448AFF; font-weight: bold;"));
    _cancel->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 179);"));
    connect(_cancel, &QPushButton::clicked, this, &MergeQualityDialog::cancel);
    connect(_start, &QPushButton::clicked, this, &MergeQualityDialog::start);
    buttons->addWidget(_cancel);
    buttons->addWidget(_start);
    layout->addLayout(buttons);

    // Checks the row of the preset passed in. A quality without a row leaves every row unchecked
    // but still becomes _selected.
    select(initial);
    if (window)
        window->installEventFilter(this);
    place();
    show();
    raise();
    setFocus();
    // Registered last, so current() only ever sees a fully built dialog.
    openDialog = this;
}

MergeQualityDialog::~MergeQualityDialog()
{
    // A dialog that goes away with its window ends the wait without a choice.
    if (!_finished) {
        _finished = true;
        emit closed();
    }
}

void MergeQualityDialog::select(MergeExportQuality quality)
{
    _selected = quality;
    for (MergeQualityRow* row : _rows)
        row->setChecked(row->preset().quality == quality);
}

void MergeQualityDialog::start()
{
    finish(MergeExportOps::mergeQualityConfig(_selected));
}

void MergeQualityDialog::cancel()
{
    finish(std::nullopt);
}

void MergeQualityDialog::finish(std::optional<MergeQualityConfig> choice)
{
    // Only the first of start, cancel or the destructor completes the dialog. Later calls would
    // otherwise overwrite the result or emit closed twice.
    if (_finished)
        return;
    _finished = true;
    *_result = std::move(choice);
    // The result is stored before closed is emitted, so the resumed coroutine reads the choice.
    // Deletion is deferred, and the destructor then sees _finished and stays quiet.
    hide();
    emit closed();
    deleteLater();
}

void MergeQualityDialog::place()
{
    if (parentWidget())
        setGeometry(parentWidget()->rect());
    const QSize hint = _panel->sizeHint();
    // The panel gets at least 340 px of width but leaves 20 px of barrier on each side, and never
    // falls below 1 px. For example, an 800 x 600 window with a 300 x 250 hint gives a 340 x 250
    // panel at (230, 175).
    const int w = std::min(std::max(hint.width(), 340), std::max(1, width() - 40));
    const int h = std::min(hint.height(), std::max(1, height() - 40));
    _panel->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
}

bool MergeQualityDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}

void MergeQualityDialog::mousePressEvent(QMouseEvent* event)
{
    // A press inside the panel but not on a row or button does nothing. A press anywhere on the
    // barrier counts as CANCEL.
    if (!_panel->geometry().contains(event->position().toPoint()))
        cancel();
}

void MergeQualityDialog::keyPressEvent(QKeyEvent* event)
{
    // Return and Enter start with the currently selected preset even when focus is elsewhere in
    // the panel.
    if (event->key() == Qt::Key_Escape)
        cancel();
    else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        start();
    else
        QWidget::keyPressEvent(event);
}

void MergeQualityDialog::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Black at alpha 138 of 255 dims the window underneath while leaving it visible.
    p.fillRect(rect(), QColor(0, 0, 0, 138));
}

// ------------------------------------------------------------ the chooser

QCoro::Task<std::optional<MergeQualityConfig>> DialogQualityChooser::chooseQuality(MergeQualityConfig current)
{
    return MergeQualityDialog::showMergeQualityDialog(m_anchor, current);
}

QString DialogQualityChooser::replaceQuestion(const QString& path)
{
    // The message names the file and its folder, with the folder shown through
    // MessageWords::shownPath.
    const QFileInfo info(path);
    return QStringLiteral("%1 is already in %2. Replace it, or keep both and save the new video under another name?")
        .arg(info.fileName(), MessageWords::shownPath(info.absolutePath()));
}

QCoro::Task<ExistingOutput> DialogQualityChooser::askReplace(QString path)
{
    QWidget* window = m_anchor ? m_anchor->window() : nullptr;
    // The box is held in a QPointer because it deletes itself on close and may already be gone
    // when the wait resumes.
    QPointer<QMessageBox> box = new QMessageBox(QMessageBox::Question, QStringLiteral("Video already exists"),
                                                replaceQuestion(path), QMessageBox::NoButton, window);
    box->setObjectName(QStringLiteral("replaceVideoQuestion"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Keep Both is the default button and Escape maps to Cancel, so a quick Enter never overwrites
    // an existing video.
    QPushButton* replace = box->addButton(QStringLiteral("Replace"), QMessageBox::DestructiveRole);
    QPushButton* keepBoth = box->addButton(QStringLiteral("Keep Both"), QMessageBox::AcceptRole);
    box->addButton(QMessageBox::Cancel);
    box->setDefaultButton(keepBoth);
    box->setEscapeButton(QMessageBox::Cancel);
    box->open();
    co_await qCoro(box.data(), &QMessageBox::finished);
    // A box that no longer exists, for example one taken down with its window, counts as Cancel.
    if (!box)
        co_return ExistingOutput::Cancel;
    QAbstractButton* clicked = box->clickedButton();
    // Any button other than Replace or Keep Both, including the Escape button, gives Cancel.
    co_return clicked == replace ? ExistingOutput::Replace
              : clicked == keepBoth ? ExistingOutput::KeepBoth
                                    : ExistingOutput::Cancel;
}
