#include "shell/DialogFocusReturn.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

DialogFocusReturn::DialogFocusReturn(QWidget* home) : QObject(home), m_home(home)
{
    qApp->installEventFilter(this);
}

bool DialogFocusReturn::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Hide || !watched->isWidgetType() || !m_home)
        return false;
    auto* closing = static_cast<QWidget*>(watched);
    QWidget* window = m_home->window();
    // Only a dialog of this window.
    if (!closing->isWindow() || closing == window || !closing->parentWidget()
        || closing->parentWidget()->window() != window)
        return false;
    // Once the closing has settled: a window manager may have given the
    // keyboard back already (or to another window); only when no window has
    // it does the window take it.
    QTimer::singleShot(0, this, [this] {
        QWidget* home = m_home ? m_home->window() : nullptr;
        if (home && home->isVisible() && !home->isMinimized() && !QApplication::activeWindow())
            home->activateWindow();
    });
    return false;
}
