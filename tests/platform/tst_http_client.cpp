// The HTTP client against a local server on 127.0.0.1 that records the exact
// bytes of each request.

#include "platform/core/NetworkHttpClient.h"

#include <QCoro/QCoroTask>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QtTest>

#include "support/TaskWait.h"

#include <functional>

namespace {
// A tiny HTTP/1.1 server: collects one request per connection, then hands the
// socket to the test's responder.
class RawHttpServer : public QObject {
public:
    using Responder = std::function<void(QTcpSocket*, const QByteArray& request)>;
    Responder respond;
    QList<QByteArray> requests;

    RawHttpServer()
    {
        QObject::connect(&_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = _server.nextPendingConnection()) {
                auto* buffer = new QByteArray;
                QObject::connect(s, &QObject::destroyed, [buffer] { delete buffer; });
                QObject::connect(s, &QTcpSocket::readyRead, this, [this, s, buffer] {
                    *buffer += s->readAll();
                    const qsizetype end = buffer->indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    qsizetype length = 0;
                    for (const QByteArray& line : buffer->left(end).split('\n'))
                        if (line.toLower().startsWith("content-length:"))
                            length = line.mid(15).trimmed().toLongLong();
                    if (buffer->size() < end + 4 + length)
                        return;
                    requests << *buffer;
                    const QByteArray request = *buffer;
                    buffer->clear();
                    if (respond)
                        respond(s, request);
                });
            }
        });
        QVERIFY(_server.listen(QHostAddress::LocalHost));
    }
    QUrl url(const QString& path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(_server.serverPort()).arg(path));
    }

private:
    QTcpServer _server;
};

void reply(QTcpSocket* s, int status, const QByteArray& body, const QByteArray& extraHeaders = {})
{
    s->write("HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Length: " + QByteArray::number(body.size())
             + "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body);
    s->disconnectFromHost();
}

using tessaly_test::awaitTask;

QByteArray headerBlock(const QByteArray& request)
{
    return request.left(request.indexOf("\r\n\r\n"));
}
} // namespace

class TestHttpClient : public QObject {
    Q_OBJECT
private slots:
    void postJsonSendsHeadersInOrder();
    void postJsonReturnsErrorStatusWithBody();
    void overallTimeoutAbortsSlowServer();
    void multipartStreamsTheFile();
    void multipartMissingFileSendsNothing();
    void streamedGetAnnouncesLengthAndChunks();
    void streamedGetCallbackErrorEndsTransfer();
    void unreachableHostIsAnError();
};

void TestHttpClient::postJsonSendsHeadersInOrder()
{
    RawHttpServer server;
    server.respond = [](QTcpSocket* s, const QByteArray&) { reply(s, 200, R"({"ok":true})", "X-Reply: yes\r\n"); };
    NetworkHttpClient http;
    const HttpHeaders headers = {{"Content-Type", "application/json"},
                                 {"x-goog-api-key", "k"},
                                 {"Authorization", "Bearer secret"},
                                 {"anthropic-version", "2023-06-01"}};
    const HttpResponse r = awaitTask(http.postJson(server.url("/v1/chat"), headers, R"({"q":1})", 5000));
    QCOMPARE(r.status, 200);
    QCOMPARE(r.body, QByteArray(R"({"ok":true})"));
    QVERIFY(r.error.isEmpty());
    QVERIFY(!r.timedOut);
    QVERIFY(r.headers.contains(qMakePair(QByteArray("X-Reply"), QByteArray("yes"))));

    QCOMPARE(server.requests.size(), 1);
    const QByteArray req = server.requests.first();
    QVERIFY(req.startsWith("POST /v1/chat HTTP/1.1\r\n"));
    QVERIFY(req.endsWith("\r\n\r\n{\"q\":1}"));
    const QByteArray head = headerBlock(req);
    const qsizetype a = head.indexOf("Content-Type: application/json");
    const qsizetype b = head.indexOf("x-goog-api-key: k");
    const qsizetype c = head.indexOf("Authorization: Bearer secret");
    const qsizetype d = head.indexOf("anthropic-version: 2023-06-01");
    QVERIFY(a >= 0 && b > a && c > b && d > c);
}

void TestHttpClient::postJsonReturnsErrorStatusWithBody()
{
    RawHttpServer server;
    server.respond = [](QTcpSocket* s, const QByteArray&) { reply(s, 429, R"({"error":"slow down"})"); };
    NetworkHttpClient http;
    const HttpResponse r = awaitTask(http.postJson(server.url("/"), {}, "{}", 5000));
    QCOMPARE(r.status, 429);
    QCOMPARE(r.body, QByteArray(R"({"error":"slow down"})"));
    QVERIFY(r.error.isEmpty());  // the exchange itself completed
}

