// The administration command: what it makes, and what it refuses.

#include "server_fixture.h"

namespace quenrith::testing {
namespace {

class Admin : public ServerFixture { };

TEST_F(Admin, InvitesAndAccounts)
{
    EXPECT_EQ(admin({"add-invite", "--code", "guild-2026", "--uses", "2"}), QStringLiteral("GUILD-2026"));
    for (const char* email : {"a@example.org", "b@example.org"}) {
        EXPECT_EQ(post(QStringLiteral("auth/register"),
                      Json{{"email", email}, {"password", "0123456789"}, {"inviteCode", "guild-2026"}})
                      .status,
            200);
    }
    EXPECT_EQ(codeOf(post(QStringLiteral("auth/register"),
                  Json{{"email", "c@example.org"}, {"password", "0123456789"}, {"inviteCode", "GUILD-2026"}})),
        "invalid_invite");

    const QString password = admin({"add-account", "Demo@Example.org"});
    EXPECT_EQ(password.size(), 16);
    EXPECT_EQ(
        post(QStringLiteral("auth/login"), Json{{"email", "demo@example.org"}, {"password", password.toStdString()}})
            .status,
        200);
}

TEST_F(Admin, RefusesWhatItCannotUse)
{
    admin({"add-account", "a@example.org"});
    admin({"add-character", "a@example.org", "Brannoc"});
    const QStringList refused[] = {
        {},
        {"launch-rockets"},
        {"add-invite", "--uses", "0"},
        {"add-invite", "--uses", "many"},
        {"add-invite", "--colour", "red"},
        {"add-invite", "--uses"},
        {"add-account", "not-an-address"},
        {"add-account", "a@example.org"},
        {"add-character", "nobody@example.org", "Ilse"},
        {"add-character", "a@example.org", "Brannoc"},
        {"add-character", "a@example.org", "Ilse", "--xp", "-5"},
        {"add-friend", "a@example.org", "Nobody"},
        {"set-world", "Vael", "many", "2000"},
        {"set-world", "Vael", "10"},
        {"set-invite-required", "maybe"},
    };
    for (const QStringList& arguments : refused) {
        EXPECT_THROW(admin(arguments), server::UsageError) << arguments.join(' ').toStdString();
    }
}

} // namespace
} // namespace quenrith::testing
