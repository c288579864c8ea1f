#pragma once
// The two cue dialogs of the editor: inserting a new cue and editing one.

#include <QDialog>
#include <QPointer>

#include <functional>

#include "document/core/DocumentParts.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;

// "Insert SRT Line #n": start and end prefilled with the proposed times, and
// the text. INSERT keeps the dialog open on invalid input. `fontFamily` is the
// subtitle font the entries show the text in.
class InsertSubtitleDialog : public QDialog {
    Q_OBJECT
public:
    InsertSubtitleDialog(const DocumentParts& parts, const QString& fontFamily, int position, QWidget* parent);

    int position() const { return _position; }
    QLineEdit* startEdit() const { return _start; }
    QLineEdit* endEdit() const { return _end; }
    QPlainTextEdit* textEdit() const { return _text; }

    // The INSERT button.
    void submit();

private:
    DocumentParts _parts;
    int _position = 0;
    QLineEdit* _start = nullptr;
    QLineEdit* _end = nullptr;
    QPlainTextEdit* _text = nullptr;
};

// "Edit Line #n": the timing line, the source text (read-only) and the shown
// text. Other areas add their own controls below the text entry through an
// extension (for example a one-click translation of the source text).
class EditSubtitleDialog : public QDialog {
    Q_OBJECT
public:
    // Adds controls of another area to the dialog once its own exist (for
    // example a one-click translation of the source text).
    using Extension = std::function<void(EditSubtitleDialog&)>;
    EditSubtitleDialog(const DocumentParts& parts, const QString& fontFamily, int cueIndex, QWidget* parent,
                       const Extension& extension = {});

    int cueIndex() const { return _cueIndex; }
    const QString& sourceText() const { return _sourceText; }
    QLineEdit* timestampEdit() const { return _timestamp; }
    QPlainTextEdit* textEdit() const { return _text; }
    // Adds a control under the text entry (full width).
    void addActionWidget(QWidget* widget);

    // The SAVE button.
    void save();

private:
    DocumentParts _parts;
    int _cueIndex = -1;
    QString _sourceText;
    qsizetype _documentSize = 0;   // with the source text: is it still the same document?
    QLineEdit* _timestamp = nullptr;
    QPlainTextEdit* _text = nullptr;
    QVBoxLayout* _actions = nullptr;
};
