#pragma once
// "EXPORT PROJECT": choose a format and export. Starts at "SRT" every time.

#include <QDialog>
#include <QPointer>

#include "shell/core/AppContext.h"
class QComboBox;

class ExportDialog : public QDialog {
    Q_OBJECT
public:
    // Opens the dialog (not waited for); SAVE closes it and starts the export.
    static ExportDialog* _showExportDialog(QWidget* parent, AppContext& state);

    QComboBox* formatBox() const { return _formats; }
    // The SAVE button.
    void save();

private:
    ExportDialog(QWidget* parent, AppContext& state);

    QPointer<AppContext> _state;
    QComboBox* _formats = nullptr;
};
