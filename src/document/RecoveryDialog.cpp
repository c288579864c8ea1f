/*
 * Builds the start-up recovery question as a QMessageBox with three named buttons, runs it, and
 * maps the clicked button back to a RecoveryChoice by the button's object name.
 */
#include "document/RecoveryDialog.h"

#include <QLocale>
#include <QMessageBox>
#include <QPushButton>

std::unique_ptr<QMessageBox> RecoveryDialog::makeBox(const AutosaveInfo& document, QWidget* parent)
{
    auto box = std::make_unique<QMessageBox>(QMessageBox::Question, QStringLiteral("Recover unsaved work"),
                                             QStringLiteral("%1 was not saved when Tessaly last closed.")
                                                 .arg(document.name),
                                             QMessageBox::NoButton, parent);
    box->setObjectName(QStringLiteral("recoveryDialog"));
    // Plain text, so the document name is shown literally and never read as markup.
    box->setTextFormat(Qt::PlainText);
    // The save time is converted to local time and shown in the locale's short format. Only a
    // count of exactly 1 is singular, so 0 reads "0 cues".
    const QString when = QLocale().toString(document.savedAt.toLocalTime(), QLocale::ShortFormat);
    const QString cues = document.cueCount == 1 ? QStringLiteral("1 cue")
                                                : QStringLiteral("%1 cues").arg(QLocale().toString(document.cueCount));
    QString details = QStringLiteral("Autosaved %1, %2.").arg(when, cues);
    // The file line is added only when the autosave has an original path.
    if (!document.originalPath.isEmpty())
        details += QStringLiteral("\nFile: %1").arg(document.originalPath);
    box->setInformativeText(details);
    QPushButton* restore = box->addButton(QStringLiteral("Restore"), QMessageBox::AcceptRole);
    restore->setObjectName(QStringLiteral("restore"));
    box->addButton(QStringLiteral("Discard"), QMessageBox::DestructiveRole)->setObjectName(QStringLiteral("discard"));
    box->addButton(QStringLiteral("Not Now"), QMessageBox::RejectRole)->setObjectName(QStringLiteral("later"));
    box->setDefaultButton(restore);
    return box;
}

RecoveryChoice RecoveryDialog::ask(const AutosaveInfo& document)
{
    const std::unique_ptr<QMessageBox> box = makeBox(document, m_parent);
    box->exec();
    // Buttons are told apart by object name. Any close that is neither Restore nor Discard,
    // including one with no clicked button, ends up as Later.
    const QString chosen = box->clickedButton() ? box->clickedButton()->objectName() : QString();
    if (chosen == QLatin1String("restore"))
        return RecoveryChoice::Restore;
    if (chosen == QLatin1String("discard"))
        return RecoveryChoice::Discard;
    return RecoveryChoice::Later;
}
