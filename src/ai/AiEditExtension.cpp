#include "ai/core/AiProviders.h"
#include "platform/core/ErrorGuard.h"
#include "ai/AiEditExtension.h"

#include "ai/core/BatchTranslation.h"
#include "platform/GlyphIcon.h"
#include "document/SubtitleDialogs.h"
#include "document/core/MyanmarText.h"
#include "document/core/ZawgyiDetector.h"

#include <QCoro/QCoroTask>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

namespace {

// Three sparkles.
QIcon sparkleIcon()
{
    return glyphIcon("M19 9l1.25-2.75L23 5l-2.75-1.25L19 1l-1.25 2.75L15 5l2.75 1.25L19 9zm-7.5.5L9 4 6.5 9.5 1 12l5.5 2.5"
                     "L9 20l2.5-5.5L17 12l-5.5-2.5zM19 15l-1.25 2.75L15 19l2.75 1.25L19 23l1.25-2.75L23 19l-2.75-1.25L19 15z",
                     Qt::white, {24, 48});
}

QCoro::Task<void> translateInto(AiParts parts, QPointer<EditSubtitleDialog> dialog, QPointer<QPushButton> button)
{
    if (!dialog || !parts.alive())
        co_return;
    dialog->textEdit()->setPlainText(QStringLiteral("AI Thinking..."));
    button->setEnabled(false);
    const QString reply = co_await BatchTranslation(parts).translateAI(dialog->sourceText());
    // The dialog may have been closed meanwhile.
    if (!dialog)
        co_return;
    dialog->textEdit()->setPlainText(normalizeMyanmarUnicodeText(ZawgyiDetector::unicodeText(reply)));
    if (button)
        button->setEnabled(true);
}

} // namespace

QPushButton* addAiTranslateButton(EditSubtitleDialog& dialog, const AiParts& parts)
{
    const QString provider = parts.alive() ? aiProviderName(parts.ai->provider()) : QString();
    auto* button = new QPushButton(sparkleIcon(), QStringLiteral("USE ") + provider);
    button->setObjectName(QStringLiteral("useAiButton"));
    dialog.addActionWidget(button);
    QPointer<EditSubtitleDialog> guard(&dialog);
    QObject::connect(button, &QPushButton::clicked, button, [parts, guard, button] {
        startGuarded(translateInto(parts, guard, QPointer<QPushButton>(button)));
    });
    return button;
}
