#include "shell/OpeningBar.h"

#include "platform/GlyphIcon.h"
#include "platform/core/JobProgress.h"
#include "shell/AppTheme.h"
#include "shell/HomeScreenParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {
const char* const kSubtitlesIcon =
    "M20 4H4c-1.1 0-2 .9-2 2v12c0 1.1.9 2 2 2h16c1.1 0 2-.9 2-2V6c0-1.1-.9-2-2-2zM4 12h4v2H4v-2zm10 6H4v-2h10v2zm6 "
    "0h-4v-2h4v2zm0-4H10v-2h10v2z";
}  // namespace

OpeningBar::OpeningBar(JobProgress& progress, QWidget* parent) : QWidget(parent), m_progress(&progress)
{
    setObjectName(QStringLiteral("openingBar"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#openingBar { background: rgba(0, 0, 0, 222); }"
                                 "#openingBar QLabel { color: white; }"
                                 "#openingBar QProgressBar { border: none; background: #333; max-height: 4px; }"
                                 "#openingBar QProgressBar::chunk { background: #448AFF; }"
                                 "#openingBar QPushButton { color: #448AFF; background: transparent;"
                                 " border: 1px solid #448AFF; border-radius: 4px; padding: 3px 12px; }"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 10, 16, 12);
    column->setSpacing(6);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    auto* icon = new QLabel(this);
    icon->setPixmap(glyphPixmap(kSubtitlesIcon, AppTheme::blueAccent, 20));
    row->addWidget(icon);
    m_status = new homescreen::ElidedLabel(this);
    m_status->setObjectName(QStringLiteral("openingStatus"));
    row->addWidget(m_status, 1);
    m_percent = new QLabel(this);
    m_percent->setObjectName(QStringLiteral("openingPercent"));
    QFont bold = m_percent->font();
    bold.setBold(true);
    m_percent->setFont(bold);
    row->addWidget(m_percent);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("openingCancel"));
    cancel->setCursor(Qt::PointingHandCursor);
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (m_progress)
            m_progress->requestCancel();
    });
    row->addWidget(cancel);
    column->addLayout(row);
    m_bar = new QProgressBar(this);
    m_bar->setTextVisible(false);
    m_bar->setFixedHeight(4);
    m_bar->setRange(0, 1000);
    column->addWidget(m_bar);
    hide();

    m_showTimer = new QTimer(this);
    m_showTimer->setSingleShot(true);
    m_showTimer->setInterval(showDelayMs);
    connect(m_showTimer, &QTimer::timeout, this, [this] { setVisible(m_progress && m_progress->isRunning()); });
    connect(&progress, &JobProgress::runningChanged, this, [this](bool running) {
        if (running) {
            m_showTimer->start();
        } else {
            m_showTimer->stop();
            hide();
        }
        refresh();
    });
    connect(&progress, &JobProgress::progressChanged, this, &OpeningBar::refresh);
}

void OpeningBar::refresh()
{
    if (!m_progress)
        return;
    m_status->setFullText(m_progress->status());
    const double fraction = m_progress->progress();
    m_percent->setText(QStringLiteral("%1%").arg(int(std::floor(fraction * 100))));
    m_bar->setValue(int(std::lround(fraction * 1000)));
}
