#include "account/keychain_storage.h"

#include "support/signal_wait.h"

#include <qt6keychain/keychain.h>

#include <memory>
#include <string>
#include <utility>

namespace quenrith {

namespace {

// Starts the job and waits for its finished signal. The job is owned here,
// not deleted by itself, so it stays valid until we have read its result.
QCoro::Task<void> run(QKeychain::Job* job)
{
    bool finished = false;
    QObject::connect(job, &QKeychain::Job::finished, job, [&finished] { finished = true; });
    job->start();
    while (!finished) {
        SignalWait wait;
        wait.on(job, &QKeychain::Job::finished);
        co_await wait.fired();
    }
}

[[noreturn]] void fail(const char* what, const QKeychain::Job& job)
{
    // The error text names the key at most, never the value.
    throw TokenStorageError(std::string(what) + ": " + job.errorString().toStdString());
}

template <typename J> std::unique_ptr<J> makeJob(const QString& service, const QString& key)
{
    auto job = std::make_unique<J>(service);
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

} // namespace

KeychainStorage::KeychainStorage(QString service)
    : service_(std::move(service))
{
}

QCoro::Task<std::optional<QString>> KeychainStorage::read(QString key)
{
    auto job = makeJob<QKeychain::ReadPasswordJob>(service_, key);
    co_await run(job.get());
    if (job->error() == QKeychain::EntryNotFound) {
        co_return std::nullopt;
    }
    if (job->error() != QKeychain::NoError) {
        fail("Reading the protected storage failed", *job);
    }
    co_return job->textData();
}

QCoro::Task<void> KeychainStorage::write(QString key, QString value)
{
    auto job = makeJob<QKeychain::WritePasswordJob>(service_, key);
    job->setTextData(value);
    co_await run(job.get());
    if (job->error() != QKeychain::NoError) {
        fail("Writing the protected storage failed", *job);
    }
}

QCoro::Task<void> KeychainStorage::remove(QString key)
{
    auto job = makeJob<QKeychain::DeletePasswordJob>(service_, key);
    co_await run(job.get());
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) {
        fail("Deleting from the protected storage failed", *job);
    }
}

} // namespace quenrith
