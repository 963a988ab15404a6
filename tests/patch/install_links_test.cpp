/*
 * Runs an update over an install folder in which a file or folder has been swapped for a link
 * leading outside. Each row may first install a release, then places its link, and the test takes
 * a snapshot of the outside folder before planning and applying the second release. Afterwards the
 * outside must be unchanged, whether the update succeeded or was refused. Where it succeeded, the
 * released files must be real files with the right content.
 */
#include "patcher_fixture.h"

#include "patch/patch_failure.h"

#include <functional>
#include <map>

// Links inside the install folder, made with real symbolic links: an update
// never writes, renames over or deletes through one, and never changes
// anything outside the folder.
namespace quenrith::testing {
namespace {

namespace fs = std::filesystem;

const QByteArray precious = "precious bytes outside the install folder";
// Differs from the new content in one word of equal length, so the file size cannot tell the two
// apart.
const QByteArray oldContent = "the old content of x, long enough for a delta to copy blocks from";
const QByteArray newContent = "the new content of x, long enough for a delta to copy blocks from";

// Every file below a folder with its content, links listed as links.
std::map<std::string, QByteArray> snapshot(const fs::path& folder)
{
    std::map<std::string, QByteArray> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().lexically_relative(folder).generic_string();
        // Links have to be tested first, because is_regular_file() follows them and would report
        // the target. The iterator does not enter linked folders by default.
        if (entry.is_symlink()) {
            found[name] = "link to " + QByteArray::fromStdString(fs::read_symlink(entry.path()).string());
        } else if (entry.is_regular_file()) {
            found[name] = readFile(entry.path());
        } else {
            // Folders are recorded too, so an empty one created or removed outside also shows up
            // as a change.
            found[name] = "folder";
        }
    }
    return found;
}

struct LinkCase {
    const char* name;
    // When empty, the update is the first install into the folder.
    std::vector<ReleaseFile> installed; // put in place first, by the patcher
    std::vector<ReleaseFile> update;
    // Makes the links, given the install folder and a folder outside it.
    std::function<void(const fs::path& folder, const fs::path& outside)> arrange;
    bool unsafe; // the update is refused with unsafePath
};

void PrintTo(const LinkCase& row, std::ostream* out)
{
    *out << row.name;
}

// PatcherTest already is a GoogleTest fixture, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class LinksInTheFolder : public PatcherTest, public ::testing::WithParamInterface<LinkCase> {
protected:
    fs::path outside() const { return fs::path(temp.path().toStdString()) / "outside"; }
};

TEST_P(LinksInTheFolder, NeverWriteOrDeleteThroughThem)
{
    const LinkCase& row = GetParam();
    auto patcher = makePatcher();
    // Rows that install nothing still need the folder, as their links are created in it.
    fs::create_directories(folder);
    writeFile(outside() / "victim", precious);
    // Already holds the released bytes, so following a link to it would make x look up to date.
    writeFile(outside() / "x", newContent);
    writeFile(outside() / "old" / "gone", "g");
    if (!row.installed.empty()) {
        install(*patcher, makeRelease("1", row.installed));
    }
    // Comes after the install, which would otherwise meet the link itself, and before the update
    // under test.
    row.arrange(folder, outside());
    const auto before = snapshot(outside());

    const Release release = makeRelease("2", row.update);
    serve(server, release);
    // Planning and applying share one try block, as either may refuse the link.
    try {
        UpdatePlan plan = runTask(patcher->plan(release.manifest()));
        runTask(patcher->apply(
            std::move(plan), [] {}, [](int, int) {}, [](std::int64_t, std::int64_t) {}));
        EXPECT_FALSE(row.unsafe) << "the update went through a link";
    } catch (const PatchException& e) {
        EXPECT_TRUE(row.unsafe) << toString(e.failure);
        EXPECT_EQ(e.failure, PatchFailure::unsafePath);
    }
    // Holds for refused updates as well: a refusal must not come after something outside was
    // touched.
    EXPECT_EQ(snapshot(outside()), before);
    if (!row.unsafe) {
        for (const ReleaseFile& file : row.update) {
            // symlink_status() looks at the entry itself. Reading the content alone would also
            // pass through a link to the right bytes.
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(at(file.path)))) << file.path;
            EXPECT_EQ(readFile(at(file.path)), file.content) << file.path;
            // Asked without following links, since exists() on the path would miss a leftover link
            // whose target is gone.
            EXPECT_FALSE(fs::exists(fs::symlink_status(at(file.path + ".part")))) << file.path;
        }
        // Planning the same release again must find nothing to do, so the update also left a state
        // the patcher recognises.
        EXPECT_TRUE(runTask(patcher->plan(release.manifest())).isUpToDate());
    }
}

// Clears the place first, because create_symlink() fails if something is there. remove_all() takes
// a whole folder if need be, but of a link it removes just the link, not its target.
void link(const fs::path& target, const fs::path& at)
{
    fs::remove_all(at);
    fs::create_symlink(target, at);
}

// A link in the place of a file itself is replaced or removed and the update goes through. A link
// in the place of a folder on the way to a file is refused, even if it leads to the right bytes:
// with data linked to the outside folder, data/x already reads as the new content. The last row
// shows that this holds for a file due for deletion too, where old/gone exists outside with the
// same content.
const LinkCase linkCases[] = {
    {"LeftoverPartFileLinksToAFileOutside", {}, {{"x", newContent}},
        [](const fs::path& folder, const fs::path& outside) { link(outside / "victim", folder / "x.part"); }, false},
    {"DeltaPartFileLinksToAFileOutside", {{"x", oldContent}}, {{"x", newContent, oldContent}},
        [](const fs::path& folder, const fs::path& outside) { link(outside / "victim", folder / "x.part"); }, false},
    {"ReleasedFileIsALinkToItsContentOutside", {}, {{"x", newContent}},
        [](const fs::path& folder, const fs::path& outside) { link(outside / "x", folder / "x"); }, false},
    {"ReleasedFileIsALinkToAFolderOutside", {{"x", oldContent}}, {{"x", newContent}},
        [](const fs::path& folder, const fs::path& outside) { link(outside / "old", folder / "x"); }, false},
    {"IndexIsALinkToAFileOutside", {{"x", oldContent}}, {{"x", newContent}},
        [](const fs::path& folder, const fs::path& outside) { link(outside / "victim", folder / ".installed.json"); },
        false},
    {"StaleFileIsALinkToAFileOutside", {{"x", newContent}, {"y", "y"}}, {{"x", newContent}},
        [](const fs::path& folder, const fs::path& outside) { link(outside / "victim", folder / "y"); }, false},
    {"FolderOnTheWayLinksOutside", {}, {{"data/x", newContent}},
        [](const fs::path& folder, const fs::path& outside) { link(outside / "old", folder / "data"); }, true},
    {"FolderOnTheWayLinksToTheRightContent", {}, {{"data/x", newContent}},
        [](const fs::path& folder, const fs::path& outside) { link(outside, folder / "data"); }, true},
    {"StaleFileBehindAFolderThatLinksOutside", {{"x", newContent}, {"old/gone", "g"}}, {{"x", newContent}},
        [](const fs::path& folder, const fs::path& outside) { link(outside / "old", folder / "old"); }, true},
};

INSTANTIATE_TEST_SUITE_P(Links, LinksInTheFolder, ::testing::ValuesIn(linkCases),
    [](const ::testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace quenrith::testing
