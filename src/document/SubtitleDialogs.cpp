/*
 * Builds the modal insert and edit dialogs for subtitle cues. Both delete themselves on close,
 * hand the typed text to SubtitleDocumentOps, and stay open when that call returns false. The
 * helpers in the anonymous namespace make the title, the field labels, a text area of fixed line
 * count and the CANCEL/accept button row. The insert dialog takes its position and times from a
 * proposal by the ops. The edit dialog records the cue's source text and the document's cue count
 * when it opens and checks both again before writing, dropping the edit if the document changed.
 * An optional Extension callback can add widgets to the edit dialog's action area.
 */
#include "document/SubtitleDialogs.h"

#include "document/MyanmarTextEntry.h"
#include "document/core/SubtitleDocumentOps.h"
#include "document/core/SubtitleFormat.h"

#include <QDebug>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <vector>

namespace {
QLabel* dialogTitle(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont f = label->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.3);
    label->setFont(f);
    return label;
}

QLabel* fieldLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("color: #B0B0B0;"));
    return label;
}

// A multi-line entry showing the given number of lines before it scrolls.
void setVisibleLines(QPlainTextEdit* edit, int lines)
{
    const int lineHeight = QFontMetrics(edit->font()).lineSpacing();
    // Height is lines × lineSpacing × 1.35, plus both document margins and 4 px. E.g. spacing 20,
    // 4 lines and margin 4 give 108 + 8 + 4 = 120 px. The 1.35 matches the line height
    // applyKeyboardInputStyle sets.
    edit->setFixedHeight(int(lineHeight * 1.35 * lines) + 2 * int(edit->document()->documentMargin()) + 4);
    edit->setTabChangesFocus(true);
    edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
}

// Neither button is auto-default, so Enter in a line edit presses no button. Only CANCEL is wired
// here, and the cast requires parent to be a QDialog. The accept button goes back through the
// out-parameter for the caller to connect.
QDialogButtonBox* dialogButtons(const QString& acceptText, QWidget* parent, QPushButton** accept)
{
    auto* box = new QDialogButtonBox(parent);
    auto* cancel = box->addButton(QStringLiteral("CANCEL"), QDialogButtonBox::RejectRole);
    *accept = box->addButton(acceptText, QDialogButtonBox::AcceptRole);
    cancel->setAutoDefault(false);
    (*accept)->setAutoDefault(false);
    QObject::connect(cancel, &QPushButton::clicked, parent, [parent] { static_cast<QDialog*>(parent)->reject(); });
    return box;
}
} // namespace

// ----------------------------------------------------------- insert dialog

InsertSubtitleDialog::InsertSubtitleDialog(const DocumentParts& parts, const QString& fontFamily, int position, QWidget* parent)
    : QDialog(parent), _parts(parts)
{
    setObjectName(QStringLiteral("insertSubtitleDialog"));
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(true);
    const SubtitleDocumentOps::InsertProposal proposal = parts.ops().proposeInsert(position);
    // The proposal may move the requested position. The title shows it 1-based, e.g. position 4
    // gives "Line #5".
    _position = proposal.position;
    const QString title = QStringLiteral("Insert SRT Line #") + QString::number(_position + 1);
    setWindowTitle(title);
    setMinimumWidth(420);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(dialogTitle(title, this));

    _start = new QLineEdit(formatSrtDuration(proposal.start), this);
    _start->setObjectName(QStringLiteral("startTime"));
    _start->setPlaceholderText(QStringLiteral("00:00:01,000"));
    _end = new QLineEdit(formatSrtDuration(proposal.end), this);
    _end->setObjectName(QStringLiteral("endTime"));
    _end->setPlaceholderText(QStringLiteral("00:00:03,000"));
    _text = new QPlainTextEdit(this);
    _text->setObjectName(QStringLiteral("subtitleText"));
    for (QWidget* entry : {static_cast<QWidget*>(_start), static_cast<QWidget*>(_end), static_cast<QWidget*>(_text)})
        applyKeyboardInputStyle(entry, fontFamily);
    setVisibleLines(_text, 4);
    // Only the text area gets the Myanmar formatter. The time fields get just the keyboard style.
    tellZawgyiConversions(attachMyanmarUnicodeInputFormatter(_text, parts.typing), parts.messages);

    layout->addWidget(fieldLabel(QStringLiteral("Start time"), this));
    layout->addWidget(_start);
    layout->addWidget(fieldLabel(QStringLiteral("End time"), this));
    layout->addWidget(_end);
    layout->addWidget(fieldLabel(QStringLiteral("SRT text"), this));
    layout->addWidget(_text);

    QPushButton* insert = nullptr;
    layout->addWidget(dialogButtons(QStringLiteral("INSERT"), this, &insert));
    connect(insert, &QPushButton::clicked, this, &InsertSubtitleDialog::submit);
    _text->setFocus();
}

