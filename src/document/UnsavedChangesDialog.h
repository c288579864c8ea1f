#pragma once
// The question before unsaved changes are dropped, as a message box over the
// window: Save, Discard or Cancel.

#include "document/core/DocumentSaving.h"

#include <QPointer>
#include <QWidget>

class UnsavedChangesDialog final : public UnsavedChangesQuestion {
public:
    explicit UnsavedChangesDialog(QWidget* parent) : m_parent(parent) {}
    UnsavedChoice ask(const QString& documentName) override;

private:
    QPointer<QWidget> m_parent;
};
