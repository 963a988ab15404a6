/*
 * Checks statFile against real entries on disk. Each test makes a temporary folder, puts a file or
 * folder in it, and compares what statFile reports with what was just written. Times go in as
 * 100-ns ticks through setWriteTime and are expected back as milliseconds since 1970. The folder
 * object is declared first in each test, so its destructor runs last and clears up after the
 * checks.
 */
#include "patch/file_stat_info.h"

#include "support/errors.h"

#include "windows_test_files.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using quenrith::statFile;

namespace {

// 100-ns intervals between 1601-01-01 and 1970-01-01.
constexpr std::int64_t unixEpochIn100ns = 116444736000000000;

using quenrith::windows_test::writeBytes;

// The base class adds only the process id to this prefix, so two of these alive at once in one
// program would share a folder, and making the second would empty the first.
class TempFolder : public quenrith::windows_test::TempFolder {
public:
    TempFolder()
        : quenrith::windows_test::TempFolder(L"quenrith-stat-")
    {
    }
};

// Sets the last-write time, in 100-ns ticks since 1970 (negative before).
void setWriteTime(const fs::path& path, std::int64_t ticksSince1970)
{
    // OPEN_EXISTING makes a missing file fail here instead of being created, and the right to
    // write attributes is all SetFileTime needs.
    const HANDLE file = ::CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // The shift comes before the unsigned cast: -5 becomes 116444735999999995, still positive, so
    // times shortly before 1970 survive.
    const auto ticks = static_cast<std::uint64_t>(ticksSince1970 + unixEpochIn100ns);
    FILETIME time{static_cast<DWORD>(ticks & 0xffffffffu), static_cast<DWORD>(ticks >> 32)};
    // The result is kept so that the handle is closed before the assertion, which returns from the
    // function when it fails.
    const bool set = ::SetFileTime(file, nullptr, nullptr, &time);
    ::CloseHandle(file);
    ASSERT_TRUE(set);
}

} // namespace

TEST(FileStatInfo, ReadsSizeAndMillisecondTimeOfANonAsciiName)
{
    const TempFolder folder;
    const fs::path file
        = folder.path() / L"d\u00e9j\u00e0 \u041a\u043e\u0440\u0432\u0435\u0441\u0441\u0430\u043d \u2603.pak";
    writeBytes(file, "12345");

    // A millisecond is 10,000 ticks. Plain integer division would turn -5 into 0, so that row
    // tells rounding down from truncation.
    struct TimeCase {
        std::int64_t ticks;
        std::int64_t expectedMs;
    };
    // 2021-03-04 05:06:07.891 plus 234.5 microseconds, rounded down; and just
    // before 1970, which rounds down to -1.
    for (const TimeCase row : {TimeCase{16148343678912345, 1614834367891}, TimeCase{-5, -1}, TimeCase{0, 0}}) {
        setWriteTime(file, row.ticks);
        const auto stat = statFile(file);
        ASSERT_TRUE(stat.has_value());
        EXPECT_TRUE(stat->isRegular);
        EXPECT_EQ(stat->size, 5);
        EXPECT_EQ(stat->modifiedMs, row.expectedMs) << row.ticks;
    }
}

TEST(FileStatInfo, ReadsSizesBeyondFourGigabytes)
{
    const TempFolder folder;
    const fs::path file = folder.path() / L"large.bin";
    writeBytes(file, "");
    // 5368709127 bytes. The low 32 bits alone would read as 1073741831, so a lost high half shows
    // up.
    const std::uintmax_t size = (std::uintmax_t{5} << 30) + 7;
    fs::resize_file(file, size);
    const auto stat = statFile(file);
    ASSERT_TRUE(stat.has_value());
    EXPECT_EQ(stat->size, static_cast<std::int64_t>(size));
}

TEST(FileStatInfo, TellsFoldersAndMissingPaths)
{
    const TempFolder folder;
    const fs::path sub = folder.path() / L"\u00e9t\u00e9";
    fs::create_directory(sub);
    const auto stat = statFile(sub);
    ASSERT_TRUE(stat.has_value());
    EXPECT_FALSE(stat->isRegular);

    EXPECT_EQ(statFile(folder.path() / L"missing.bin"), std::nullopt);
    // Here the parent folder is missing too, which Windows reports with a different error code
    // than a missing file.
    EXPECT_EQ(statFile(folder.path() / L"missing" / L"x.bin"), std::nullopt);
}
