#pragma once
// The application object. Whatever an event handler, slot or timer throws and
// nothing else catches is logged as "Global Error Captured: ..." here, and the
// event loop goes on.

#include <QApplication>

class TessalyApplication : public QApplication {
    Q_OBJECT
public:
    TessalyApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};
