#pragma once

#include "secrets.h"
#include "store.h"

#include <QStringList>
#include <QTextStream>

#include <stdexcept>

// quenrith-server admin: what the studio sets by hand (invites, accounts,
// characters, friends, the world, whether sign-up needs an invite).
namespace quenrith::server {

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

QString adminUsage();

// arguments: the command and its own arguments, e.g. {"add-invite", "--uses",
// "5"}. Prints what it made to out. UsageError for arguments it cannot use
// (an unknown account or character is one too).
void runAdmin(
    Store& store, const QStringList& arguments, QTextStream& out, PasswordCost cost = PasswordCost::interactive());

} // namespace quenrith::server
