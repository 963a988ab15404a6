#include "patch/partial_file.h"
#include "support/errors.h"
#include "support/sha256.h"

#include "support/random_bytes.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <csignal>
#include <fstream>
#include <sstream>

#include <sys/resource.h>

using quenrith::FileSystemError;
using quenrith::PartialFile;
using quenrith::testing::randomBytes;
using quenrith::testing::runTask;

namespace {

std::string contentOf(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// Writes data in pieces of the given size, then finishes the file.
QCoro::Task<std::string> writeInPieces(PartialFile* file, std::string data, std::size_t piece)
{
    for (std::size_t at = 0; at < data.size(); at += piece) {
        co_await file->write(QByteArray::fromStdString(data.substr(at, piece)));
    }
    co_return co_await file->finish();
}

} // namespace

class PartialFileWrites : public ::testing::TestWithParam<std::size_t> { };

// More than the queue holds, so the writer falls behind and the download waits.
TEST_P(PartialFileWrites, FileAndDigestHoldExactlyTheBytesInOrder)
{
    QTemporaryDir folder;
    const std::filesystem::path path = folder.filePath("blob.part").toStdString();
    const std::filesystem::path target = folder.filePath("blob").toStdString();
    const std::string data = randomBytes(20 << 20, 7);
    {
        PartialFile file(path);
        EXPECT_EQ(runTask(writeInPieces(&file, data, GetParam())), quenrith::sha256Hex(data));
        file.moveTo(target);
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(contentOf(target), data);
}

INSTANTIATE_TEST_SUITE_P(PieceSizes, PartialFileWrites, ::testing::Values(7777, 1 << 20, 5 << 20));

TEST(PartialFile, IsRemovedUnlessMovedIntoPlace)
{
    QTemporaryDir folder;
    const std::filesystem::path path = folder.filePath("blob.part").toStdString();
    {
        PartialFile file(path);
        runTask(writeInPieces(&file, randomBytes(3 << 20, 1), 4096));
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    {
        // Dropped with a batch possibly still being written.
        PartialFile file(path);
        runTask(file.write(QByteArray(1 << 20, 'x')));
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(PartialFile, WriteFailureIsAFileSystemError)
{
    QTemporaryDir folder;
    const std::filesystem::path path = folder.filePath("blob.part").toStdString();
    // Files may grow to 64 KiB only: a larger write fails as on a full disk.
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit lowered = saved;
    lowered.rlim_cur = 64 << 10;
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &lowered), 0);
    EXPECT_THROW(
        {
            PartialFile file(path);
            runTask(writeInPieces(&file, randomBytes(1 << 20, 2), 64 << 10));
        },
        FileSystemError);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(std::filesystem::exists(path));
}

// A leftover partial file that is a link is removed as a link: the bytes
// never reach what it points to.
TEST(PartialFile, LeftoverLinkIsNeverWrittenThrough)
{
    QTemporaryDir folder;
    const std::filesystem::path path = folder.filePath("blob.part").toStdString();
    const std::filesystem::path target = folder.filePath("elsewhere").toStdString();
    std::ofstream(target, std::ios::binary) << "keep";
    std::filesystem::create_symlink(target, path);
    PartialFile file(path);
    runTask(file.write(QByteArray("new")));
    runTask(file.finish());
    EXPECT_EQ(contentOf(target), "keep");
    EXPECT_FALSE(std::filesystem::is_symlink(path));
}

// Kept bytes are continued only in a plain file of one name. A link put in
// its place after the look (a race), symbolic or hard, is refused when the
// file is opened, and what it leads to keeps its bytes.
TEST(PartialFile, ContinuesOnlyAPlainFileOfOneName)
{
    const std::string blob(64, 'a');
    for (const char* kind : {"plain", "symbolic", "hard"}) {
        SCOPED_TRACE(kind);
        QTemporaryDir folder;
        const std::filesystem::path path = folder.filePath("blob.part").toStdString();
        const std::filesystem::path outside = folder.filePath("elsewhere").toStdString();
        std::ofstream(outside, std::ios::binary) << "kept";
        std::ofstream(folder.filePath("blob.part.blob").toStdString(), std::ios::binary) << blob;
        if (kind == std::string("plain")) {
            std::filesystem::copy_file(outside, path);
        } else if (kind == std::string("symbolic")) {
            std::filesystem::create_symlink(outside, path);
        } else {
            std::filesystem::create_hard_link(outside, path);
        }
        const bool plain = kind == std::string("plain");
        EXPECT_EQ(PartialFile::keptOf(path, blob, 10), plain ? 4 : 0);
        if (plain) {
            PartialFile file(path, blob, 4);
            runTask(file.write(QByteArray("more")));
            runTask(file.finish());
            file.keep();
            EXPECT_EQ(contentOf(path), "keptmore");
        } else {
            EXPECT_THROW(PartialFile(path, blob, 4), FileSystemError);
        }
        EXPECT_EQ(contentOf(outside), "kept");
    }
}

TEST(PartialFile, MissingFolderIsAFileSystemError)
{
    QTemporaryDir folder;
    EXPECT_THROW(PartialFile(folder.filePath("missing/blob.part").toStdString()), FileSystemError);
}
