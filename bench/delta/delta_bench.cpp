// Delta benchmarks. Modes:
//   delta_bench speed [MiB]           Delta::apply with its two SHA-256 checks on
//                                     a file whose new version shares 99 % of its
//                                     blocks, against inflate + memcpy + SHA-256
//                                     of the same sizes, in the same run
//   delta_bench write DIR [MiB]       writes that pair as DIR/old, DIR/new, DIR/delta
//   delta_bench apply DIR             reads DIR/old and DIR/delta, applies and
//                                     hashes once (for peak memory via time -v)
//   delta_bench make OLD NEW OUT      writes our delta of a pair to OUT
#include "delta_encoder/delta_encoder.h"
#include "patch/delta.h"
#include "support/sha256.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using quenrith::Delta;

// Opens in binary mode and reads through stream buffer iterators, which pass whitespace and line
// ends through untouched. The empty braces build the end-of-stream iterator. An empty file gives
// an empty string, while one that cannot be opened throws.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot open " + path);
    }
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const std::string& data)
{
    std::ofstream out(path, std::ios::binary);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    // A failed open also leaves the stream in a failed state, so this one test covers a missing
    // folder as well as a failed write.
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

struct Pair {
    std::string oldFile;
    std::string newFile;
};

// Random content (game data is mostly compressed) with 1 % of the encoder's
// blocks rewritten.
Pair makePair(std::size_t mib)
{
    // Shifting by 20 turns MiB into bytes, so 256 gives 268435456. The size is a multiple of 8,
    // and the loop below therefore fills it completely in 8-byte steps.
    const std::size_t size = mib << 20;
    Pair pair;
    pair.oldFile.resize(size);
    // The fixed seed repeats the same pair for a given size, so runs can be compared with each
    // other.
    std::mt19937_64 gen(42);
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        const std::uint64_t v = gen();
        std::memcpy(pair.oldFile.data() + i, &v, 8);
    }
    pair.newFile = pair.oldFile;
    // The changes are laid on the encoder's own block grid, so a rewritten block spoils one block
    // of the delta and not two neighbours.
    const std::uint32_t blockSize = quenrith::publish::chooseBlockSize(size);
    const std::size_t blocks = size / blockSize;
    // The division rounds down: 1024 blocks give 10 rewrites, and fewer than 100 give none. Blocks
    // are drawn with replacement, so a repeated draw rewrites the same block and slightly fewer
    // may differ.
    for (std::size_t n = 0; n < blocks / 100; ++n) {
        const std::size_t block = gen() % blocks;
        for (std::size_t i = 0; i < blockSize; ++i) {
            pair.newFile[block * blockSize + i] = static_cast<char>(gen());
        }
    }
    return pair;
}

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// CPU time of this process: steadier than wall time on a shared machine.
double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// What the launcher does with a downloaded delta: hash it, apply it, hash the result.
std::string ours(const std::string& oldFile, const std::string& deltaFile, std::int64_t size)
{
    const std::string deltaHash = quenrith::sha256Hex(deltaFile);
    const QByteArray result = Delta::apply(QByteArrayView(oldFile), QByteArrayView(deltaFile), size);
    return deltaHash + quenrith::sha256Hex(result);
}

// The floor: inflate the same delta, copy the file's size once, hash it.
std::string baseline(const std::string& oldFile, const std::string& deltaFile, std::size_t bodySize)
{
    // A plain new char[] leaves the bytes unset. A std::string would fill them with zeros first
    // and charge that to the baseline.
    std::unique_ptr<char[]> body(new char[bodySize]);
    // On entry this is the room in the buffer; uncompress replaces it with the number of bytes it
    // wrote.
    uLongf length = bodySize;
    if (uncompress(reinterpret_cast<Bytef*>(body.get()), &length, reinterpret_cast<const Bytef*>(deltaFile.data()),
            deltaFile.size())
        != Z_OK) {
        throw std::runtime_error("uncompress failed");
    }
    std::unique_ptr<char[]> copy(new char[oldFile.size()]);
    std::memcpy(copy.get(), oldFile.data(), oldFile.size());
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    EVP_Digest(copy.get(), oldFile.size(), digest, &digestLength, EVP_sha256(), nullptr);
    // Returning the digest and the last inflated byte makes the result depend on both the hashing
    // and the inflating.
    return std::string(reinterpret_cast<char*>(digest), digestLength) + body[length - 1];
}

// Finds the inflated size by inflating once into a buffer of limit bytes. A body larger than the
// limit makes uncompress fail, and this throws. It runs outside the timed rounds, so the baseline
// can allocate the exact size.
std::size_t bodySizeOf(const std::string& deltaFile, std::size_t limit)
{
    std::string body(limit, '\0');
    uLongf length = limit;
    if (uncompress(reinterpret_cast<Bytef*>(body.data()), &length, reinterpret_cast<const Bytef*>(deltaFile.data()),
            deltaFile.size())
        != Z_OK) {
        throw std::runtime_error("uncompress failed");
    }
    return length;
}

