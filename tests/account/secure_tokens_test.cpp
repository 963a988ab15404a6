/*
 * Checks SecureTokens against FakeTokenStorage: when a token reaches the storage, when it lives in
 * memory only, and what the caller sees if the storage fails or stays silent. Objects made in one
 * test share the same fake, so a second make() stands for the next program run: stored entries
 * survive, memory copies do not. A last table covers the deletion of the old session file.
 */
#include "account/secure_tokens.h"

#include "fake_token_storage.h"
#include "qt_printers.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <fstream>

using namespace std::chrono_literals;
using quenrith::SecureTokens;
using quenrith::TokenStorageError;
using quenrith::testing::FakeTokenStorage;
using quenrith::testing::runTask;

namespace {

constexpr auto shortTimeout = 150ms;
const QString key = QStringLiteral("refresh_token");

class SecureTokensTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeTokenStorage> storage = std::make_shared<FakeTokenStorage>();

    SecureTokens make() const { return SecureTokens(storage, shortTimeout); }
};

} // namespace

TEST_F(SecureTokensTest, EmptyStorageReadsAsNothing)
{
    SecureTokens tokens = make();
    EXPECT_EQ(runTask(tokens.read()), std::nullopt);
    EXPECT_EQ(storage->calls, QStringList{"read refresh_token"});
}

TEST_F(SecureTokensTest, WrittenTokenIsStoredAndFoundByTheNextRun)
{
    SecureTokens tokens = make();
    runTask(tokens.write("t1"));
    EXPECT_EQ(storage->entries.value(key), "t1");
    EXPECT_EQ(runTask(tokens.read()), "t1");

    SecureTokens nextRun = make();
    EXPECT_EQ(runTask(nextRun.read()), "t1");
}

TEST_F(SecureTokensTest, ReadDoesNotCacheTheStoredValue)
{
    storage->entries.insert(key, "old");
    SecureTokens tokens = make();
    EXPECT_EQ(runTask(tokens.read()), "old");
    // Changed directly in the storage, so a cached "old" would show up in the next read.
    storage->entries.insert(key, "changed");
    EXPECT_EQ(runTask(tokens.read()), "changed");
}

TEST_F(SecureTokensTest, FailingStorageKeepsTheTokenInMemoryOnly)
{
    storage->failWrites = true;
    storage->failReads = true;
    SecureTokens tokens = make();
    runTask(tokens.write("t1"));
    // Storage reads fail here, so the token must come from memory, and reading it twice shows that
    // a read does not use it up.
    EXPECT_EQ(runTask(tokens.read()), "t1");
    EXPECT_EQ(runTask(tokens.read()), "t1");
    EXPECT_TRUE(storage->entries.isEmpty());

    SecureTokens nextRun = make();
    // A new object has no memory copy, and the failed storage read counts as nothing stored
    // instead of throwing.
    EXPECT_EQ(runTask(nextRun.read()), std::nullopt);
}

TEST_F(SecureTokensTest, FailedClearReachesTheCallerAndForgetsTheMemoryCopy)
{
    storage->entries.insert(key, "old");
    SecureTokens tokens = make();
    runTask(tokens.write("new"));
    storage->failRemoves = true;
    storage->failWrites = true;
    EXPECT_THROW(runTask(tokens.clear()), TokenStorageError);
    // The memory copy is gone; the storage is consulted again and still answers.
    EXPECT_EQ(runTask(tokens.read()), "new");
    // The answer "new" could also have come from a memory copy. Changing the entry tells the two
    // apart: only the storage can answer "old" now.
    storage->entries.insert(key, "old");
    EXPECT_EQ(runTask(tokens.read()), "old");
}

TEST_F(SecureTokensTest, ClearRemovesTheStoredEntry)
{
    storage->entries.insert(key, "old");
    SecureTokens tokens = make();
    runTask(tokens.clear());
    EXPECT_TRUE(storage->entries.isEmpty());
    EXPECT_EQ(runTask(tokens.read()), std::nullopt);
}

// Every operation gives up after the time-out when the storage never answers:
// read as nothing stored, write silently (memory only), clear with a failure.
TEST_F(SecureTokensTest, SilentStorageIsGivenUpAfterTheTimeOut)
{
    // An entry exists, so the empty read below comes from the time-out and not from an empty
    // storage.
    storage->entries.insert(key, "stored");
    storage->silent = true;
    SecureTokens tokens = make();
    QElapsedTimer elapsed;

    elapsed.start();
    EXPECT_EQ(runTask(tokens.read()), std::nullopt);
    // The bound lies 20 ms below the time-out of 150 ms to allow for a timer that fires a little
    // early.
    EXPECT_GE(elapsed.elapsed(), 130);
    EXPECT_LT(elapsed.elapsed(), 3000);

    elapsed.restart();
    runTask(tokens.write("fresh"));
    EXPECT_GE(elapsed.elapsed(), 130);
    // The storage is still silent, so only the memory copy can supply this token.
    EXPECT_EQ(runTask(tokens.read()), "fresh");

    elapsed.restart();
    EXPECT_THROW(runTask(tokens.clear()), TokenStorageError);
    EXPECT_GE(elapsed.elapsed(), 130);
    // Called while tokens is still in scope, so operations left parked in the fake can end before
    // it is destroyed.
    storage->release();
}

TEST_F(SecureTokensTest, ReadDuringAPendingWriteSeesTheNewToken)
{
    storage->silent = true;
    SecureTokens tokens = make();
    auto both = [](SecureTokens* tokens) -> QCoro::Task<std::optional<QString>> {
        // A QCoro task starts running at once, without being awaited, so the write is already
        // under way when the read begins.
        QCoro::Task<void> writing = tokens->write("fresh");
        std::optional<QString> seen = co_await tokens->read();
        co_await std::move(writing);
        co_return seen;
    };
    EXPECT_EQ(runTask(both(&tokens)), "fresh");
    storage->release();
}

struct OldFileCase {
    const char* name;
    bool makeHome;
    bool makeFile;
    bool fileIsFolder;
};

class RemoveOldFile : public ::testing::TestWithParam<OldFileCase> { };

TEST_P(RemoveOldFile, DeletesTheFileOrCompletesQuietly)
{
    const OldFileCase& row = GetParam();
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const std::filesystem::path home = std::filesystem::path(root.path().toStdString()) / "Quenrith";
    const std::filesystem::path file = home / "session.bin";
    if (row.makeHome) {
        std::filesystem::create_directories(home);
    }
    if (row.makeFile) {
        // The temporary stream closes at the end of this statement, so the file is not held open
        // when it is removed.
        std::ofstream(file) << "old token";
        ASSERT_TRUE(std::filesystem::exists(file));
    }
    if (row.fileIsFolder) {
        // A folder with something in it cannot be deleted like a plain file, which makes the
        // removal fail; the test asks only that no exception escapes.
        std::filesystem::create_directories(file / "inside");
    }
    EXPECT_NO_THROW(SecureTokens::removeOldFile(home));
    if (row.makeFile) {
        EXPECT_FALSE(std::filesystem::exists(file));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RemoveOldFile,
    ::testing::Values(OldFileCase{"fileThere", true, true, false}, OldFileCase{"noFile", true, false, false},
        OldFileCase{"noHome", false, false, false}, OldFileCase{"nonEmptyFolderInItsPlace", true, false, true}),
    [](const auto& info) { return std::string(info.param.name); });
