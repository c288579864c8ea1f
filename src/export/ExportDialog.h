#pragma once
// "EXPORT PROJECT": choose a format and export. Starts at "SRT" every time.

#include <QDialog>
#include <QPointer>

#include "export/core/TextExportOps.h"

class QComboBox;

class ExportDialog : public QDialog {
    Q_OBJECT
public:
    // Opens the dialog (not waited for); SAVE closes it and starts the export.
    static ExportDialog* showExportDialog(QWidget* parent, TextExportOps exporter);

    QComboBox* formatBox() const { return _formats; }
    // The SAVE button.
    void save();

private:
    ExportDialog(QWidget* parent, TextExportOps exporter);

    TextExportOps _exporter;
    QComboBox* _formats = nullptr;
};
