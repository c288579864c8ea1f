/*
 * Shows a modal warning box asking whether to save a document. Save and Discard map to their
 * choices; any other result maps to Cancel.
 */
#include "document/UnsavedChangesDialog.h"

#include <QMessageBox>

UnsavedChoice UnsavedChangesDialog::ask(const QString& documentName)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Unsaved changes"),
                    QStringLiteral("Save the changes to %1?").arg(documentName),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, m_parent);
    box.setObjectName(QStringLiteral("unsavedChangesDialog"));
    box.setInformativeText(QStringLiteral("Your changes are lost if you don't save them."));
    box.setDefaultButton(QMessageBox::Save);
    // exec blocks until the box closes; Escape or closing the window falls through to Cancel.
    switch (box.exec()) {
    case QMessageBox::Save: return UnsavedChoice::Save;
    case QMessageBox::Discard: return UnsavedChoice::Discard;
    default: return UnsavedChoice::Cancel;
    }
}
