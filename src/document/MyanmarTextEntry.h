#pragma once
// Attaches the Myanmar input formatter and the keyboard input style to the
// text entries of the application (QPlainTextEdit for cue text, QLineEdit for
// single-line entries such as the watermark text).

#include "document/core/MyanmarUnicodeInputFormatter.h"

#include <QObject>
#include <QPointer>

class MyanmarTypingSetting;
class UserMessages;
class QLineEdit;
class QPlainTextEdit;
class QWidget;

// Normalises the entry's text after every edit, except while an input-method
// composition is in progress; the cursor keeps its distance from the end.
// Zawgyi text that comes in is converted (see MyanmarUnicodeInputFormatter)
// and zawgyiConverted tells how many lines. The attachment is owned by the entry.
class MyanmarInputFormatterAttachment : public QObject {
    Q_OBJECT
public:
    // `typing` (may be null: storage order) decides the ambiguous cases and
    // is asked about once when the entry sees visual-order typing.
    explicit MyanmarInputFormatterAttachment(QPlainTextEdit* edit, MyanmarTypingSetting* typing = nullptr);
    explicit MyanmarInputFormatterAttachment(QLineEdit* edit, MyanmarTypingSetting* typing = nullptr);

signals:
    void zawgyiConverted(int lines);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void formatPlainText();
    void formatLineEdit();
    bool composing() const;
    TextEditingValue format(const TextEditingValue& value);
    void followTyping(MyanmarTypingSetting* typing);
    void askAboutVisualOrder();

    QPointer<QPlainTextEdit> _plain;
    QPointer<QLineEdit> _line;
    bool _composing = false;    // a preedit string is showing
    bool _applying = false;
    QString _lastText;          // the text after the previous edit
    MyanmarUnicodeInputFormatter _formatter;
    QPointer<MyanmarTypingSetting> _typing;
};

MyanmarInputFormatterAttachment* attachMyanmarUnicodeInputFormatter(QPlainTextEdit* edit,
                                                                    MyanmarTypingSetting* typing = nullptr);
MyanmarInputFormatterAttachment* attachMyanmarUnicodeInputFormatter(QLineEdit* edit,
                                                                    MyanmarTypingSetting* typing = nullptr);

// Shows "Converted from Zawgyi to Unicode: N lines" on the home screen
// whenever the attachment converts.
void tellZawgyiConversions(MyanmarInputFormatterAttachment* attachment, UserMessages* messages);

// Applies _keyboardInputStyle: font family with fallbacks, Myanmar locale and,
// for multi-line entries, the 1.35 line height.
void applyKeyboardInputStyle(QWidget* entry, const QString& appFontFamily);