int speed(std::size_t mib)
{
    const Pair pair = makePair(mib);
    const auto encodeStart = Clock::now();
    const std::string deltaFile = quenrith::publish::makeDelta(pair.oldFile, pair.newFile);
    const double encodeSeconds = seconds(Clock::now() - encodeStart);
    const auto size = static_cast<std::int64_t>(pair.newFile.size());
    const std::size_t bodySize
        = bodySizeOf(deltaFile, static_cast<std::size_t>(Delta::inflationCap(static_cast<std::int64_t>(size))));

    // Proves that the delta rebuilds the new file byte for byte before anything is timed. The size
    // is compared first, so memcmp stays within the result.
    const QByteArray check = Delta::apply(QByteArrayView(pair.oldFile), QByteArrayView(deltaFile), size);
    if (check.size() != size || std::memcmp(check.constData(), pair.newFile.data(), pair.newFile.size()) != 0) {
        std::cerr << "the delta does not rebuild the new file\n";
        return 1;
    }

    constexpr int rounds = 5;
    std::vector<double> oursTimes;
    std::vector<double> baseTimes;
    std::vector<double> oursCpu;
    std::vector<double> baseCpu;
    // Collects the result sizes and is tested in the last printf, so the timed calls have a use
    // that reaches the output.
    std::size_t sink = 0;
    // Each round times the baseline and then our path, so a slow spell on the machine tends to
    // touch both sides instead of only one. The CPU reading is taken inside the wall reading on
    // both sides.
    for (int r = 0; r < rounds; ++r) {
        auto t = Clock::now();
        double c = cpuSeconds();
        sink += baseline(pair.oldFile, deltaFile, bodySize).size();
        baseCpu.push_back(cpuSeconds() - c);
        baseTimes.push_back(seconds(Clock::now() - t));
        t = Clock::now();
        c = cpuSeconds();
        sink += ours(pair.oldFile, deltaFile, size).size();
        oursCpu.push_back(cpuSeconds() - c);
        oursTimes.push_back(seconds(Clock::now() - t));
    }
    for (auto* v : {&oursTimes, &baseTimes, &oursCpu, &baseCpu}) {
        std::sort(v->begin(), v->end());
    }
    // With the five times sorted, index 5 / 2 = 2 is the median, which one unusually slow round
    // cannot move far.
    const double oursMedian = oursTimes[rounds / 2];
    const double baseMedian = baseTimes[rounds / 2];
    std::printf("file %zu MiB, block size %u, delta %zu bytes, body %zu bytes, encode %.2f s\n", mib,
        quenrith::publish::chooseBlockSize(pair.oldFile.size()), deltaFile.size(), bodySize, encodeSeconds);
    std::printf("apply + 2 x sha256: median %.3f s; baseline inflate + memcpy + sha256: median %.3f s (%d rounds)\n",
        oursMedian, baseMedian, rounds);
    std::printf("cpu time: apply + 2 x sha256 median %.3f s; baseline median %.3f s\n", oursCpu[rounds / 2],
        baseCpu[rounds / 2]);
    std::printf("ratio (wall) %.2f, ratio (cpu) %.2f (goal <= 1.5)%s\n", oursMedian / baseMedian,
        oursCpu[rounds / 2] / baseCpu[rounds / 2], sink == 0 ? " " : "");
    // The goal is only printed: a ratio above 1.5 still exits with 0, and only a wrong rebuild or
    // an exception gives 1.
    return 0;
}

int write(const std::string& dir, std::size_t mib)
{
    const Pair pair = makePair(mib);
    const std::string deltaFile = quenrith::publish::makeDelta(pair.oldFile, pair.newFile);
    writeFile(dir + "/old", pair.oldFile);
    writeFile(dir + "/new", pair.newFile);
    writeFile(dir + "/delta", deltaFile);
    std::printf("body %zu bytes\n",
        bodySizeOf(
            deltaFile, static_cast<std::size_t>(Delta::inflationCap(static_cast<std::int64_t>(pair.newFile.size())))));
    return 0;
}

int applyOnce(const std::string& dir)
{
    const std::string oldFile = readFile(dir + "/old");
    const std::string deltaFile = readFile(dir + "/delta");
    // The target size is taken from the old file, because write makes a pair of equal sizes.
    // DIR/new is not read, which keeps it out of the peak memory.
    const auto size = static_cast<std::int64_t>(oldFile.size());
    std::printf("%s\n", ours(oldFile, deltaFile, size).c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Without arguments this runs speed on 256 MiB. A mode with too few arguments matches no
    // branch and falls through to the usage text and exit code 2. A size that is not a number
    // makes std::stoul throw, which the handler turns into exit code 1.
    const std::string mode = argc > 1 ? argv[1] : "speed";
    try {
        if (mode == "speed") {
            return speed(argc > 2 ? std::stoul(argv[2]) : 256);
        }
        if (mode == "write" && argc > 2) {
            return write(argv[2], argc > 3 ? std::stoul(argv[3]) : 256);
        }
        if (mode == "apply" && argc > 2) {
            return applyOnce(argv[2]);
        }
        if (mode == "make" && argc > 4) {
            writeFile(argv[4], quenrith::publish::makeDelta(readFile(argv[2]), readFile(argv[3])));
            return 0;
        }
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    std::cerr << "usage: delta_bench speed [MiB] | write DIR [MiB] | apply DIR | make OLD NEW OUT\n";
    return 2;
}
