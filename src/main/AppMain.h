#pragma once
// Entry of the application library, called by the host program.

class QWidget;

// Runs the application inside the window the host created. Returns when the
// application is running (the host then enters the event loop).
void tessalyAppMain(QWidget* hostWindow);
