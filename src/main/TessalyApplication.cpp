#include "main/TessalyApplication.h"

#include "platform/core/ErrorGuard.h"

TessalyApplication::TessalyApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TessalyApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        logGlobalError(std::current_exception());
        return false;
    }
}
