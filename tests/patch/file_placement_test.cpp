#include "patch/checked_folders.h"
#include "patch/file_placement.h"
#include "patch/file_stat.h"
#include "patch/patch_failure.h"
#include "support/errors.h"

#include "support/run_task.h"
#include "support/test_files.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quenrith::testing {
namespace {

class FilePlacementTest : public ::testing::Test {
protected:
    std::filesystem::path at(const std::string& relative) const
    {
        return std::filesystem::path(dir.path().toStdString()) / relative;
    }

    FilePlacement::File fileAt(const std::string& relative, const QByteArray& bytes) const
    {
        return {PatchFile{relative, bytes.size(), "", std::nullopt, false}, at(relative), bytes, false};
    }

    // Every entry under the folder, files and folders, relative to it.
    std::vector<std::string> entries() const
    {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(at(""))) {
            if (entry.is_regular_file()) {
                found.push_back(std::filesystem::relative(entry.path(), at("")).generic_string());
            }
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    QTemporaryDir dir;
};

TEST_F(FilePlacementTest, FilesQueuedWhileABatchIsWrittenAllLandOnce)
{
    std::vector<std::string> finished;
    std::mutex finishing;
    std::map<std::string, int> placed;
    std::map<std::string, std::optional<std::int64_t>> seen;
    std::vector<std::string> expected;
    {
        FilePlacement placement(
            [&finished, &finishing](const PatchFile& file, const std::filesystem::path& partial) {
                // Before the rename: the bytes are in the partial file.
                EXPECT_TRUE(std::filesystem::exists(partial));
                // Two batches may run at once.
                const std::lock_guard<std::mutex> lock(finishing);
                finished.push_back(file.path);
            },
            [&placed, &seen](const PatchFile& file, std::optional<std::int64_t> modifiedMs) {
                ++placed[file.path];
                seen[file.path] = modifiedMs;
            });
        // An older file at a target is replaced.
        writeFile(at("pack0/f0.bin"), "old and longer");
        for (int i = 0; i < 300; ++i) {
            const std::string path = "pack" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".bin";
            std::filesystem::create_directories(at(path).parent_path());
            placement.add(fileAt(path, QByteArray(i + 1, char('a' + i % 26))));
            expected.push_back(path);
        }
        runTask(placement.drain());
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries(), expected);
    EXPECT_EQ(readFile(at("pack0/f0.bin")), QByteArray(1, 'a'));
    EXPECT_EQ(readFile(at("pack2/f299.bin")), QByteArray(300, char('a' + 299 % 26)));
    EXPECT_EQ(finished.size(), 300u);
    EXPECT_EQ(placed.size(), 300u);
    for (const auto& [path, times] : placed) {
        EXPECT_EQ(times, 1) << path;
        // The time told is the placed file's own, as the index will record it.
        const std::optional<FileStat> facts = statFile(at(path));
        ASSERT_TRUE(facts.has_value()) << path;
        EXPECT_EQ(seen[path], facts->modifiedMs) << path;
    }
}

TEST_F(FilePlacementTest, AFailureIsToldAtDrainAndByTheNextAdd)
{
    std::vector<std::string> placed;
    FilePlacement placement({}, [&placed](const PatchFile& file, auto) { placed.push_back(file.path); });
    // A folder with something in it cannot be renamed over.
    writeFile(at("blocked/inside.bin"), "x");
    placement.add(fileAt("first.bin", "1"));
    placement.add(fileAt("blocked", "2"));
    placement.add(fileAt("after.bin", "3"));

    EXPECT_THROW(runTask(placement.drain()), FileSystemError);

    EXPECT_EQ(placed, std::vector<std::string>{"first.bin"});
    // Nothing half-made stays: no partial file, nothing queued behind it.
    EXPECT_EQ(entries(), (std::vector<std::string>{"blocked/inside.bin", "first.bin"}));
    EXPECT_THROW(placement.add(fileAt("later.bin", "4")), FileSystemError);
    EXPECT_THROW(runTask(placement.drain()), FileSystemError);
}

// Runs the task until it ends or the time is up; true when it ended. A task
// that ends later only touches what it shares with this wait.
template <typename Task> bool endsWithin(Task&& task, int milliseconds, std::exception_ptr* failure = nullptr)
{
    struct Outcome {
        bool ended = false;
        std::exception_ptr failure;
    };
    auto outcome = std::make_shared<Outcome>();
    auto watch = [](Task inner, std::shared_ptr<Outcome> outcome) -> QCoro::Task<void> {
        try {
            co_await std::move(inner);
        } catch (...) {
            outcome->failure = std::current_exception();
        }
        outcome->ended = true;
    };
    QCoro::Task<void> watching = watch(std::forward<Task>(task), outcome);
    const QDeadlineTimer deadline(milliseconds);
    while (!outcome->ended && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    if (failure) {
        *failure = outcome->failure;
    }
    return outcome->ended;
}

// A slow disk holds the downloads back once what waits passes the bound, and
// lets them go on as soon as it has caught up.
TEST_F(FilePlacementTest, WhatWaitsIsBoundedAndTheDownloadsWait)
{
    std::atomic<bool> diskFree{false};
    FilePlacement placement(
        [&diskFree](const PatchFile&, const std::filesystem::path&) {
            while (!diskFree) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        },
        {}, 1000);
    placement.add(fileAt("a", QByteArray(400, 'a')));
    EXPECT_TRUE(endsWithin(placement.waitForRoom(), 1000)) << "within the bound: no wait";
    placement.add(fileAt("b", QByteArray(400, 'b')));
    placement.add(fileAt("c", QByteArray(400, 'c')));
    EXPECT_FALSE(endsWithin(placement.waitForRoom(), 300)) << "1200 bytes wait for a disk that is stuck";

    diskFree = true;
    EXPECT_TRUE(endsWithin(placement.waitForRoom(), 10'000));
    runTask(placement.drain());
    EXPECT_EQ(entries(), (std::vector<std::string>{"a", "b", "c"}));
}

// A batch that fails outside a file's own placement (here the callback after
// it) ends the drain and the downloads' wait with its failure, never leaves
// them waiting.
TEST_F(FilePlacementTest, AFailingBatchEndsEveryWait)
{
    FilePlacement placement(
        {}, [](const PatchFile&, std::optional<std::int64_t>) { throw std::runtime_error("out of memory"); }, 100);
    placement.add(fileAt("a", QByteArray(400, 'a')));
    std::exception_ptr waited;
    ASSERT_TRUE(endsWithin(placement.waitForRoom(), 10'000, &waited));
    EXPECT_TRUE(waited);
    std::exception_ptr drained;
    ASSERT_TRUE(endsWithin(placement.drain(), 10'000, &drained));
    EXPECT_THROW(std::rethrow_exception(drained), std::runtime_error);
    EXPECT_THROW(placement.add(fileAt("b", "b")), std::runtime_error);
}

// Fewer files than make a batch are not kept waiting for more.
TEST_F(FilePlacementTest, AFewFilesLandWithoutADrain)
{
    int placed = 0;
    FilePlacement placement({}, [&placed](const PatchFile&, auto) { ++placed; });
    for (int i = 0; i < 3; ++i) {
        placement.add(fileAt("f" + std::to_string(i), "bytes"));
    }
    const QDeadlineTimer deadline(10'000);
    while (placed < 3 && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    EXPECT_EQ(placed, 3);
    EXPECT_EQ(entries(), (std::vector<std::string>{"f0", "f1", "f2"}));
}

TEST_F(FilePlacementTest, DestroyedWhileABatchRunsItsFilesStillLand)
{
    int placed = 0;
    {
        FilePlacement placement({}, [&placed](const PatchFile&, auto) { ++placed; });
        for (int i = 0; i < 50; ++i) {
            placement.add(fileAt("f" + std::to_string(i), QByteArray(100, 'z')));
        }
    }
    const QDeadlineTimer deadline(10'000);
    while (placed < 50 && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    EXPECT_EQ(placed, 50);
    EXPECT_EQ(entries().size(), 50u);
}

TEST_F(FilePlacementTest, CheckedFoldersTellWhichTheyMadeUntilSomethingIsKeptThere)
{
    std::filesystem::create_directories(at("old"));
    CheckedFolders folders(at(""));
    folders.prepare(at("old/a.bin"));
    folders.prepare(at("new/deeper/b.bin"));
    folders.prepare(at("new/deeper/c.bin"));
    folders.prepare(at("top.bin"));

    EXPECT_FALSE(folders.isNew(at("old/a.bin")));
    EXPECT_TRUE(folders.isNew(at("new/deeper/c.bin")));
    EXPECT_TRUE(std::filesystem::is_directory(at("new/deeper")));
    // The install folder itself is the player's: never taken for new.
    EXPECT_FALSE(folders.isNew(at("top.bin")));

    folders.keptBeside(at("new/deeper/b.bin"));
    EXPECT_FALSE(folders.isNew(at("new/deeper/c.bin")));
}

TEST_F(FilePlacementTest, CheckedFoldersRefuseALinkOnTheWay)
{
    QTemporaryDir outside;
    std::filesystem::create_symlink(outside.path().toStdString(), at("linked"));
    CheckedFolders folders(at(""));
    try {
        folders.prepare(at("linked/a.bin"));
        FAIL() << "a link on the way was taken";
    } catch (const PatchException& refused) {
        EXPECT_EQ(refused.failure, PatchFailure::unsafePath);
    }
}

} // namespace
} // namespace quenrith::testing
