#include "account/secure_tokens.h"

#include "account/shared_outcome.h"

#include <system_error>
#include <utility>

namespace quenrith {

namespace {

const QString refreshTokenKey = QStringLiteral("refresh_token");

// Storage writes and deletes report "done" as a value, so their outcome can be
// waited for with a time-out like a read.
QCoro::Task<bool> asDone(QCoro::Task<void> task)
{
    co_await std::move(task);
    co_return true;
}

// Runs a storage operation and waits for it at most timeout. The operation
// keeps the storage alive while it runs on after a time-out.
template <typename T>
QCoro::Task<T> within(QCoro::Task<T> task, std::shared_ptr<TokenStorage> storage, std::chrono::milliseconds timeout)
{
    auto keepAlive = [](QCoro::Task<T> inner, std::shared_ptr<TokenStorage>) -> QCoro::Task<T> {
        co_return co_await std::move(inner);
    };
    auto outcome = SharedOutcome<T>::start(keepAlive(std::move(task), std::move(storage)));
    const bool answered = co_await SharedOutcome<T>::wait(outcome, timeout);
    if (!answered) {
        throw TokenStorageError("The protected storage did not answer in time");
    }
    co_return outcome->value();
}

} // namespace

SecureTokens::SecureTokens(std::shared_ptr<TokenStorage> storage, std::chrono::milliseconds timeout)
    : storage_(std::move(storage))
    , timeout_(timeout)
{
}

QCoro::Task<std::optional<QString>> SecureTokens::read()
{
    if (_refreshToken) {
        // A copy: QCoro 0.8 moves from an lvalue given to co_return.
        co_return std::optional<QString>(_refreshToken);
    }
    try {
        co_return co_await within(storage_->read(refreshTokenKey), storage_, timeout_);
    } catch (const RecoverableError&) {
        co_return std::nullopt;
    }
}

QCoro::Task<void> SecureTokens::write(QString token)
{
    _refreshToken = token;
    try {
        co_await within(asDone(storage_->write(refreshTokenKey, std::move(token))), storage_, timeout_);
    } catch (const RecoverableError&) {
        // Memory only: this run stays signed in, the next finds no sign-in.
    }
}

QCoro::Task<void> SecureTokens::clear()
{
    _refreshToken.reset();
    co_await within(asDone(storage_->remove(refreshTokenKey)), storage_, timeout_);
}

void SecureTokens::removeOldFile(const std::filesystem::path& home)
{
    std::error_code ignored;
    std::filesystem::remove(home / "session.bin", ignored);
}

} // namespace quenrith
