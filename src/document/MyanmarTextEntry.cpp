#include "document/MyanmarTextEntry.h"

#include "document/core/KeyboardInputStyle.h"
#include "document/core/MyanmarUnicodeInputFormatter.h"
#include "document/core/ZawgyiDetector.h"
#include "platform/core/UserMessages.h"

#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

MyanmarInputFormatterAttachment::MyanmarInputFormatterAttachment(QPlainTextEdit* edit)
    : QObject(edit), _plain(edit), _lastText(edit->toPlainText())
{
    edit->installEventFilter(this);
    connect(edit, &QPlainTextEdit::textChanged, this, &MyanmarInputFormatterAttachment::formatPlainText);
}

MyanmarInputFormatterAttachment::MyanmarInputFormatterAttachment(QLineEdit* edit)
    : QObject(edit), _line(edit), _lastText(edit->text())
{
    edit->installEventFilter(this);
    connect(edit, &QLineEdit::textEdited, this, &MyanmarInputFormatterAttachment::formatLineEdit);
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
    TextEditingValue old;
    old.text = _lastText;
    int zawgyiLines = 0;
    const TextEditingValue out = MyanmarUnicodeInputFormatter().formatEditUpdate(old, value, &zawgyiLines);
    _lastText = out.text;
    if (zawgyiLines > 0)
        emit zawgyiConverted(zawgyiLines);
    return out;
}

bool MyanmarInputFormatterAttachment::composing() const
{
    if (_composing)
        return true;
    if (_plain) {
        const QTextBlock block = _plain->textCursor().block();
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
    value.selectionBase = cursor.anchor();
    value.selectionExtent = cursor.position();
    const TextEditingValue out = format(value);
    if (out.text == value.text)
        return;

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
    _line->setSelection(out.selectionBase, out.selectionExtent - out.selectionBase);
    _applying = false;
}

MyanmarInputFormatterAttachment* attachMyanmarUnicodeInputFormatter(QPlainTextEdit* edit)
{
    return new MyanmarInputFormatterAttachment(edit);
}

MyanmarInputFormatterAttachment* attachMyanmarUnicodeInputFormatter(QLineEdit* edit)
{
    return new MyanmarInputFormatterAttachment(edit);
}

void tellZawgyiConversions(MyanmarInputFormatterAttachment* attachment, UserMessages* messages)
{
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
    families << (style.fontFamily ? *style.fontFamily : QFont().family());
    families << style.fallbackFamilies;
    font.setFamilies(families);
    entry->setFont(font);
    entry->setLocale(style.locale);

    if (auto* plain = qobject_cast<QPlainTextEdit*>(entry)) {
        plain->document()->setDefaultFont(font);
        QTextBlockFormat format;
        format.setLineHeight(style.lineHeight * 100, QTextBlockFormat::ProportionalHeight);
        QTextCursor cursor(plain->document());
        cursor.select(QTextCursor::Document);
        cursor.mergeBlockFormat(format);
    }
}
