#pragma once

#include "secrets.h"
#include "store.h"

#include <QDateTime>
#include <QStringList>
#include <QTextStream>

#include <functional>
#include <stdexcept>

// quenrith-server admin: what the studio sets by hand (invites, accounts,
// characters, friends, the world, whether sign-up needs an invite), what an
// operator does for a player (unlock, end sign-ins, disable, reset the
// password, look an account up) and backups.
namespace quenrith::server {

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

QString adminUsage();

// What a command uses besides its arguments.
struct AdminContext {
    PasswordCost cost = PasswordCost::interactive();
    std::function<qint64()> clock = [] { return QDateTime::currentSecsSinceEpoch(); };
    // Where reset-password --stdin reads the new password; none: refused.
    QTextStream* in = nullptr;
};

// arguments: the command and its own arguments, e.g. {"add-invite", "--uses",
// "5"}. Prints what it made to out, and never a password hash. UsageError
// for arguments it cannot use (an unknown account or character is one too);
// StoreError when the database fails (or a backup's file exists).
void runAdmin(Store& store, const QStringList& arguments, QTextStream& out, const AdminContext& context);
void runAdmin(
    Store& store, const QStringList& arguments, QTextStream& out, PasswordCost cost = PasswordCost::interactive());

} // namespace quenrith::server
