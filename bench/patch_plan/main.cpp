// Planning an install that is already current, against the least any check
// can do: one stat per file. Prints both times and their ratio.
//
//   patch_plan_bench [files] [folder]
//
// Makes the files and their install index in the folder (a temporary one by
// default) unless the folder given already holds them, then times each side
// three times and keeps the best. Also prints the processor time each side
// used (all threads): on a machine busy with other work, wall times show
// little of the parallel side's gain, the processor times still show its
// cost.

#include "patch/file_stat.h"
#include "patch/install_scan.h"
#include "patch/patcher.h"
#include "support/background_lanes.h"
#include "support/sha256.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/stat.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

using namespace quenrith;
using Clock = std::chrono::steady_clock;

namespace {

QCoro::Task<QString> noToken()
{
    co_return QString();
}

template <typename T> T wait(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

// Processor time used by the whole process so far (user and system).
double processorSeconds()
{
    struct rusage usage { };
    ::getrusage(RUSAGE_SELF, &usage);
    const auto add = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return add(usage.ru_utime) + add(usage.ru_stime);
}

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

constexpr const char* usage = "usage: patch_plan_bench [files] [folder]\n"
                              "  files   number of files (default 100000)\n"
                              "  folder  where the files and their index are made, and kept;\n"
                              "          reused as it stands when it already holds an index\n";

// A whole positive number, or nothing.
std::optional<int> countFrom(std::string_view text)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value <= 0) {
        return std::nullopt;
    }
    return value;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            std::fputs(usage, stdout);
            return 0;
        }
    }
    const std::optional<int> count = argc > 1 ? countFrom(argv[1]) : std::optional<int>(100'000);
    if (!count || argc > 3) {
        std::fputs(usage, stderr);
        return 2;
    }
    QTemporaryDir temp;
    const std::filesystem::path folder
        = argc > 2 ? std::filesystem::path(argv[2]) : std::filesystem::path(temp.path().toStdString());

    // A folder given again is used as it stands: making the files is slow.
    const bool reuse = argc > 2 && std::filesystem::exists(folder / ".installed.json");
    Manifest manifest;
    manifest.version = "bench";
    for (int i = 0; i < *count; ++i) {
        const std::string content = "file " + std::to_string(i);
        PatchFile file;
        file.path = "data/d" + std::to_string(i % 100) + "/file" + std::to_string(i) + ".bin";
        file.size = static_cast<std::int64_t>(content.size());
        file.sha256 = sha256Hex(content);
        manifest.files.push_back(file);
        if (!reuse) {
            const std::filesystem::path location = folder / ("data/d" + std::to_string(i % 100));
            std::filesystem::create_directories(location);
            std::ofstream(location / ("file" + std::to_string(i) + ".bin"), std::ios::binary) << content;
        }
    }
    manifest.executable = manifest.files.front().path;

    Patcher patcher(QUrl("http://127.0.0.1:1/"), nullptr, folder, noToken);
    // The first plan hashes every file; applying its empty plan writes the index.
    if (!reuse) {
        UpdatePlan first = wait(patcher.plan(manifest));
        wait(patcher.apply(
            std::move(first), [] {}, [](int, int) {}, [](std::int64_t, std::int64_t) {}));
    }

    double best = 1e9;
    double baseline = 1e9;
    double bestProcessor = 1e9;
    double baselineProcessor = 1e9;
    for (int round = 0; round < 3; ++round) {
        double processor = processorSeconds();
        auto start = Clock::now();
        std::int64_t found = 0;
        for (const PatchFile& file : manifest.files) {
            struct stat facts { };
            const std::string location = (folder / file.path).string();
            found += ::stat(location.c_str(), &facts) == 0 ? 1 : 0;
        }
        baseline = std::min(baseline, seconds(Clock::now() - start));
        baselineProcessor = std::min(baselineProcessor, processorSeconds() - processor);
        if (found != *count) {
            std::fprintf(stderr, "files missing\n");
            return 1;
        }
        // The caller hands its manifest over; copying it is not planning.
        Manifest given = manifest;
        processor = processorSeconds();
        start = Clock::now();
        const UpdatePlan plan = wait(patcher.plan(std::move(given)));
        best = std::min(best, seconds(Clock::now() - start));
        bestProcessor = std::min(bestProcessor, processorSeconds() - processor);
        if (!plan.isUpToDate()) {
            std::fprintf(stderr, "the install is not current\n");
            return 1;
        }
    }
    // Where the time goes: reading the index alone, and the metadata alone.
    const auto parseStart = Clock::now();
    const InstallIndex parsed = InstallIndex::parse(readWholeFile(folder / ".installed.json"));
    const double parse = seconds(Clock::now() - parseStart);
    const auto files = std::make_shared<const std::vector<PatchFile>>(manifest.files);
    const auto statStart = Clock::now();
    const auto stats = wait(statInstalledFiles(folder, files));
    const double metadata = seconds(Clock::now() - statStart);
    std::printf("files %d  workers %d  plan %.3f s (index alone %.3f s, metadata alone %.3f s)  stat loop %.3f s  "
                "ratio %.2f (goal <= 0.9)\n",
        *count, backgroundLanes(), best, parse, metadata, baseline, best / baseline);
    std::printf("processor time: plan %.3f s  stat loop %.3f s\n", bestProcessor, baselineProcessor);
    return 0;
}
