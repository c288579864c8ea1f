/*
 * Builds a modal "EXPORT PROJECT" dialog whose format list comes from the exporter, with CANCEL
 * and SAVE buttons. showExportDialog opens it without blocking. SAVE reads the chosen format,
 * closes the dialog and hands the format to the exporter, whose export keeps running after the
 * dialog is gone.
 */
#include "export/ExportDialog.h"

#include "export/core/TextExportOps.h"
#include "platform/core/ErrorGuard.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

ExportDialog* ExportDialog::showExportDialog(QWidget* parent, TextExportOps exporter)
{
    auto* dialog = new ExportDialog(parent, std::move(exporter));
    dialog->open();
    return dialog;
}

ExportDialog::ExportDialog(QWidget* parent, TextExportOps exporter) : QDialog(parent), _exporter(std::move(exporter))
{
    setObjectName(QStringLiteral("exportDialog"));
    // Closing deletes the dialog, so the pointer returned by showExportDialog is only valid while
    // the dialog is open.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(true);
    setWindowTitle(QStringLiteral("EXPORT PROJECT"));
    setMinimumWidth(360);

    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("EXPORT PROJECT"), this);
    QFont f = title->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.3);
    title->setFont(f);
    layout->addWidget(title);
    layout->addWidget(new QLabel(QStringLiteral("Select Format:"), this));

    // "SRT", "VTT", "TXT", "ASS", and "MERGE VIDEO" when the exporter can burn a video.
    _formats = new QComboBox(this);
    _formats->setObjectName(QStringLiteral("exportFormat"));
    // The exporter alone decides the entries and their order. Every opening builds a new dialog,
    // so index 0 is preselected each time.
    _formats->addItems(_exporter.exportFormats());
    _formats->setCurrentIndex(0);
    _formats->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    layout->addWidget(_formats);

    auto* buttons = new QDialogButtonBox(this);
    auto* cancel = buttons->addButton(QStringLiteral("CANCEL"), QDialogButtonBox::RejectRole);
    auto* saveButton = buttons->addButton(QStringLiteral("SAVE"), QDialogButtonBox::AcceptRole);
    saveButton->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(saveButton, &QPushButton::clicked, this, &ExportDialog::save);
    layout->addWidget(buttons);
}

void ExportDialog::save()
{
    const QString format = _formats->currentText();
    // The format text and a copy of the exporter are taken before accept(), because closing
    // deletes this dialog and its members while the export still needs them.
    TextExportOps exporter = _exporter;
    accept();
    startGuarded(exporter.executeExport(format));   // runs on; reports through the messages
}
