// velmar_ai_app: the desktop host of the Tessaly application library.

#include "ApplicationSetup.h"
#include "cli/CommandLine.h"
#include "MainWindow.h"
#include "main/TessalyApplication.h"
#include "platform/core/ErrorGuard.h"
#include "platform/core/LogFile.h"
#include "platform/core/OpenFileServer.h"
#include "platform/core/TerminationSignals.h"

#include <QStandardPaths>
#include <QTextStream>
#include <QTimer>

#include <memory>

namespace {

// SIGTERM and SIGINT: the window stops its work and closes (HomeScreen, or
// the splash); then the application ends, dialogs still open included. A
// close that does not come within the fallback time ends it all the same.
void endOnTermination(QWidget& window)
{
    QObject::connect(&TerminationSignals::instance(), &TerminationSignals::terminationRequested, &window,
                     [&window](int signal) {
        constexpr int pollMs = 50;
        constexpr int fallbackMs = 8000;
        auto* poll = new QTimer(&window);
        auto waited = std::make_shared<int>(0);
        QObject::connect(poll, &QTimer::timeout, &window, [&window, signal, waited] {
            *waited += pollMs;
            if (!window.isVisible() || *waited >= fallbackMs)
                QCoreApplication::exit(TerminationSignals::exitCode(signal));
        });
        poll->start(pollMs);
    });
}

} // namespace

int main(int argc, char** argv)
{
    // `velmar_ai_app <command> …` runs without a window and exits.
    if (isCommandLineInvocation(argc, argv))
        return runCommandLine(argc, argv);

    ApplicationSetup::choosePlatformTheme();
    TessalyApplication app(argc, argv);
    ApplicationSetup::configure(app);
    installLogFile(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                   + QStringLiteral("/tessaly/tessaly.log"));

    // A second launch hands its files to the running instance and ends.
    const QStringList paths = OpenFileServer::pathsFromArguments(QCoreApplication::arguments());
    if (OpenFileServer::forwardToRunningInstance(paths)) {
        QTextStream out(stdout);
        if (paths.isEmpty())
            out << "Tessaly is already running; brought its window to the front\n";
        for (const QString& path : paths)
            out << "Tessaly is already running; opened " << path << " there\n";
        return 0;
    }

    OpenFileServer server;
    server.listen();
    TerminationSignals::instance().install();

    MainWindow window;
    QObject::connect(&server, &OpenFileServer::activationRequested, &window, &MainWindow::bringToFront);
    window.show();
    OpenFileServer::deliver(paths);
    endOnTermination(window);

    try {
        const int code = app.exec();
        if (const int signal = TerminationSignals::received())
            return TerminationSignals::exitCode(signal);
        return code;
    } catch (...) {
        logGlobalError(std::current_exception());
        return 1;
    }
}
