// velmar_ai_app: the desktop host of the Tessaly application library.

#include "ApplicationSetup.h"
#include "cli/CommandLine.h"
#include "MainWindow.h"
#include "main/TessalyApplication.h"
#include "platform/core/ErrorGuard.h"
#include "platform/core/LogFile.h"
#include "platform/core/OpenFileServer.h"

#include <QStandardPaths>
#include <QTextStream>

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

    // A second launch hands its files to the running instance and ends; the
    // window opens them (and may first ask about unsaved work), so this
    // launch only says they were handed over.
    const QStringList paths = OpenFileServer::pathsFromArguments(QCoreApplication::arguments());
    if (OpenFileServer::forwardToRunningInstance(paths)) {
        QTextStream out(stdout);
        if (paths.isEmpty())
            out << "Tessaly is already running; brought its window to the front\n";
        for (const QString& path : paths)
            out << "Tessaly is already running; handed " << path << " to its window\n";
        return 0;
    }

    OpenFileServer server;
    server.listen();

    MainWindow window;
    QObject::connect(&server, &OpenFileServer::activationRequested, &window, &MainWindow::bringToFront);
    window.show();
    OpenFileServer::deliver(paths);

    try {
        return app.exec();
    } catch (...) {
        logGlobalError(std::current_exception());
        return 1;
    }
}
