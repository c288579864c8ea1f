/*
 * Connects a MyanmarUnicodeInputFormatter to a QPlainTextEdit or a QLineEdit. After each text
 * change, the whole text and selection go through the formatter together with the text from the
 * previous pass, and a changed result replaces the entry's content in one step. The _applying flag
 * keeps that replacement from starting another pass, and an event filter on input-method events
 * holds formatting off while a preedit string is showing. Zawgyi conversions are reported through
 * zawgyiConverted, and a first sign of visual-order typing queues a question to the user. The free
 * functions create the attachment, forward its conversion counts to UserMessages, and set an
 * entry's fonts, locale and line height.
 */
#include "document/MyanmarTextEntry.h"

#include "document/core/KeyboardInputStyle.h"
#include "document/core/MyanmarTypingSetting.h"
#include "document/core/MyanmarUnicodeInputFormatter.h"
#include "document/core/ZawgyiDetector.h"
#include "platform/core/UserMessages.h"

#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

// _lastText starts as the entry's current text, so the first pass compares against what was there
// at attach time.
MyanmarInputFormatterAttachment::MyanmarInputFormatterAttachment(QPlainTextEdit* edit, MyanmarTypingSetting* typing)
    : QObject(edit), _plain(edit), _lastText(edit->toPlainText())
{
    edit->installEventFilter(this);
    // textChanged also fires for the attachment's own rewrite, which is why formatPlainText
    // returns early while _applying is set.
    connect(edit, &QPlainTextEdit::textChanged, this, &MyanmarInputFormatterAttachment::formatPlainText);
    followTyping(typing);
}

MyanmarInputFormatterAttachment::MyanmarInputFormatterAttachment(QLineEdit* edit, MyanmarTypingSetting* typing)
    : QObject(edit), _line(edit), _lastText(edit->text())
{
    edit->installEventFilter(this);
    // textEdited fires only for user edits, not for setText, so text loaded by code is not
    // formatted through this connection.
    connect(edit, &QLineEdit::textEdited, this, &MyanmarInputFormatterAttachment::formatLineEdit);
    followTyping(typing);
}

void MyanmarInputFormatterAttachment::followTyping(MyanmarTypingSetting* typing)
{
    // Copies the current setting into the formatter and keeps it updated. With a null setting the
    // formatter keeps the typing it started with.
    _typing = typing;
    if (!typing)
        return;
    _formatter.setTyping(typing->typing());
    connect(typing, &MyanmarTypingSetting::typingChanged, this,
            [this](MyanmarTyping t) { _formatter.setTyping(t); });
}

// Asked once, when someone first types ေ or ြ before its consonant where
// nothing else can be meant; the answer holds for every entry and for
// opening files.
void MyanmarInputFormatterAttachment::askAboutVisualOrder()
{
    // Each guard makes the call a no-op: no setting, already asked, visual order already on, or no
    // visual-order input seen yet.
    if (!_typing || _typing->asked() || _typing->visualOrder() || !_formatter.sawVisualOrder())
        return;
    // Marked as asked before the box appears, so a second queued call, or a No answer, never asks
    // again.
    _typing->setAsked(true);
    // The constructor sets exactly one of _plain and _line. If that entry has been destroyed, the
    // QPointer reads null and the box has no parent.
    QWidget* entry = _plain ? static_cast<QWidget*>(_plain) : static_cast<QWidget*>(_line);
    auto* box = new QMessageBox(QMessageBox::Question, QStringLiteral("Burmese typing"),
                                QStringLiteral("You seem to type Burmese in visual order (ေ and ြ before their "
                                               "consonant). Repair ေ and ြ typed after a consonant that way too, "
                                               "so that \"အ ေ မ\" becomes \"အမေ\"?"),
                                QMessageBox::Yes | QMessageBox::No, entry ? entry->window() : nullptr);
    box->setObjectName(QStringLiteral("visualOrderQuestion"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once, so the answer arrives later. The lambda holds only a QPointer to the
    // setting, not this, so a setting deleted in the meantime is skipped. Any answer other than
    // Yes leaves visual order off.
    QPointer<MyanmarTypingSetting> typing = _typing;
    connect(box, &QMessageBox::finished, box, [typing, box] {
        if (typing && box->clickedButton() == box->button(QMessageBox::Yes))
            typing->setVisualOrder(true);
    });
    box->open();
}

bool MyanmarInputFormatterAttachment::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::InputMethod) {
        // Seen before the entry applies it: while the event leaves a preedit
        // string behind, the text changes it causes belong to a composition.
        _composing = !static_cast<QInputMethodEvent*>(event)->preeditString().isEmpty();
        if (!_composing) {
            // A composition may end without changing the text; format once the
            // entry has applied the event.
            QMetaObject::invokeMethod(
                this, [this] { _plain ? formatPlainText() : formatLineEdit(); }, Qt::QueuedConnection);
        }
    }
    return QObject::eventFilter(watched, event);
}

