#include "patch/download_leftovers.h"

#include "patcher_fixture.h"

namespace quenrith::testing {
namespace {

PatchFile released(const std::string& path, const QByteArray& content)
{
    return PatchFile{path, content.size(), hashOf(content), std::nullopt, false};
}

// What downloads cut short left goes, with what says whose bytes it held;
// the game, its own files, whatever a link leads to, and the bytes a
// download still goes on from stay.
TEST(DownloadLeftovers, OnlyOursGoAndOnlyThoseNoDownloadGoesOnFrom)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const std::filesystem::path folder = std::filesystem::path(temp.path().toStdString()) / "game";
    const std::filesystem::path outside = std::filesystem::path(temp.path().toStdString()) / "outside";
    const auto recordOf = [](const QByteArray& content) { return QByteArray::fromStdString(hashOf(content)); };
    const QByteArray a = "a content";
    const QByteArray b = patternedBytes(100);
    const QByteArray c = "c content";
    const QByteArray record = recordOf("something else");

    // The game's files.
    writeFile(folder / "a.pak", a);
    writeFile(folder / "b.pak", "old b");
    writeFile(folder / "c.pak", c);
    writeFile(folder / "x.part.blob", record); // a released file of that name
    // Kept for a file that is current now: goes.
    writeFile(folder / "a.pak.part", a.left(3));
    writeFile(folder / "a.pak.part.blob", recordOf(a));
    // Kept for a file still to fetch: a download goes on from it.
    writeFile(folder / "b.pak.part", b.left(10));
    writeFile(folder / "b.pak.part.blob", recordOf(b));
    // A write cut short beside a file of the release: goes.
    writeFile(folder / "c.pak.part", "c con");
    // Kept for a file the release no longer has, and a record alone: go.
    writeFile(folder / "sub" / "gone.bin.part", "gone");
    writeFile(folder / "sub" / "gone.bin.part.blob", record);
    writeFile(folder / "sub" / "orphan.part.blob", record);
    // The new index of a write cut short: goes.
    writeFile(folder / ".installed.json.tmp", "{");
    // The game's own: no record, or not a record of ours.
    writeFile(folder / "game.log.part", "log");
    writeFile(folder / "notes.part.blob", "not a hash");
    // A link to a folder elsewhere is not entered.
    writeFile(outside / "o.bin.part", "o");
    writeFile(outside / "o.bin.part.blob", record);
    std::filesystem::create_directory_symlink(outside, folder / "linked");

    const std::vector<PatchFile> release{
        released("a.pak", a), released("b.pak", b), released("c.pak", c), released("x.part.blob", record)};
    removeDownloadLeftovers(folder, release, {release[1]});

    std::vector<std::string> left;
    for (auto entry = std::filesystem::recursive_directory_iterator(folder);
         entry != std::filesystem::recursive_directory_iterator(); ++entry) {
        if (entry->is_regular_file() && !entry->is_symlink()) {
            left.push_back(entry->path().lexically_relative(folder).generic_string());
        }
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left,
        (std::vector<std::string>{"a.pak", "b.pak", "b.pak.part", "b.pak.part.blob", "c.pak", "game.log.part",
            "notes.part.blob", "x.part.blob"}));
    EXPECT_EQ(readFile(outside / "o.bin.part"), "o");
    EXPECT_EQ(readFile(outside / "o.bin.part.blob"), record);

    // Once nothing is still to fetch, the kept bytes go too.
    removeDownloadLeftovers(folder, release, {});
    EXPECT_FALSE(std::filesystem::exists(folder / "b.pak.part"));
    EXPECT_FALSE(std::filesystem::exists(folder / "b.pak.part.blob"));
    EXPECT_TRUE(std::filesystem::exists(folder / "x.part.blob"));
}

} // namespace
} // namespace quenrith::testing
