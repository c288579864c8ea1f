#pragma once
// Entry of the application library, called by the host program.

class QWidget;

// Starts the application inside the view the host created: registers the
// platform services, loads the Myanmar font assets and shows the root view.
// Everything runs inside the global error guard. Returns when the application
// is running (the host then enters the event loop).
void tessalyAppMain(QWidget* hostView);
