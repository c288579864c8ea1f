#pragma once
// Running a piece of work on a thread pool and getting its result as a
// QFuture, with Qt Core alone (the core libraries do not link Qt Concurrent).

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <memory>
#include <utility>

template <typename T, typename Work>
QFuture<T> runInBackground(QThreadPool* pool, Work&& work)
{
    // QThreadPool takes a copyable function and QPromise only moves: share it.
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    pool->start([promise, work = std::forward<Work>(work)]() mutable {
        promise->addResult(work());
        promise->finish();
    });
    return future;
}
