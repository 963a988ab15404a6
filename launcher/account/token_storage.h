#pragma once

#include "support/errors.h"

#include <QCoroTask>
#include <QString>

#include <optional>

// The platform's protected per-user key-value storage, as the token store
// sees it: one text value per key.
namespace quenrith {

// The storage could not be used, or did not answer in time.
class TokenStorageError : public RecoverableError {
public:
    using RecoverableError::RecoverableError;
};

class TokenStorage {
public:
    virtual ~TokenStorage() = default;

    // The value stored under key, or nothing when there is no entry.
    // TokenStorageError when the storage fails.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;

    // Stores value under key, replacing what was there. TokenStorageError
    // when the storage fails.
    virtual QCoro::Task<void> write(QString key, QString value) = 0;

    // Deletes the entry; a missing entry counts as deleted. TokenStorageError
    // when the storage fails.
    virtual QCoro::Task<void> remove(QString key) = 0;
};

} // namespace quenrith
