#pragma once
// Gives the keyboard back to the window when one of its dialogs closes.
// A window manager does this on most desktops; without one (a bare X
// session, some kiosks) nothing is active after the dialog goes, and every
// shortcut of the window stays dead until the user clicks into it. A window
// manager that already gave the keyboard to some window is left alone.

#include <QObject>
#include <QPointer>

class QWidget;

class DialogFocusReturn : public QObject {
    Q_OBJECT
public:
    // Watches the dialogs of `home`'s window.
    explicit DialogFocusReturn(QWidget* home);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_home;
};