void InsertSubtitleDialog::submit()
{
    // If the document is gone, the dialog closes as cancelled without writing.
    if (!_parts.alive()) {
        reject();
        return;
    }
    // A false result keeps the dialog open so the fields can be corrected.
    if (_parts.ops().insertSubtitle(_position, _start->text(), _end->text(), _text->toPlainText()))
        accept();
}

// ------------------------------------------------------------- edit dialog

EditSubtitleDialog::EditSubtitleDialog(const DocumentParts& parts, const QString& fontFamily, int cueIndex, QWidget* parent,
                                       const Extension& extension)
    : QDialog(parent), _parts(parts), _cueIndex(cueIndex)
{
    setObjectName(QStringLiteral("editSubtitleDialog"));
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(true);
    // cueIndex must lie within cues(), since at() is called on it directly.
    const SubtitleItem& cue = parts.document->cues().at(cueIndex);
    // The source text and cue count taken here are what save compares against to notice a replaced
    // document.
    _sourceText = cue.sourceText;
    _documentSize = parts.document->cues().size();
    const QString title = QStringLiteral("Edit Line #") + QString::number(SubtitleDocument::cueNumber(cueIndex));
    setWindowTitle(title);
    setMinimumWidth(460);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(dialogTitle(title, this));

    layout->addWidget(fieldLabel(QStringLiteral("Timestamp"), this));
    _timestamp = new QLineEdit(timestampFromDurations(cue.start, cue.end), this);
    _timestamp->setObjectName(QStringLiteral("timestamp"));
    applyKeyboardInputStyle(_timestamp, fontFamily);
    layout->addWidget(_timestamp);

    auto* source = new QLabel(cue.sourceText, this);
    source->setObjectName(QStringLiteral("sourceText"));
    source->setWordWrap(true);
    source->setTextInteractionFlags(Qt::TextSelectableByMouse);
    source->setTextFormat(Qt::PlainText);
    QFont small = source->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    source->setFont(small);
    source->setStyleSheet(QStringLiteral("color: #9E9E9E;"));
    layout->addWidget(source);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: #555555;"));
    layout->addWidget(divider);

    _text = new QPlainTextEdit(this);
    _text->setObjectName(QStringLiteral("subtitleText"));
    _text->setPlainText(cue.translated);
    applyKeyboardInputStyle(_text, fontFamily);
    setVisibleLines(_text, 5);
    tellZawgyiConversions(attachMyanmarUnicodeInputFormatter(_text, parts.typing), parts.messages);
    layout->addWidget(_text);

    _actions = new QVBoxLayout;
    layout->addLayout(_actions);

    QPushButton* saveButton = nullptr;
    layout->addWidget(dialogButtons(QStringLiteral("SAVE"), this, &saveButton));
    connect(saveButton, &QPushButton::clicked, this, &EditSubtitleDialog::save);

    // The extension runs after the core widgets exist, so it can call addActionWidget. Those
    // widgets land in _actions, between the text area and the buttons.
    if (extension)
        extension(*this);
    _text->setFocus();
}

void EditSubtitleDialog::addActionWidget(QWidget* widget)
{
    // Reparents the widget to the dialog and stretches it horizontally, keeping its own vertical
    // policy.
    widget->setParent(this);
    widget->setSizePolicy(QSizePolicy::Expanding, widget->sizePolicy().verticalPolicy());
    _actions->addWidget(widget);
}

void EditSubtitleDialog::save()
{
    if (_parts.alive()) {
        // The document may have been replaced while the dialog was open (a
        // transcription finishing, a file arriving from the host): never
        // write this text into another document's cue.
        const SubtitleList& cues = _parts.document->cues();
        // All three must hold: the same cue count, the index still in range, and the same source
        // text at that index. E.g. a 10-cue document replaced by a 12-cue one fails on count even
        // if that cue's source text matches.
        if (cues.size() == _documentSize && _cueIndex < cues.size() && cues.at(_cueIndex).sourceText == _sourceText) {
            // A timing line that does not read keeps the dialog open.
            if (!_parts.ops()
                     .applyEdit(_cueIndex, _timestamp->text(), _text->toPlainText()))
                return;
        } else {
            // A mismatch only logs. The dialog still closes through accept below.
            qWarning().noquote() << "Cue edit dropped: the document changed while the edit dialog was open";
        }
    }
    // Also reached when the parts are no longer alive, so the dialog closes without writing.
    accept();
}
