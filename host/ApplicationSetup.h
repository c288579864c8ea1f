#pragma once
// The application-wide answers of the host: the program ends when its last
// window closes, and window state is restored between runs.

class QApplication;

class ApplicationSetup {
public:
    static bool quitsWithLastWindow() { return true; }
    static bool restoresWindowState() { return true; }

    // Names, version, icon and the last-window rule for the application object.
    static void configure(QApplication& app);
};