TextEditingValue MyanmarInputFormatterAttachment::format(const TextEditingValue& value)
{
    // Only the text of the previous value is filled in. Its selection keeps the TextEditingValue
    // defaults.
    TextEditingValue old;
    old.text = _lastText;
    int zawgyiLines = 0;
    const TextEditingValue out = _formatter.formatEditUpdate(old, value, &zawgyiLines);
    // _lastText takes the formatted output, not the raw input, so the next comparison starts from
    // what the entry will show.
    _lastText = out.text;
    if (zawgyiLines > 0)
        emit zawgyiConverted(zawgyiLines);
    // Queued so the box is not opened in the middle of an edit. askAboutVisualOrder checks its
    // conditions again when it runs, so several queued calls still give one question.
    if (_typing && !_typing->asked() && _formatter.sawVisualOrder())
        QMetaObject::invokeMethod(this, &MyanmarInputFormatterAttachment::askAboutVisualOrder, Qt::QueuedConnection);
    return out;
}

bool MyanmarInputFormatterAttachment::composing() const
{
    if (_composing)
        return true;
    if (_plain) {
        const QTextBlock block = _plain->textCursor().block();
        // For a QPlainTextEdit, preedit text in the cursor block's layout also counts as
        // composing, even when _composing is false.
        if (block.isValid() && block.layout() && !block.layout()->preeditAreaText().isEmpty())
            return true;
    }
    return false;
}

void MyanmarInputFormatterAttachment::formatPlainText()
{
    if (_applying || !_plain || composing())
        return;
    QTextCursor cursor = _plain->textCursor();
    TextEditingValue value;
    value.text = _plain->toPlainText();
    // anchor() is the fixed end and position() the moving end, so a backwards selection keeps its
    // direction through the formatter.
    value.selectionBase = cursor.anchor();
    value.selectionExtent = cursor.position();
    const TextEditingValue out = format(value);
    if (out.text == value.text)
        return;

    // Replaces the whole document inside one edit block so a single undo reverts the formatting.
    // _applying makes the textChanged it emits return early.
    _applying = true;
    QTextCursor all(_plain->document());
    all.beginEditBlock();
    all.select(QTextCursor::Document);
    all.insertText(out.text);
    all.endEditBlock();
    QTextCursor placed(_plain->document());
    placed.setPosition(out.selectionBase);
    placed.setPosition(out.selectionExtent, QTextCursor::KeepAnchor);
    _plain->setTextCursor(placed);
    _applying = false;
}

void MyanmarInputFormatterAttachment::formatLineEdit()
{
    if (_applying || !_line || composing())
        return;
    TextEditingValue value;
    value.text = _line->text();
    const int cursor = _line->cursorPosition();
    // QLineEdit gives only the selection start and the cursor, so the anchor is whichever end the
    // cursor is not at. E.g. start 2 and 3 selected characters: cursor 2 gives base 5 and extent
    // 2; cursor 5 gives base 2 and extent 5.
    if (_line->hasSelectedText()) {
        const int start = _line->selectionStart();
        const int end = start + int(_line->selectedText().size());
        value.selectionBase = cursor == start ? end : start;
        value.selectionExtent = cursor;
    } else {
        value.selectionBase = value.selectionExtent = cursor;
    }
    const TextEditingValue out = format(value);
    if (out.text == value.text)
        return;

    _applying = true;
    _line->selectAll();
    _line->insert(out.text);   // one undo step, unlike setText
    // setSelection takes a start and a signed length. Base 5 and extent 2 give length −3, which
    // selects backwards and leaves the cursor at 2.
    _line->setSelection(out.selectionBase, out.selectionExtent - out.selectionBase);
    _applying = false;
}

MyanmarInputFormatterAttachment* attachMyanmarUnicodeInputFormatter(QPlainTextEdit* edit, MyanmarTypingSetting* typing)
{
    return new MyanmarInputFormatterAttachment(edit, typing);
}

MyanmarInputFormatterAttachment* attachMyanmarUnicodeInputFormatter(QLineEdit* edit, MyanmarTypingSetting* typing)
{
    return new MyanmarInputFormatterAttachment(edit, typing);
}

void tellZawgyiConversions(MyanmarInputFormatterAttachment* attachment, UserMessages* messages)
{
    // The lambda's context is the attachment, so the connection ends with it. The QPointer skips
    // the message if UserMessages has been destroyed first.
    QPointer<UserMessages> guard(messages);
    QObject::connect(attachment, &MyanmarInputFormatterAttachment::zawgyiConverted, attachment, [guard](int lines) {
        if (guard)
            guard->info(ZawgyiDetector::conversionMessage(lines));
    });
}

void applyKeyboardInputStyle(QWidget* entry, const QString& appFontFamily)
{
    const KeyboardInputStyle style = keyboardInputStyle(appFontFamily);
    QFont font = entry->font();
    QStringList families;
    // Without a style font family, the default QFont family goes first, followed by the style's
    // fallbacks.
    families << (style.fontFamily ? *style.fontFamily : QFont().family());
    families << style.fallbackFamilies;
    font.setFamilies(families);
    entry->setFont(font);
    entry->setLocale(style.locale);

    if (auto* plain = qobject_cast<QPlainTextEdit*>(entry)) {
        plain->document()->setDefaultFont(font);
        QTextBlockFormat format;
        // ProportionalHeight takes a percentage, so a lineHeight of 1.35 becomes 135.
        format.setLineHeight(style.lineHeight * 100, QTextBlockFormat::ProportionalHeight);
        QTextCursor cursor(plain->document());
        // The block format is merged into every block currently in the document.
        cursor.select(QTextCursor::Document);
        cursor.mergeBlockFormat(format);
    }
}
