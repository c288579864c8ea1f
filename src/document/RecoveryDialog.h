#pragma once
// The question at start-up about a document an earlier run left unsaved, as a
// message box over the window: Restore, Discard, or Not Now (asked again at
// the next start).

#include "document/core/DocumentAutosave.h"

#include <QPointer>
#include <QWidget>

class QMessageBox;

class RecoveryDialog final : public RecoveryQuestion {
public:
    explicit RecoveryDialog(QWidget* parent) : m_parent(parent) {}
    RecoveryChoice ask(const AutosaveInfo& document) override;

    // The box itself, so it can be looked at without running it.
    static std::unique_ptr<QMessageBox> makeBox(const AutosaveInfo& document, QWidget* parent);

private:
    QPointer<QWidget> m_parent;
};
