#include "patch/install_files.h"

#include "patch/file_stat_info.h"
#include "patch/patch_failure.h"
#include "support/errors.h"

#include "windows_test_files.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;
using namespace quenrith;
using namespace quenrith::install_files;

namespace {

using quenrith::windows_test::writeBytes;

class TempFolder : public quenrith::windows_test::TempFolder {
public:
    TempFolder()
        : quenrith::windows_test::TempFolder(L"quenrith-links-")
    {
    }
};

std::string readBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

} // namespace

TEST(InstallFiles, TellsFilesFoldersAndMissingEntries)
{
    const TempFolder folder;
    writeBytes(folder.path() / L"a.pak", "a");
    fs::create_directories(folder.path() / L"dir");
    EXPECT_EQ(entryKind(folder.path() / L"a.pak"), EntryKind::file);
    EXPECT_EQ(entryKind(folder.path() / L"dir"), EntryKind::folder);
    EXPECT_EQ(entryKind(folder.path() / L"gone"), EntryKind::missing);
    EXPECT_EQ(entryKind(folder.path() / L"gone" / L"deeper"), EntryKind::missing);
}

// Names that differ in case name one file on Windows, also beyond ASCII; the
// identity says so where comparing the names would not.
TEST(InstallFiles, IdentityIsTheFileNotTheName)
{
    const TempFolder folder;
    writeBytes(folder.path() / L"\u00dc.pak", "u");
    writeBytes(folder.path() / L"other.pak", "o");
    ASSERT_TRUE(
        ::CreateHardLinkW((folder.path() / L"second.pak").c_str(), (folder.path() / L"other.pak").c_str(), nullptr));
    const auto upper = fileIdentity(folder.path() / L"\u00dc.pak");
    ASSERT_TRUE(upper.has_value());
    EXPECT_EQ(fileIdentity(folder.path() / L"\u00fc.PAK"), upper);
    EXPECT_NE(fileIdentity(folder.path() / L"other.pak"), upper);
    EXPECT_EQ(fileIdentity(folder.path() / L"second.pak"), fileIdentity(folder.path() / L"other.pak"));
    EXPECT_FALSE(fileIdentity(folder.path() / L"gone").has_value());
}

// A partial file dropped while it is still open (a batch still being written)
// is gone once the last handle closes: deleting it by name would fail.
TEST(InstallFiles, DiscardedOpenFileIsDeleted)
{
    const TempFolder folder;
    const fs::path path = folder.path() / L"x.part";
    {
        NewFile file(path);
        file.write("some bytes");
        file.discard();
    }
    EXPECT_FALSE(fs::exists(path));
    // And the next attempt can make it again.
    NewFile again(path);
    again.write("again");
    again.close();
    EXPECT_EQ(readBytes(path), "again");
}

// A leftover that is another name of an outside file is replaced, not
// written into.
TEST(InstallFiles, NewFileNeverWritesIntoALeftover)
{
    const TempFolder folder;
    const fs::path outside = folder.path() / L"outside.bin";
    const fs::path path = folder.path() / L"x.part";
    writeBytes(outside, "keep");
    ASSERT_TRUE(::CreateHardLinkW(path.c_str(), outside.c_str(), nullptr));
    NewFile file(path);
    file.write("new");
    file.close();
    EXPECT_EQ(readBytes(path), "new");
    EXPECT_EQ(readBytes(outside), "keep");
}

// Kept bytes are continued only in a file of one name: a second name (a
// hard link) may lie outside the install folder, and is never appended to.
TEST(InstallFiles, ContinuingRefusesAFileWithAnotherName)
{
    const TempFolder folder;
    const fs::path outside = folder.path() / L"outside.bin";
    const fs::path path = folder.path() / L"x.part";
    writeBytes(outside, "keep");
    EXPECT_EQ(linkCount(outside), 1u);
    EXPECT_EQ(linkCount(path), 0u);
    ASSERT_TRUE(::CreateHardLinkW(path.c_str(), outside.c_str(), nullptr));
    EXPECT_EQ(linkCount(path), 2u);
    EXPECT_THROW(NewFile(path, NewFile::Opening::continuing), quenrith::FileSystemError);
    EXPECT_EQ(readBytes(outside), "keep");

    // Once it is a file of one name again, it is continued.
    ASSERT_TRUE(::DeleteFileW(outside.c_str()));
    EXPECT_EQ(linkCount(path), 1u);
    NewFile continued(path, NewFile::Opening::continuing);
    continued.write(" more");
    continued.close();
    EXPECT_EQ(readBytes(path), "keep more");
}

TEST(InstallFiles, ReplacesAFileAndMakesMissingFolders)
{
    const TempFolder folder;
    const fs::path target = folder.path() / L"data" / L"sub" / L"x.pak";
    checkFoldersOnTheWay(folder.path(), target, true);
    EXPECT_EQ(entryKind(target.parent_path()), EntryKind::folder);
    writeBytes(target, "old");
    writeBytes(folder.path() / L"x.part", "new");
    replaceWith(folder.path() / L"x.part", target);
    EXPECT_EQ(readBytes(target), "new");
    EXPECT_TRUE(removeFileOrLink(target));
    EXPECT_FALSE(removeFileOrLink(target));
    EXPECT_FALSE(removeFileOrLink(target.parent_path()));
    EXPECT_EQ(entryKind(target.parent_path()), EntryKind::folder);
}

// Symbolic links need a privilege (or developer mode) on Windows, and some
// Windows-compatible systems answer yes without making them: skipped where
// they cannot be made.
TEST(InstallFiles, LinksAreNeverFollowed)
{
    const TempFolder folder;
    const fs::path install = folder.path() / L"game";
    const fs::path outside = folder.path() / L"outside";
    fs::create_directories(install);
    fs::create_directories(outside);
    writeBytes(outside / L"victim", "keep");
    const fs::path fileLink = install / L"x.part";
    const fs::path folderLink = install / L"data";
    const auto isReparsePoint = [](const fs::path& path) {
        const DWORD attributes = ::GetFileAttributesW(path.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    };
    if (!::CreateSymbolicLinkW(fileLink.c_str(), (outside / L"victim").c_str(), 0)
        || !::CreateSymbolicLinkW(folderLink.c_str(), outside.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY)
        || !isReparsePoint(fileLink) || !isReparsePoint(folderLink)) {
        GTEST_SKIP() << "cannot make symbolic links here";
    }
    EXPECT_EQ(entryKind(fileLink), EntryKind::link);
    EXPECT_EQ(entryKind(folderLink), EntryKind::link);
    const auto stat = statFile(fileLink);
    ASSERT_TRUE(stat.has_value());
    EXPECT_FALSE(stat->isRegular);
    try {
        checkFoldersOnTheWay(install, folderLink / L"x", true);
        ADD_FAILURE() << "went through a linked folder";
    } catch (const PatchException& e) {
        EXPECT_EQ(e.failure, PatchFailure::unsafePath);
    }
    {
        NewFile file(fileLink);
        file.write("new");
        file.close();
    }
    EXPECT_EQ(entryKind(fileLink), EntryKind::file);
    EXPECT_EQ(readBytes(outside / L"victim"), "keep");
    EXPECT_TRUE(removeFileOrLink(folderLink));
    EXPECT_EQ(entryKind(folderLink), EntryKind::missing);
    EXPECT_EQ(readBytes(outside / L"victim"), "keep");
}
