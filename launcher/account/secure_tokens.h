#pragma once

#include "account/token_storage.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

// Keeps the account server's refresh token between runs, in the protected
// per-user storage under the key "refresh_token", with a copy in memory. It
// is the only place a token is written to disk; the token is never logged
// and never put in an exception's text.
namespace quenrith {

class SecureTokens {
public:
    static constexpr std::chrono::milliseconds storageTimeout{10'000};

    explicit SecureTokens(std::shared_ptr<TokenStorage> storage, std::chrono::milliseconds timeout = storageTimeout);

    // The in-memory copy when set, otherwise the stored value (not copied
    // into memory). A failing or silent storage reads as nothing stored.
    QCoro::Task<std::optional<QString>> read();

    // Sets the in-memory copy, then stores the token. A failing or silent
    // storage leaves the token in memory only; this never fails.
    QCoro::Task<void> write(QString token);

    // Forgets the in-memory copy, then deletes the stored entry.
    // TokenStorageError when the storage fails or does not answer in time;
    // the in-memory copy is gone all the same.
    QCoro::Task<void> clear();

    // Deletes the obsolete token file "session.bin" that earlier launchers
    // left in home, without reading it. Never fails for file-system reasons.
    static void removeOldFile(const std::filesystem::path& home);

private:
    std::shared_ptr<TokenStorage> storage_;
    std::chrono::milliseconds timeout_;
    std::optional<QString> _refreshToken;
};

} // namespace quenrith
