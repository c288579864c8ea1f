#include "platform/core/OpenFileServer.h"

#include "platform/core/OpenFileChannel.h"

#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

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

QString OpenFileServer::socketPath()
{
    QString name = QString::fromLatin1(OpenFileChannel::name);
    name.replace(QLatin1Char('/'), QLatin1Char('.'));
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    return dir + QLatin1Char('/') + name;
}

bool OpenFileServer::forwardToRunningInstance(const QStringList& paths, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath());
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
    QDir().mkpath(QFileInfo(path).absolutePath());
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
