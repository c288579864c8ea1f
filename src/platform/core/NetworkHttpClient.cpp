#include "platform/core/NetworkHttpClient.h"

#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <QCoro/QCoroNetworkReply>

#include <memory>

namespace {
// Posts carry API keys (in headers or the query): a redirect is followed only
// to the same scheme, host and port, so a key never reaches another host.
// Downloads carry none and may follow a redirect to a mirror.
QNetworkRequest makeRequest(const QUrl& url, const HttpHeaders& headers,
                            QNetworkRequest::RedirectPolicy policy = QNetworkRequest::SameOriginRedirectPolicy)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, policy);
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    return request;
}

struct LaterDelete {
    void operator()(QNetworkReply* r) const { r->deleteLater(); }
};
using ReplyOwner = std::unique_ptr<QNetworkReply, LaterDelete>;

int statusOf(QNetworkReply* reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// A quoted multipart parameter value; quotes and line breaks cannot break out of it.
QByteArray quoted(const QByteArray& value)
{
    QByteArray out = value;
    out.replace('\\', "\\\\").replace('"', "\\\"").replace('\r', ' ').replace('\n', ' ');
    return '"' + out + '"';
}
} // namespace

NetworkHttpClient::NetworkHttpClient() = default;

NetworkHttpClient::~NetworkHttpClient()
{
    delete _manager.data();
}

QNetworkAccessManager& NetworkHttpClient::manager()
{
    if (!_manager)
        _manager = new QNetworkAccessManager();
    return *_manager;
}

QCoro::Task<HttpResponse> NetworkHttpClient::finish(QNetworkReply* reply, int timeoutMs, bool keepBody)
{
    bool timedOut = false;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, reply, [&timedOut, reply] {
        timedOut = true;
        reply->abort();
    });
    if (timeoutMs > 0)
        timer.start(timeoutMs);

    co_await reply;  // resumes at once when the reply has already finished
    timer.stop();

    HttpResponse response;
    response.timedOut = timedOut;
    response.status = statusOf(reply);
    if (keepBody && reply->isOpen())
        response.body = reply->readAll();
    for (const auto& pair : reply->rawHeaderPairs())
        response.headers.append({pair.first, pair.second});
    if (timedOut)
        response.error = QStringLiteral("The request timed out after %1 ms").arg(timeoutMs);
    else if (reply->error() != QNetworkReply::NoError && response.status == 0)
        response.error = reply->errorString();
    co_return response;
}

QCoro::Task<HttpResponse> NetworkHttpClient::postJson(QUrl url, HttpHeaders headers, QByteArray body, int timeoutMs)
{
    QNetworkRequest request = makeRequest(url, headers);
    if (!request.hasRawHeader("Content-Type"))
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    ReplyOwner reply(manager().post(request, body));
    co_return co_await finish(reply.get(), timeoutMs, true);
}

QCoro::Task<HttpResponse> NetworkHttpClient::postMultipart(QUrl url, HttpHeaders headers, QList<MultipartField> fields,
                                                           MultipartFile file, int timeoutMs)
{
    auto* upload = new QFile(file.path);
    if (!upload->open(QIODevice::ReadOnly)) {
        HttpResponse failed;
        failed.error = QStringLiteral("Cannot read %1: %2").arg(file.path, upload->errorString());
        delete upload;
        co_return failed;
    }

    auto* multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    upload->setParent(multi);
    for (const MultipartField& field : fields) {
        QHttpPart part;
        part.setRawHeader("Content-Disposition", "form-data; name=" + quoted(field.name));
        part.setBody(field.value);
        multi->append(part);
    }
    QHttpPart filePart;
    const QString fileName = file.fileName.isEmpty() ? QFileInfo(file.path).fileName() : file.fileName;
    filePart.setRawHeader("Content-Disposition",
                          "form-data; name=" + quoted(file.fieldName) + "; filename=" + quoted(fileName.toUtf8()));
    filePart.setRawHeader("Content-Type", file.contentType);
    filePart.setBodyDevice(upload);  // streamed from disk
    multi->append(filePart);

    QNetworkRequest request = makeRequest(url, headers);
    ReplyOwner reply(manager().post(request, multi));
    multi->setParent(reply.get());
    co_return co_await finish(reply.get(), timeoutMs, true);
}

QCoro::Task<HttpResponse> NetworkHttpClient::getStream(QUrl url, std::function<void(int, qint64)> onHeaders,
                                                       std::function<void(const QByteArray&)> onChunk, int timeoutMs)
{
    ReplyOwner owner(manager().get(makeRequest(url, {}, QNetworkRequest::NoLessSafeRedirectPolicy)));
    QNetworkReply* reply = owner.get();
    bool headersSent = false;
    std::exception_ptr callbackError;

    auto announce = [&] {
        if (headersSent)
            return;
        headersSent = true;
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (onHeaders)
            onHeaders(statusOf(reply), length.isValid() ? length.toLongLong() : -1);
    };
    // A callback that throws (a full disk, say) ends the transfer; the error
    // is rethrown to the caller once the reply has closed.
    auto guarded = [&](auto&& step) {
        if (callbackError)
            return;
        try {
            step();
        } catch (...) {
            callbackError = std::current_exception();
            reply->abort();
        }
    };
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
        guarded([&] {
            announce();
            const QByteArray chunk = reply->readAll();
            if (!chunk.isEmpty() && onChunk)
                onChunk(chunk);
        });
    });

    HttpResponse response = co_await finish(reply, timeoutMs, false);
    // A connection lost after the headers arrived (a body cut short) is an
    // error even though a status is known: the caller must not take the
    // chunks it got for the whole body.
    const QNetworkReply::NetworkError networkError = reply->error();
    if (response.error.isEmpty() && !callbackError && networkError > QNetworkReply::NoError &&
        networkError < QNetworkReply::ProxyConnectionRefusedError)
        response.error = reply->errorString();
    if (!callbackError && !response.timedOut && response.error.isEmpty()) {
        guarded([&] {
            announce();
            const QByteArray rest = reply->isOpen() ? reply->readAll() : QByteArray();
            if (!rest.isEmpty() && onChunk)
                onChunk(rest);
        });
    }
    if (callbackError)
        std::rethrow_exception(callbackError);
    co_return response;
}
