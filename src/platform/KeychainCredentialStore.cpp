#include "platform/KeychainCredentialStore.h"

#include <QCoreApplication>

#include <QCoro/QCoroSignal>

#include <qt6keychain/keychain.h>

namespace {
// Starts the job and waits for it; the job deletes itself afterwards.
QCoro::Task<void> runJob(QKeychain::Job* job)
{
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    job->deleteLater();
}

CredentialResult failureOf(QKeychain::Job* job)
{
    CredentialResult r;
    r.ok = false;
    r.error = job->errorString();
    return r;
}
} // namespace

KeychainCredentialStore::KeychainCredentialStore(QString service) : _service(std::move(service)) {}

QString KeychainCredentialStore::service() const
{
    return _service.isEmpty() ? QCoreApplication::applicationName() : _service;
}

QCoro::Task<CredentialResult> KeychainCredentialStore::read(QString key)
{
    auto* job = new QKeychain::ReadPasswordJob(service());
    job->setKey(key);
    co_await runJob(job);
    if (job->error() == QKeychain::EntryNotFound)
        co_return CredentialResult{true, std::nullopt, {}};
    if (job->error() != QKeychain::NoError)
        co_return failureOf(job);
    co_return CredentialResult{true, job->textData(), {}};
}

QCoro::Task<CredentialResult> KeychainCredentialStore::write(QString key, QString value)
{
    auto* job = new QKeychain::WritePasswordJob(service());
    job->setKey(key);
    job->setTextData(value);
    co_await runJob(job);
    if (job->error() != QKeychain::NoError)
        co_return failureOf(job);
    co_return CredentialResult{true, value, {}};
}

QCoro::Task<CredentialResult> KeychainCredentialStore::remove(QString key)
{
    auto* job = new QKeychain::DeletePasswordJob(service());
    job->setKey(key);
    co_await runJob(job);
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        co_return failureOf(job);
    co_return CredentialResult{true, std::nullopt, {}};
}
