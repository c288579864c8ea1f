#pragma once
// HTTP client over QNetworkAccessManager. Every request has an overall
// time-out (not only an idle one): when it runs out the request is aborted and
// the response says timedOut. Posts follow redirects only to the same origin;
// downloads follow them unless they lead from HTTPS to HTTP.

#include "platform/core/Services.h"

#include <QNetworkAccessManager>
#include <QPointer>

class QNetworkReply;

class NetworkHttpClient final : public HttpClient {
public:
    NetworkHttpClient();
    ~NetworkHttpClient() override;

    QCoro::Task<HttpResponse> postJson(QUrl url, HttpHeaders headers, QByteArray body, int timeoutMs) override;
    QCoro::Task<HttpResponse> postMultipart(QUrl url, HttpHeaders headers, QList<MultipartField> fields,
                                            MultipartFile file, int timeoutMs) override;
    QCoro::Task<HttpResponse> getStream(QUrl url, std::function<void(int, qint64)> onHeaders,
                                        std::function<void(const QByteArray&)> onChunk, int timeoutMs) override;

private:
    QNetworkAccessManager& manager();
    // Waits for the reply with the overall time-out and collects the response.
    static QCoro::Task<HttpResponse> finish(QNetworkReply* reply, int timeoutMs, bool keepBody);

    QPointer<QNetworkAccessManager> _manager;
};
