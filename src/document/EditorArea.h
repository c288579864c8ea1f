#pragma once
// The editor area of the home screen: the document header (click to open a
// subtitle file), "Add SRT Line", and the cue list that follows playback.
// It is handed the document's parts, the player a tapped row seeks and the
// style whose font the rows and entries use.

#include <QPointer>
#include "document/SubtitleDialogs.h"

#include <QWidget>

#include "document/core/CueEditOps.h"
#include "document/core/DocumentSaving.h"
#include "document/core/DocumentParts.h"

#include <QCoro/QCoroTask>
class QLabel;
class QPushButton;
class SubtitleListModel;
class SubtitleListView;
class SubtitleRowDelegate;

class ActionRegistry;
class PlayerSession;
class StyleSettings;

class EditorArea : public QWidget {
    Q_OBJECT
public:
    // `actions`: the window's action registry, where the area registers what
    // it runs (open subtitles, export); nullptr gives the area its own.
    EditorArea(const DocumentParts& parts, PlayerSession& player, StyleSettings& style, ActionRegistry* actions,
               QWidget* parent = nullptr);
    ~EditorArea() override;

    // Opens the edit dialog for cue i.
    void openEditor(int i);
    // Opens the insert dialog for a new cue at position p (clamped to 0..n).
    void showInsertSubtitleDialog(int p);
    // Lets the user pick a subtitle file and opens it (the header, Ctrl+O).
    void openSubtitleFile();
    // The history sheet and the export dialog (title bar, EXPORT, Ctrl+E).
    void showHistorySheet();
    void showExportDialog();

    // Asked before unsaved changes would be dropped by opening another file.
    void setUnsavedChangesQuestion(UnsavedChangesQuestion* question) { _unsavedQuestion = question; }
    // What every edit dialog gets from other areas (the AI translate button).
    void setEditDialogExtension(EditSubtitleDialog::Extension extension) { _editExtension = std::move(extension); }

    // What a row's title warns of (see SubtitleRowDelegate::setRowWarning).
    void setRowWarning(std::function<QString(int row)> warning);

    SubtitleListView* listView() const { return _list; }
    SubtitleListModel* listModel() const { return _model; }
    QPushButton* header() const { return _header; }
    QPushButton* addLineButton() const { return _addLine; }
    QLabel* selectedCueLabel() const { return _selectedCue; }
    // What the label above the list says of the selection.
    static QString selectedCueText(int current, int count);

signals:
    // The export dialog is asked for (the window shows it: it knows the video export).
    void exportRequested();

private:
    void syncFromState();
    void showSelectedCue();
    void moveActiveRow(int delta);
    // Undo, Redo, Save, Save As and the keys that edit cues.
    void registerEditActions(ActionRegistry& actions);
    CueEditOps cueEdits();
    DocumentSaving saving();
    QCoro::Task<void> pickAndOpen();

    DocumentParts _parts;
    SubtitleDocument& _document;
    PlayerSession& _player;
    StyleSettings& _style;
    QPushButton* _header = nullptr;
    QPushButton* _addLine = nullptr;
    QLabel* _selectedCue = nullptr;
    SubtitleListView* _list = nullptr;
    SubtitleListModel* _model = nullptr;
    SubtitleRowDelegate* _delegate = nullptr;
    QString _shownFontFamily;
    EditSubtitleDialog::Extension _editExtension;
    UnsavedChangesQuestion* _unsavedQuestion = nullptr;
};

// Builds the editor area for the home screen's body.
EditorArea* buildEditorArea(const DocumentParts& parts, PlayerSession& player, StyleSettings& style, QWidget* parent,
                            ActionRegistry* actions = nullptr);
