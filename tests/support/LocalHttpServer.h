/*
 * Accepts loopback connections on a port the system picks and keeps a byte buffer per socket,
 * cutting whole requests out of it by the blank line after the headers and the Content-Length.
 * Each parsed request joins the public request list before the handler runs, so a test sees it
 * even when the reply is delayed or never sent. The handler's CannedReply becomes a response that
 * announces Connection: close and ends the connection; with no handler, an empty 200 of type
 * application/json goes out. A socket deletes itself once the peer disconnects.
 */
#pragma once
// A small HTTP/1.1 server on 127.0.0.1 standing in for the AI providers.
// It records every request exactly as it arrived (request line, headers in
// their order, body) and answers with whatever the test's handler returns.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <functional>

struct RecordedRequest {
    QByteArray method;
    QByteArray target;   // path and query as sent
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // Names compare without regard to case and the first match wins; a missing header and an empty
    // one both give an empty array, which hasHeader tells apart.
    QByteArray header(const QByteArray& name) const
    {
        for (const auto& h : headers)
            if (qstricmp(h.first.constData(), name.constData()) == 0)
                return h.second;
        return {};
    }
    bool hasHeader(const QByteArray& name) const
    {
        for (const auto& h : headers)
            if (qstricmp(h.first.constData(), name.constData()) == 0)
                return true;
        return false;
    }
    QList<QByteArray> headerNames() const
    {
        QList<QByteArray> names;
        for (const auto& h : headers)
            names << h.first;
        return names;
    }
};

struct CannedReply {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    int delayMs = 0;        // wait before answering
    bool never = false;     // keep the connection open and never answer
    QList<QPair<QByteArray, QByteArray>> headers{};  // extra headers (Location, Retry-After, …)
};

class LocalHttpServer : public QObject {
public:
    using Handler = std::function<CannedReply(const RecordedRequest&)>;

    explicit LocalHttpServer(QObject* parent = nullptr) : QObject(parent)
    {
        connect(&_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = _server.nextPendingConnection())
                serve(socket);
        });
        // Port 0 lets the system choose a free port, which base() and port() then report.
        _server.listen(QHostAddress::LocalHost, 0);
    }

    void setHandler(Handler h) { _handler = std::move(h); }
    // Base address for a host setting, e.g. "http://127.0.0.1:41234".
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(_server.serverPort()); }
    quint16 port() const { return _server.serverPort(); }

    QList<RecordedRequest> requests;

private:
    void serve(QTcpSocket* socket)
    {
        // The buffer belongs to this socket's handler alone, so a request split over several reads
        // gathers until whole, and several requests in one read are each taken by the loop.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            for (;;) {
                // No blank line yet means the headers are incomplete; wait for the next readyRead.
                const qsizetype headerEnd = buffer->indexOf("\r\n\r\n");
                if (headerEnd < 0)
                    return;
                RecordedRequest req;
                // Lines are split on '\n' only, so the request line is trimmed and each header
                // value has its trailing '\r' chopped below.
                const QList<QByteArray> lines = buffer->left(headerEnd).split('\n');
                const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
                req.method = requestLine.value(0);
                req.target = requestLine.value(1);
                qsizetype length = 0;
                for (int i = 1; i < lines.size(); ++i) {
                    const QByteArray line = lines.at(i);
                    const qsizetype colon = line.indexOf(':');
                    // A line with no colon, or one starting with a colon, is not a header and is
                    // skipped.
                    if (colon <= 0)
                        continue;
                    QByteArray value = line.mid(colon + 1);
                    if (value.endsWith('\r'))
                        value.chop(1);
                    // Only the one optional blank after the colon is dropped, so
                    // a value of blanks stays visible.
                    if (value.startsWith(' '))
                        value.remove(0, 1);
                    req.headers.append({line.left(colon), value});
                    // Without Content-Length the body is taken as empty.
                    if (qstricmp(line.left(colon).constData(), "Content-Length") == 0)
                        length = value.trimmed().toLongLong();
                }
                // With the header end at offset 100 and Content-Length 20, 124 bytes must be
                // buffered; anything past 124 stays for the next request.
                if (buffer->size() < headerEnd + 4 + length)
                    return;
                req.body = buffer->mid(headerEnd + 4, length);
                buffer->remove(0, headerEnd + 4 + length);
                requests.append(req);
                const CannedReply reply = _handler ? _handler(req) : CannedReply{};
                answer(socket, reply);
            }
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    // Any status not listed gets the phrase "Status".
    static QByteArray reason(int status)
    {
        switch (status) {
        case 200: return "OK";
        case 201: return "Created";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 429: return "Too Many Requests";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        default: return "Status";
        }
    }

    void answer(QTcpSocket* socket, const CannedReply& reply)
    {
        if (reply.never)
            return;
        // The guard turns null if the socket is deleted, for example after a disconnect during the
        // delay, and the send then does nothing.
        QPointer<QTcpSocket> guard(socket);
        // The reply is captured by value, so a delayed send does not depend on the caller's
        // CannedReply.
        auto send = [guard, reply] {
            if (!guard)
                return;
            QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reason(reply.status) + "\r\n";
            out += "Content-Type: " + reply.contentType + "\r\n";
            // The length always follows the body actually sent, not any Content-Length given in
            // the extra headers.
            out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
            for (const auto& [name, value] : reply.headers)
                out += name + ": " + value + "\r\n";
            out += "Connection: close\r\n\r\n";
            out += reply.body;
            guard->write(out);
            guard->disconnectFromHost();
        };
        if (reply.delayMs > 0)
            QTimer::singleShot(reply.delayMs, this, send);
        else
            send();
    }

    QTcpServer _server;
    Handler _handler;
};
