#include "platform/core/OpenFileServer.h"

#include "platform/core/OpenFileChannel.h"

#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QFile>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// A message is a QDataStream holding a QStringList; anything larger is refused.
constexpr qint64 maxMessageBytes = 1 << 20;
constexpr QDataStream::Version streamVersion = QDataStream::Qt_6_4;
} // namespace

OpenFileServer::OpenFileServer(QObject* parent) : QObject(parent), _server(new QLocalServer(this))
{
    _server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(_server, &QLocalServer::newConnection, this, &OpenFileServer::accept);
}

OpenFileServer::~OpenFileServer() = default;

namespace {
// A folder only this user can enter: the runtime folder of the session, or a
// private one made in the temporary folder when the session has none.
QString privateSocketFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return runtime;
    const QString dir = QDir::tempPath() + QStringLiteral("/tessaly-%1").arg(::getuid());
    ::mkdir(QFile::encodeName(dir).constData(), 0700);
    struct stat st {};
    // Refuse a folder someone else made (or a link to one): it would let them
    // receive or send our files.
    if (::lstat(QFile::encodeName(dir).constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()
        || (st.st_mode & 077) != 0)
        return {};
    return dir;
}

// One instance per display: a launch on another display starts its own window.
QString displayTag()
{
    QString display = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (display.isEmpty())
        display = qEnvironmentVariable("DISPLAY");
    if (display.isEmpty())
        display = QStringLiteral("none");
    QString tag;
    for (QChar c : display)
        tag += c.isLetterOrNumber() ? c : QLatin1Char('_');
    return tag;
}

bool peerIsThisUser(const QLocalSocket* socket)
{
    ucred cred {};
    socklen_t len = sizeof cred;
    return ::getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0
           && cred.uid == ::getuid();
}
} // namespace

QString OpenFileServer::socketPath()
{
    const QString dir = privateSocketFolder();
    if (dir.isEmpty())
        return {};
    QString name = QString::fromLatin1(OpenFileChannel::name);
    name.replace(QLatin1Char('/'), QLatin1Char('.'));
    return dir + QLatin1Char('/') + name + QLatin1Char('-') + displayTag();
}

bool OpenFileServer::forwardToRunningInstance(const QStringList& paths, int timeoutMs)
{
    const QString path = socketPath();
    if (path.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    QByteArray message;
    {
        QDataStream out(&message, QIODevice::WriteOnly);
        out.setVersion(streamVersion);
        out << paths;
    }
    socket.write(message);
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(timeoutMs))
            return false;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeoutMs);
    return true;
}

QStringList OpenFileServer::pathsFromArguments(const QStringList& arguments)
{
    QStringList paths;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        if (arg.isEmpty() || arg.startsWith(QLatin1Char('-')))
            continue;
        paths << QFileInfo(arg).absoluteFilePath();
    }
    return paths;
}

void OpenFileServer::deliver(const QStringList& paths)
{
    for (const QString& path : paths)
        OpenFileChannel::instance().invoke(QStringLiteral("openFile"), path);
}

bool OpenFileServer::listen()
{
    const QString path = socketPath();
    if (path.isEmpty())
        return false;
    if (_server->listen(path))
        return true;
    // Nobody answered on it (the caller checked), so the socket is left over from a crash.
    QLocalServer::removeServer(path);
    return _server->listen(path);
}

bool OpenFileServer::isListening() const
{
    return _server->isListening();
}

void OpenFileServer::accept()
{
    while (QLocalSocket* socket = _server->nextPendingConnection()) {
        socket->setParent(this);
        if (!peerIsThisUser(socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto* buffer = new QByteArray();
        connect(socket, &QLocalSocket::readyRead, socket, [socket, buffer] {
            *buffer += socket->readAll();
            if (buffer->size() > maxMessageBytes)
                socket->abort();
        });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket, buffer] {
            *buffer += socket->readAll();
            QStringList paths;
            if (buffer->size() <= maxMessageBytes) {
                QDataStream in(*buffer);
                in.setVersion(streamVersion);
                in >> paths;
                if (in.status() != QDataStream::Ok)
                    paths.clear();
            }
            delete buffer;
            socket->deleteLater();
            QStringList accepted;
            for (const QString& p : paths)
                if (QDir::isAbsolutePath(p))
                    accepted << QDir::cleanPath(p);
            deliver(accepted);
            emit activationRequested();
        });
    }
}