void TestHttpClient::overallTimeoutAbortsSlowServer()
{
    RawHttpServer server;
    // Trickles bytes forever: an idle time-out would never fire, the overall one must.
    QTimer trickle;
    QList<QPointer<QTcpSocket>> sockets;
    server.respond = [&](QTcpSocket* s, const QByteArray&) {
        s->write("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
        sockets << s;
    };
    QObject::connect(&trickle, &QTimer::timeout, [&] {
        for (auto& s : sockets)
            if (s)
                s->write("x");
    });
    trickle.start(50);
    NetworkHttpClient http;
    QElapsedTimer clock;
    clock.start();
    const HttpResponse r = awaitTask(http.postJson(server.url("/"), {}, "{}", 600));
    QVERIFY(r.timedOut);
    QVERIFY(!r.error.isEmpty());
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(clock.elapsed() >= 550);
}

void TestHttpClient::multipartStreamsTheFile()
{
    RawHttpServer server;
    server.respond = [](QTcpSocket* s, const QByteArray&) { reply(s, 200, R"({"text":"hi"})"); };
    QTemporaryFile audio;
    QVERIFY(audio.open());
    QByteArray content;
    for (int i = 0; i < 70000; ++i)
        content += char('a' + i % 26);
    audio.write(content);
    audio.flush();

    NetworkHttpClient http;
    const HttpResponse r = awaitTask(http.postMultipart(server.url("/v1/audio/transcriptions"),
                                                    {{"Authorization", "Bearer k"}},
                                                    {{"model", "whisper-1"}, {"response_format", "srt"}},
                                                    {"file", audio.fileName(), "audio.m4a", "audio/mp4"}, 5000));
    QCOMPARE(r.status, 200);
    const QByteArray req = server.requests.value(0);
    const QByteArray head = headerBlock(req);
    QVERIFY(head.contains("Content-Type: multipart/form-data; boundary="));
    QVERIFY(head.contains("Authorization: Bearer k"));
    QVERIFY(req.contains("Content-Disposition: form-data; name=\"model\"\r\n\r\nwhisper-1\r\n"));
    QVERIFY(req.contains("Content-Disposition: form-data; name=\"response_format\"\r\n\r\nsrt\r\n"));
    QVERIFY(req.contains("form-data; name=\"file\"; filename=\"audio.m4a\""));
    QVERIFY(req.contains("Content-Type: audio/mp4\r\n\r\n" + content + "\r\n--"));
}

void TestHttpClient::multipartMissingFileSendsNothing()
{
    RawHttpServer server;
    NetworkHttpClient http;
    const HttpResponse r = awaitTask(
        http.postMultipart(server.url("/"), {}, {}, {"file", "/nonexistent/a.wav", "a.wav", "audio/wav"}, 2000));
    QCOMPARE(r.status, 0);
    QVERIFY(r.error.contains("/nonexistent/a.wav"));
    QTest::qWait(50);
    QVERIFY(server.requests.isEmpty());
}

void TestHttpClient::streamedGetAnnouncesLengthAndChunks()
{
    RawHttpServer server;
    QByteArray body;
    for (int i = 0; i < 3 * 40000; ++i)
        body += char(i % 251);
    server.respond = [&](QTcpSocket* s, const QByteArray&) {
        s->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n");
        // Three pieces, some time apart.
        for (int i = 0; i < 3; ++i)
            QTimer::singleShot(30 * (i + 1), s, [s, piece = body.mid(i * 40000, 40000), i] {
                s->write(piece);
                if (i == 2)
                    s->disconnectFromHost();
            });
    };
    NetworkHttpClient http;
    QList<QPair<int, qint64>> announced;
    QByteArray received;
    int chunks = 0;
    const HttpResponse r = awaitTask(http.getStream(
        server.url("/ggml-base.bin"), [&](int status, qint64 length) { announced << qMakePair(status, length); },
        [&](const QByteArray& chunk) {
            QVERIFY(!announced.isEmpty());  // headers come first
            received += chunk;
            ++chunks;
        },
        5000));
    QCOMPARE(r.status, 200);
    QVERIFY(r.body.isEmpty());
    QCOMPARE(announced, (QList<QPair<int, qint64>>{{200, body.size()}}));
    QCOMPARE(received, body);
    QVERIFY(chunks >= 2);
}

void TestHttpClient::streamedGetCallbackErrorEndsTransfer()
{
    RawHttpServer server;
    server.respond = [](QTcpSocket* s, const QByteArray&) {
        s->write("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n" + QByteArray(1000, 'x'));
    };
    NetworkHttpClient http;
    int calls = 0;
    bool thrown = false;
    try {
        awaitTask(http.getStream(
            server.url("/"), [](int, qint64) {},
            [&](const QByteArray&) {
                ++calls;
                throw std::runtime_error("disk full");
            },
            5000));
    } catch (const std::runtime_error& e) {
        thrown = QByteArray(e.what()) == "disk full";
    }
    QVERIFY(thrown);
    QCOMPARE(calls, 1);
}

void TestHttpClient::unreachableHostIsAnError()
{
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    NetworkHttpClient http;
    const HttpResponse r = awaitTask(http.postJson(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)), {}, "{}", 3000));
    QCOMPARE(r.status, 0);
    QVERIFY(!r.timedOut);
    QVERIFY(!r.error.isEmpty());
}

QTEST_GUILESS_MAIN(TestHttpClient)
#include "tst_http_client.moc"
