#include "MainWindow.h"

#include "ApplicationSetup.h"
#include "main/AppMain.h"
#include "platform/core/OpenFileServer.h"

#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace {
// The window description: title and initial frame.
constexpr QSize describedSize(1280, 820);

QSettings& savedWindowState()
{
    static QSettings settings(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                                  + QStringLiteral("/tessaly/window-state.ini"),
                              QSettings::IniFormat);
    return settings;
}

QStringList localFiles(const QMimeData* mime)
{
    QStringList paths;
    if (!mime || !mime->hasUrls())
        return paths;
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile())
            paths << QDir::cleanPath(url.toLocalFile());
    return paths;
}
} // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Tessaly"));
    setMinimumSize(720, 480);
    resize(describedSize);
    if (QScreen* screen = this->screen()) {
        // A screen smaller than the described frame (1280x800) gets a window that fits it.
        resize(describedSize.boundedTo(screen->availableGeometry().size()).expandedTo(minimumSize()));
        move(screen->availableGeometry().center() - rect().center());
    }
    if (ApplicationSetup::restoresWindowState()) {
        const QByteArray saved = savedWindowState().value(QStringLiteral("geometry")).toByteArray();
        if (!saved.isEmpty())
            restoreGeometry(saved);
    }
    setAcceptDrops(true);
    awakeFromDescription();
}

void MainWindow::awakeFromDescription()
{
    // 1. The application view; it starts the application library.
    auto* view = new QWidget(this);
    view->setObjectName(QStringLiteral("ApplicationView"));
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    tessalyAppMain(view);
    // 2.-4. The view becomes the window's content; the window keeps its frame.
    const QRect frame = geometry();
    setCentralWidget(view);
    setGeometry(frame);
}

void MainWindow::bringToFront()
{
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    savedWindowState().setValue(QStringLiteral("geometry"), saveGeometry());
    savedWindowState().sync();
    QMainWindow::closeEvent(event);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    if (!localFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event)
{
    const QStringList paths = localFiles(event->mimeData());
    if (paths.isEmpty())
        return;
    event->acceptProposedAction();
    OpenFileServer::deliver(paths);
}
