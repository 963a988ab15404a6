/*
 * Encodes pairs of files into deltas and applies them with the decoder, which must give back the
 * new file exactly. makeDeltaBody returns the raw commands, compressDeltaBody turns them into a
 * delta that can be applied, and makeDelta does both without being given a block size. A round
 * trip alone would also pass if everything were stored as literals, so the raw body is walked as
 * well and its literal bytes are held to a bound.
 */
#include "delta_encoder/delta_body.h"
#include "delta_encoder/delta_encoder.h"
#include "patch/delta.h"

#include "support/random_bytes.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <random>
#include <string>

namespace quenrith::publish {
namespace {

using quenrith::testing::randomBytes;

std::string apply(const std::string& oldFile, const std::string& deltaFile, std::size_t newSize)
{
    return Delta::apply(QByteArrayView(oldFile), QByteArrayView(deltaFile), static_cast<std::int64_t>(newSize))
        .toStdString();
}

// Body commands counted by kind, to see that the encoder found the copies it
// should have found.
struct Commands {
    int copies = 0;
    int literals = 0;
    std::size_t literalBytes = 0;
};

// Skips 16 bytes, then reads commands of one kind byte and a 32-bit little-endian argument. Kind 1
// is a copy and takes 5 bytes; for a literal the argument is the length of the data after it, so a
// literal of 300 bytes moves i on by 305. The body must be complete, as makeDeltaBody returns it,
// because the reads do not check for its end.
Commands commandsOf(const std::string& body)
{
    Commands c;
    std::size_t i = 16;
    while (i < body.size()) {
        // The cast to unsigned char comes first: a negative char would be sign-extended and set
        // the bits of the higher bytes.
        const auto argument = static_cast<std::uint32_t>(static_cast<unsigned char>(body[i + 1]))
            | static_cast<std::uint32_t>(static_cast<unsigned char>(body[i + 2])) << 8
            | static_cast<std::uint32_t>(static_cast<unsigned char>(body[i + 3])) << 16
            | static_cast<std::uint32_t>(static_cast<unsigned char>(body[i + 4])) << 24;
        if (body[i] == 1) {
            ++c.copies;
            i += 5;
        } else {
            ++c.literals;
            c.literalBytes += argument;
            i += 5 + argument;
        }
    }
    return c;
}

struct Pair {
    const char* name;
    // Functions instead of strings, so the files of a pair are made when its case runs.
    std::function<std::string()> oldFile;
    std::function<std::string(const std::string&)> newFile; // from the old file
    // Upper bound on literal bytes in the body at block size 64, or -1 for no bound.
    long maxLiteralBytes;
};

void PrintTo(const Pair& pair, std::ostream* os)
{
    *os << pair.name;
}

const std::string base = randomBytes(64 * 40 + 23, 7); // 40 blocks and a short tail of 23

// The seed is at + n, 1077 for 77 bytes at 1000, which differs from the seed 7 of base in the rows
// below.
std::string withInsert(const std::string& s, std::size_t at, std::size_t n)
{
    return s.substr(0, at) + randomBytes(n, static_cast<unsigned>(at + n)) + s.substr(at);
}

class EncoderRoundTrip : public ::testing::TestWithParam<Pair> { };

TEST_P(EncoderRoundTrip, AtSeveralBlockSizes)
{
    const Pair& pair = GetParam();
    const std::string oldFile = pair.oldFile();
    const std::string newFile = pair.newFile(oldFile);
    // At 17 the blocks are out of step with the pairs, which are laid out in 64-byte units. At
    // 4096 the 2583 bytes of base do not fill even one block.
    for (std::uint32_t blockSize : {16u, 17u, 64u, 4096u}) {
        SCOPED_TRACE("block size " + std::to_string(blockSize));
        const std::string body = makeDeltaBody(oldFile, newFile, blockSize);
        EXPECT_LE(
            static_cast<std::int64_t>(body.size()), Delta::inflationCap(static_cast<std::int64_t>(newFile.size())));
        EXPECT_EQ(apply(oldFile, compressDeltaBody(body), newFile.size()), newFile);
        // The bounds are worked out for blocks of 64 bytes and say nothing about the other sizes.
        if (blockSize == 64 && pair.maxLiteralBytes >= 0) {
            EXPECT_LE(commandsOf(body).literalBytes, static_cast<std::size_t>(pair.maxLiteralBytes));
        }
    }
    EXPECT_EQ(apply(oldFile, makeDelta(oldFile, newFile), newFile.size()), newFile);
}

// Copies take whole blocks, so the literal bounds allow for the blocks an edit cuts. The insert at
// 1000 splits block 15 (960 to 1023) into 40 and 24 bytes: 77 + 64 = 141 literal bytes, within
// 205. The deletion leaves 60 bytes of block 10 and 44 of block 20, 104 within 128. newIsOldTail
// allows none, so the 23-byte tail has to be copied as a short last block.
INSTANTIATE_TEST_SUITE_P(Pairs, EncoderRoundTrip,
    ::testing::Values(Pair{"identical", [] { return base; }, [](const std::string& s) { return s; }, 0},
        Pair{"bothEmpty", [] { return std::string(); }, [](const std::string&) { return std::string(); }, 0},
        Pair{"emptyOld", [] { return std::string(); }, [](const std::string&) { return randomBytes(1000, 3); }, -1},
        Pair{"emptyNew", [] { return base; }, [](const std::string&) { return std::string(); }, 0},
        Pair{"insertInMiddle", [] { return base; }, [](const std::string& s) { return withInsert(s, 1000, 77); },
            77 + 2 * 64},
        Pair{"insertAtStart", [] { return base; }, [](const std::string& s) { return withInsert(s, 0, 5); }, 5},
        Pair{"deleteRange", [] { return base; }, [](const std::string& s) { return s.substr(0, 700) + s.substr(1300); },
            2 * 64},
        Pair{"shiftedByOne", [] { return base; }, [](const std::string& s) { return s.substr(1) + "!"; }, 2 * 64},
        Pair{"blocksReordered", [] { return base; },
            [](const std::string& s) { return s.substr(1280) + s.substr(0, 1280); }, 64},
        Pair{"randomRewrite", [] { return base; }, [](const std::string& s) { return randomBytes(s.size(), 99); }, -1},
        Pair{"newIsOldTail", [] { return base; }, [](const std::string& s) { return s.substr(s.size() - 23); }, 0},
        Pair{"repeatedOldBlock", [] { return base; },
            [](const std::string& s) {
                // Bytes 128 to 191 are block 2 exactly, so all 3200 bytes can come from copies of
                // that one block.
                std::string r;
                for (int i = 0; i < 50; ++i) {
                    r += s.substr(128, 64);
                }
                return r;
            },
            0},
        Pair{"exactBlockMultiple", [] { return randomBytes(64 * 8, 4); },
            [](const std::string& s) { return s.substr(64 * 2) + s.substr(0, 64 * 2); }, 0},
        Pair{"oneByteOverBlocks", [] { return randomBytes(64 * 8 + 1, 5); },
            [](const std::string& s) { return s + s.substr(0, 63); }, 64},
        Pair{"oneByteUnderBlocks", [] { return randomBytes(64 * 8 - 1, 6); },
            [](const std::string& s) { return s.substr(0, 64 * 8 - 2); }, 63},
        Pair{"newSmallerThanBlock", [] { return base; }, [](const std::string& s) { return s.substr(5, 30); }, 30},
        Pair{"zeros", [] { return std::string(5000, '\0'); },
            [](const std::string&) { return std::string(7000, '\0'); }, 64}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Encoder, SplitsLongLiteralsAndMergesShortOnes)
{
    const std::string newFile = randomBytes(1000, 11);
    // An empty old file offers nothing to copy, so the fourth argument, the longest literal
    // allowed, alone decides how many commands there are.
    const std::string body = makeDeltaBody("", newFile, 16, 300);
    const Commands c = commandsOf(body);
    EXPECT_EQ(c.literals, 4); // 300 + 300 + 300 + 100
    EXPECT_EQ(c.copies, 0);
    EXPECT_EQ(apply("", compressDeltaBody(body), newFile.size()), newFile);
    // Without a limit the same bytes are one literal.
    EXPECT_EQ(commandsOf(makeDeltaBody("", newFile, 16)).literals, 1);
}

// Copies that reproduce one byte each would pass the cap: the encoder never
// copies a short last block of under 16 bytes.
TEST(Encoder, ShortTailIsNotCopiedIntoCapOverflow)
{
    // 65 bytes leave a tail of one byte after the 64, and the new file is that byte 20000 times.
    // One-byte copies would take 20000 commands of 5 bytes, a body of 100000 bytes for 20000 bytes
    // of output.
    const std::string oldFile = randomBytes(64 + 1, 12);
    const std::string newFile(20000, oldFile.back());
    const std::string deltaFile = makeDelta(oldFile, newFile);
    EXPECT_EQ(apply(oldFile, deltaFile, newFile.size()), newFile);
}

TEST(Encoder, RefusesTinyBlocks)
{
    EXPECT_THROW(makeDeltaBody("abc", "abc", minBlockSize - 1), std::invalid_argument);
}

TEST(Encoder, BlockSizeGrowsWithTheFileAndIsNeverZero)
{
    std::uint32_t previous = 0;
    // The sizes must stay in rising order, since each block size is compared with the one before.
    // The last size is the strictest: 2^62 bytes in blocks of 2^30 would make 2^32 blocks, one
    // more than the limit, so the block has to be larger still.
    for (std::uint64_t size : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{4096}, std::uint64_t{1} << 20,
             std::uint64_t{1} << 28, std::uint64_t{1} << 40, std::uint64_t{1} << 62}) {
        const std::uint32_t blockSize = chooseBlockSize(size);
        EXPECT_GE(blockSize, minBlockSize) << size;
        EXPECT_GE(blockSize, previous) << size;
        // Every block of the old file has a 32-bit number.
        EXPECT_LE(size / blockSize, 0xffffffffull) << size;
        previous = blockSize;
    }
}

} // namespace
} // namespace quenrith::publish
