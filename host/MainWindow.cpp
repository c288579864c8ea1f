#include "MainWindow.h"

#include "ApplicationSetup.h"
#include "main/AppMain.h"
#include "platform/core/OpenFileServer.h"
#include "platform/core/SettingsPreferences.h"

#include <QCloseEvent>
#include <QDebug>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QScreen>
#include <QSettings>
#include <QVBoxLayout>

namespace {
// The window description: title and initial frame.
constexpr QSize describedSize(1280, 820);

const QString windowStateFile = QStringLiteral("window-state.ini");
const QString geometryKey = QStringLiteral("geometry");

// The frame of the last run, also from the form earlier versions wrote.
QByteArray savedGeometry(const SettingsPreferences& state)
{
    if (const auto saved = state.getString(geometryKey))
        return QByteArray::fromBase64(saved->toLatin1());
    return QSettings(state.location(), QSettings::IniFormat).value(geometryKey).toByteArray();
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

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent), m_windowState(SettingsPreferences::appFile(windowStateFile))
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
        const QByteArray saved = savedGeometry(*m_windowState);
        if (!saved.isEmpty())
            restoreGeometry(saved);
    }
    setAcceptDrops(true);
    awakeFromDescription();
}

MainWindow::~MainWindow() = default;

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
    // Only the frame is lost when this fails, and the window is going: logged.
    m_windowState->setString(geometryKey, QString::fromLatin1(saveGeometry().toBase64()));
    if (const PreferencesWrite written = m_windowState->sync(); !written)
        qWarning().noquote() << written.message;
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
