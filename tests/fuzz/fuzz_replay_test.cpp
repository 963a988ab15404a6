// Every fuzz target's committed corpus and the inputs that once broke it, run
// through the target's entry function. A target checks its parser's contract
// and aborts, naming what broke, when it does not hold; an exception that
// escapes it fails the case here.
#include "fuzz_targets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Target {
    const char* name;
    int (*entry)(const std::uint8_t*, std::size_t);
};

const Target targets[] = {
    {"delta_fuzz", &quenrith::fuzz::delta},
    {"delta_encoder_fuzz", &quenrith::fuzz::deltaEncoder},
    {"manifest_fuzz", &quenrith::fuzz::manifest},
    {"install_index_fuzz", &quenrith::fuzz::installIndex},
    {"settings_fuzz", &quenrith::fuzz::settings},
    {"news_fuzz", &quenrith::fuzz::news},
    {"game_data_fuzz", &quenrith::fuzz::gameData},
    {"auth_reply_fuzz", &quenrith::fuzz::authReply},
    {"launcher_release_fuzz", &quenrith::fuzz::launcherRelease},
};

// The files of a folder, by name; none when the folder is missing.
std::vector<fs::path> filesIn(const fs::path& folder)
{
    std::vector<fs::path> files;
    if (fs::is_directory(folder)) {
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
            if (entry.is_regular_file()) {
                files.push_back(entry.path());
            }
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string readBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    EXPECT_TRUE(in.is_open()) << file;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class FuzzReplay : public ::testing::TestWithParam<Target> { };

TEST_P(FuzzReplay, CorpusAndFoundInputsKeepTheContract)
{
    const fs::path folder = QUENRITH_FUZZ_FOLDER;
    std::vector<fs::path> inputs = filesIn(folder / "corpus" / GetParam().name);
    // A target without seeds would replay nothing and pass.
    ASSERT_GE(inputs.size(), 5u) << "no seed corpus for " << GetParam().name;
    const std::vector<fs::path> found = filesIn(folder / "found" / GetParam().name);
    inputs.insert(inputs.end(), found.begin(), found.end());
    for (const fs::path& input : inputs) {
        SCOPED_TRACE(input.string());
        // Named before the run: a broken contract aborts the program.
        std::fprintf(stderr, "replaying %s\n", input.string().c_str());
        const std::string bytes = readBytes(input);
        EXPECT_NO_THROW(GetParam().entry(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(targets),
    [](const ::testing::TestParamInfo<Target>& info) { return std::string(info.param.name); });

} // namespace
