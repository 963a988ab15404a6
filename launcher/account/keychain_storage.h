#pragma once

#include "account/token_storage.h"

#include <QString>

// The platform's protected per-user storage through QtKeychain: Credential
// Manager on Windows, the Secret Service elsewhere. Never falls back to
// plain-text storage.
namespace quenrith {

class KeychainStorage : public TokenStorage {
public:
    static constexpr const char* defaultService = "Quenrith Launcher";

    explicit KeychainStorage(QString service = QString::fromLatin1(defaultService));

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

private:
    QString service_;
};

} // namespace quenrith
