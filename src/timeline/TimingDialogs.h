#pragma once
// The small dialogs of the whole-file timing tools: shift cues by an offset,
// and stretch every time between two sync points. Each checks what was typed,
// says what is wrong in words under the fields, and applies the change as one
// undoable step when accepted.

#include <QDialog>

class QButtonGroup;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class SubtitleDocument;

class ShiftTimesDialog : public QDialog {
    Q_OBJECT
public:
    enum class Scope { All, FromSelected, Selected };
    Q_ENUM(Scope)

    // `selectedRow`: the cue the list and the timeline have selected (-1: none).
    ShiftTimesDialog(SubtitleDocument& document, int selectedRow, QWidget* parent = nullptr);

    QLineEdit* offsetField() const { return m_offset; }
    QLabel* problemLabel() const { return m_problem; }
    void setScope(Scope scope);
    void accept() override;

private:
    SubtitleDocument& m_document;
    int m_selectedRow;
    QLineEdit* m_offset = nullptr;
    QButtonGroup* m_scope = nullptr;
    QLabel* m_problem = nullptr;
};

class StretchTimesDialog : public QDialog {
    Q_OBJECT
public:
    explicit StretchTimesDialog(SubtitleDocument& document, QWidget* parent = nullptr);

    // Sync point 0 or 1: which cue (1-based number) and the time its start belongs at.
    QSpinBox* cueField(int point) const { return m_cue[point]; }
    QLineEdit* timeField(int point) const { return m_time[point]; }
    QLabel* problemLabel() const { return m_problem; }
    void accept() override;

private:
    void showCurrentTime(int point);

    SubtitleDocument& m_document;
    QSpinBox* m_cue[2] = {};
    QLabel* m_now[2] = {};
    QLineEdit* m_time[2] = {};
    QLabel* m_problem = nullptr;
};
