#pragma once
// The application-wide answers of the host: the program ends when its last
// window closes, and window state is restored between runs.

class QApplication;

class ApplicationSetup {
public:
    static bool quitsWithLastWindow() { return true; }
    static bool restoresWindowState() { return true; }

    // Before the application object: the desktop's own file dialogs through
    // the XDG portal when the session has one and no theme was chosen.
    static void choosePlatformTheme();

    // Names, version, icon and the last-window rule for the application object.
    static void configure(QApplication& app);
};
