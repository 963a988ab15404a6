#include "account/keychain_storage.h"
#include "account/secure_tokens.h"

#include "support/run_task.h"

#include <gtest/gtest.h>

#include <cstdlib>

using quenrith::KeychainStorage;
using quenrith::SecureTokens;
using quenrith::testing::runTask;

// Runs against the real Secret Service. scripts/with-keyring (used by
// scripts/test) starts an unlocked keyring on a private session bus and sets
// QUENRITH_TEST_KEYRING=1; then a missing bus or keyring is a failure, never a
// skip. Run by hand without the variable, the test is skipped.
TEST(KeychainStorage, KeepsTheTokenInTheRealSecretService)
{
    if (qgetenv("QUENRITH_TEST_KEYRING") != "1") {
        GTEST_SKIP() << "Set QUENRITH_TEST_KEYRING=1 (scripts/with-keyring does) to test the real keyring";
    }
    ASSERT_FALSE(qgetenv("DBUS_SESSION_BUS_ADDRESS").isEmpty())
        << "No D-Bus session bus: run the tests through scripts/test or "
           "dbus-run-session -- scripts/with-keyring";

    const QString key = QStringLiteral("refresh_token");
    auto storage = std::make_shared<KeychainStorage>(QStringLiteral("Quenrith Launcher test"));
    try {
        runTask(storage->remove(key));
        runTask(storage->write(key, QStringLiteral("r-\u00e9\u4e2d-1")));
    } catch (const std::exception& error) {
        FAIL() << "The Secret Service cannot be used (is gnome-keyring running and unlocked?): " << error.what();
    }
    EXPECT_EQ(runTask(storage->read(key)), QStringLiteral("r-\u00e9\u4e2d-1"));

    // A new run finds the token through the token store.
    SecureTokens nextRun(std::make_shared<KeychainStorage>(QStringLiteral("Quenrith Launcher test")));
    EXPECT_EQ(runTask(nextRun.read()), QStringLiteral("r-\u00e9\u4e2d-1"));
    runTask(nextRun.clear());

    EXPECT_EQ(runTask(storage->read(key)), std::nullopt);
    // Deleting what is not there counts as done.
    EXPECT_NO_THROW(runTask(storage->remove(key)));
}
