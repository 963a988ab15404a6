/*
 * Packs small delta bodies with zlib and runs them through Delta::apply, checking either the
 * rebuilt bytes or the exact FormatError message. Body writes the uncompressed form, zlibCompress
 * wraps it, and applyDelta or failureOf feeds the result in together with the old file and the
 * size the caller expects. Two tables hold accepted and refused deltas. A further suite repeats
 * limit and round-trip checks with different chunk sizes, since the chunk size must never change
 * the outcome. The last test covers the Capped sink on its own.
 */
#include "patch/capped.h"
#include "patch/delta.h"
#include "support/errors.h"

#include "support/random_bytes.h"

#include <QtEndian>

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace quenrith {
namespace {

// Builds delta bodies byte by byte, so each test states its commands plainly.
class Body {
public:
    // The header is 16 bytes: 4 of magic, the block size as u32 and the new size as i64, both
    // little-endian. Nothing is validated here, so a test can state a zero block size, a negative
    // size or another magic.
    Body(std::uint32_t blockSize, std::int64_t newSize, std::string magic = "QRD1")
        : _bytes(std::move(magic))
    {
        u32(blockSize);
        i64(newSize);
    }
    // Appends 5 bytes: opcode 1 and a block index, not a byte offset. With block size 4, block 1
    // stands for old bytes 4 to 7.
    Body& copy(std::uint32_t block)
    {
        _bytes.push_back('\x01');
        return u32(block);
    }
    // Opcode 2 carries the data length as its argument and the data follows directly, so the
    // length always matches here. A literal whose length disagrees with its data has to be built
    // with command and raw.
    Body& literal(const std::string& data)
    {
        _bytes.push_back('\x02');
        u32(static_cast<std::uint32_t>(data.size()));
        _bytes += data;
        return *this;
    }
    // A command header with any opcode and argument.
    Body& command(char opcode, std::uint32_t argument)
    {
        _bytes.push_back(opcode);
        return u32(argument);
    }
    Body& raw(const std::string& data)
    {
        _bytes += data;
        return *this;
    }
    std::string bytes() const { return _bytes; }

private:
    Body& u32(std::uint32_t v)
    {
        char b[4];
        qToLittleEndian(v, b);
        // The explicit length matters: small numbers contain zero bytes, and an append that took b
        // as a C string would stop at the first one.
        _bytes.append(b, 4);
        return *this;
    }
    Body& i64(std::int64_t v)
    {
        char b[8];
        qToLittleEndian(v, b);
        _bytes.append(b, 8);
        return *this;
    }
    std::string _bytes;
};

std::string zlibCompress(const std::string& body, int level = 9)
{
    // compressBound gives the worst-case size for the buffer. compress2 then overwrites size with
    // the length really used, and the resize below drops the unused tail, which would otherwise
    // count as bytes after the end of the stream.
    uLongf size = compressBound(body.size());
    std::string out(size, '\0');
    const int rc = compress2(
        reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(body.data()), body.size(), level);
    EXPECT_EQ(rc, Z_OK);
    out.resize(size);
    return out;
}

std::string applyDelta(const std::string& oldFile, const std::string& deltaFile, std::int64_t expected,
    std::size_t chunk = Delta::defaultChunkSize)
{
    // The views only borrow the two strings, which outlive the call. Both conversions go by
    // length, so zero bytes in the data survive.
    const QByteArray result = Delta::apply(QByteArrayView(oldFile), QByteArrayView(deltaFile), expected, chunk);
    return result.toStdString();
}

// The message of the FormatError apply raises, or "" when it succeeds.
std::string failureOf(const std::string& oldFile, const std::string& deltaFile, std::int64_t expected,
    std::size_t chunk = Delta::defaultChunkSize)
{
    // Only FormatError is turned into text. Any other exception leaves this function and fails the
    // test that called it.
    try {
        applyDelta(oldFile, deltaFile, expected, chunk);
    } catch (const FormatError& e) {
        return e.what();
    }
    return "";
}

using quenrith::testing::randomBytes;

const std::string letters = "abcdefgh";

TEST(Delta, WorkedExample)
{
    // With blocks of 4, block 1 of "abcdefgh" is "efgh" and block 0 is "abcd". Around the literal
    // "xyz" that gives 4 + 3 + 4 = 11 bytes, the size in the header.
    const std::string delta = zlibCompress(Body(4, 11).copy(1).literal("xyz").copy(0).bytes());
    EXPECT_EQ(applyDelta(letters, delta, 11), "efghxyzabcd");
    EXPECT_EQ(failureOf(letters, delta, 12), "The delta is for another file.");
}

struct GoodCase {
    const char* name;
    std::string oldFile;
    std::string body;
    std::int64_t expected;
    std::string result;
};

// GoogleTest finds this overload through the namespace of the type and prints the case name
// instead of a dump of the struct's bytes.
void PrintTo(const GoodCase& c, std::ostream* os)
{
    *os << c.name;
}

class DeltaBuilds : public ::testing::TestWithParam<GoodCase> { };

TEST_P(DeltaBuilds, Result)
{
    const GoodCase& c = GetParam();
    EXPECT_EQ(applyDelta(c.oldFile, zlibCompress(c.body), c.expected), c.result);
}

// These rows sit on the edges of what is accepted. In shortLastBlock, block 2 starts at 8 and has
// only "89" left, so the copy yields 2 bytes instead of 4. Block 0 of an empty old file is a valid
// copy of nothing. A block size of 0xffffffff makes block 0 the whole 8-byte file, so two copies
// give 16 bytes.
INSTANTIATE_TEST_SUITE_P(Cases, DeltaBuilds,
    ::testing::Values(GoodCase{"headerOnlyEmptyFile", letters, Body(4, 0).bytes(), 0, ""},
        GoodCase{"shortLastBlock", "0123456789", Body(4, 6).copy(2).copy(0).bytes(), 6, "890123"},
        GoodCase{"emptyOldBlockZero", "", Body(4, 2).copy(0).literal("hi").copy(0).bytes(), 2, "hi"},
        GoodCase{"emptyLiteral", letters, Body(8, 8).literal("").copy(0).bytes(), 8, letters},
        GoodCase{"blockLargerThanOld", letters, Body(0xffffffffu, 16).copy(0).copy(0).bytes(), 16, letters + letters},
        GoodCase{"sameBlockTwice", letters, Body(2, 4).copy(3).copy(3).bytes(), 4, "ghgh"}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadCase {
    const char* name;
    std::string oldFile;
    std::string deltaFile; // as served: already compressed
    std::int64_t expected;
    const char* message;
};

void PrintTo(const BadCase& c, std::ostream* os)
{
    *os << c.name;
}

class DeltaRefuses : public ::testing::TestWithParam<BadCase> { };

TEST_P(DeltaRefuses, WithMessage)
{
    const BadCase& c = GetParam();
    EXPECT_EQ(failureOf(c.oldFile, c.deltaFile, c.expected), c.message);
}

std::string z(const Body& body)
{
    return zlibCompress(body.bytes());
}

// The same delta as in WorkedExample, compressed once. The rows below damage its zlib wrapping:
// the last 4 bytes are the Adler-32 checksum, so cutting them leaves a stream without an end, and
// flipping one bit there spoils only the check.
const std::string example = zlibCompress(Body(4, 11).copy(1).literal("xyz").copy(0).bytes());

// Several rows also fix which failure wins. In overCap the body has no valid magic, yet the size
// limit is reported. In unknownOpcodeHeaderCut the missing argument is reported before the opcode.
// In largestBlockTimesLargestSize the offset is 0xffffffff times 0xffffffff, which wraps to 1 in
// 32 bits and would then fall inside the 8-byte file. An empty literal with size -1 is too big
// because 0 already exceeds -1.
INSTANTIATE_TEST_SUITE_P(Cases, DeltaRefuses,
    ::testing::Values(
        BadCase{"overCap", "", zlibCompress(std::string(4118, 'Q')), 0, "The delta unpacks to far more than its file."},
        BadCase{"notZlib", letters, "not a zlib stream", 11,
            "The delta is not valid compressed data (incorrect header check)."},
        BadCase{"emptyDeltaFile", letters, "", 11, "The delta is not valid compressed data (the stream ends early)."},
        BadCase{"streamWithoutEnd", letters, example.substr(0, example.size() - 4), 11,
            "The delta is not valid compressed data (the stream ends early)."},
        BadCase{"bytesAfterStream", letters, example + '\0', 11,
            "The delta is not valid compressed data (bytes follow the end of the stream)."},
        BadCase{"badChecksum", letters, example.substr(0, example.size() - 1) + char(example.back() ^ 1), 11,
            "The delta is not valid compressed data (incorrect data check)."},
        BadCase{"bodyOf15Bytes", letters, zlibCompress(Body(4, 0).bytes().substr(0, 15)), 0, "Not a delta."},
        BadCase{"wrongMagic", letters, z(Body(4, 0, "QRD2")), 0, "Not a delta."},
        BadCase{"blockSizeZero", letters, z(Body(0, 0)), 0, "The delta is for another file."},
        BadCase{"newSizeNotExpected", letters, z(Body(4, 5)), 4, "The delta is for another file."},
        BadCase{"commandHeaderCut", letters, z(Body(4, 4).copy(0).raw("\x01\x00\x00")), 4, "The delta is cut short."},
        BadCase{"unknownOpcodeHeaderCut", letters, z(Body(4, 0).raw("\x09\x00\x00")), 0, "The delta is cut short."},
        BadCase{"literalOneByteShort", letters, z(Body(4, 4).command(2, 4).raw("xyz")), 4, "The delta is cut short."},
        BadCase{
            "copyPastShortLastBlock", "0123456789", z(Body(4, 4).copy(3)), 4, "The delta copies past the old file."},
        BadCase{"emptyOldBlockOne", "", z(Body(4, 0).copy(1)), 0, "The delta copies past the old file."},
        BadCase{"largestBlockTimesLargestSize", letters, z(Body(0xffffffffu, 8).copy(0xffffffffu)), 8,
            "The delta copies past the old file."},
        BadCase{"opcodeZero", letters, z(Body(4, 4).command(0, 0)), 4, "Unknown delta command."},
        BadCase{"opcodeThree", letters, z(Body(4, 4).command(3, 0)), 4, "Unknown delta command."},
        BadCase{"literalPastNewSize", letters, z(Body(4, 2).literal("xyz")), 2, "The delta makes a file too big."},
        BadCase{"copyPastNewSize", letters, z(Body(4, 6).copy(0).copy(1)), 6, "The delta makes a file too big."},
        BadCase{"headerOnlyNonEmpty", letters, z(Body(4, 5)), 5, "The delta makes a file of the wrong size."},
        BadCase{"commandsEndEarly", letters, z(Body(4, 11).copy(1).literal("xyz")), 11,
            "The delta makes a file of the wrong size."},
        // No file has a negative size: refused without touching memory.
        BadCase{"negativeSizeEmpty", letters, z(Body(4, -1)), -1, "The delta makes a file of the wrong size."},
        BadCase{"negativeSizeWithPiece", letters, z(Body(4, -1).literal("")), -1, "The delta makes a file too big."},
        // A huge claimed size with few commands fails on its commands, not
        // with an allocation of the claimed size.
        BadCase{"hugeSizeFewCommands", letters, z(Body(4, std::int64_t{1} << 60).copy(0)), std::int64_t{1} << 60,
            "The delta makes a file of the wrong size."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DeltaCap, MatchesFormula)
{
    // The cap is size + 5 * (size / 64) + 4117 with the division rounded down: 63 gives 63 + 0 +
    // 4117 = 4180, while 64 gives 64 + 5 + 4117 = 4186. Near the top of the range the result stays
    // at the maximum instead of overflowing.
    EXPECT_EQ(Delta::inflationCap(0), 4117);
    EXPECT_EQ(Delta::inflationCap(63), 4180);
    EXPECT_EQ(Delta::inflationCap(64), 4186);
    EXPECT_EQ(Delta::inflationCap(std::numeric_limits<std::int64_t>::max()), std::numeric_limits<std::int64_t>::max());
}

// A valid delta whose body is exactly the cap: old "a", block size 1, 1044
// copies of block 0 and a 20-byte literal make 1064 bytes from a 5261-byte
// body, and 1064 + 5 * 16 + 4117 = 5261.
std::string bodyExactlyAtCap()
{
    // The body adds up to 16 header bytes, 1044 * 5 = 5220 for the copies and 5 + 20 for the
    // literal: 5261.
    Body body(1, 1064);
    for (int i = 0; i < 1044; ++i) {
        body.copy(0);
    }
    return body.literal(std::string(20, 'z')).bytes();
}

class DeltaChunks : public ::testing::TestWithParam<std::size_t> { };

TEST_P(DeltaChunks, CapExactlyAndOneOver)
{
    const std::size_t chunk = GetParam();
    const std::string atCap = bodyExactlyAtCap();
    // Guards the premise of the test: if the formula or the header layout changes, this stops here
    // rather than letting the checks below test some other size.
    ASSERT_EQ(static_cast<std::int64_t>(atCap.size()), Delta::inflationCap(1064));
    EXPECT_EQ(applyDelta("a", zlibCompress(atCap), 1064, chunk), std::string(1044, 'a') + std::string(20, 'z'));
    EXPECT_EQ(
        failureOf("a", zlibCompress(atCap + '\x01'), 1064, chunk), "The delta unpacks to far more than its file.");
    // Expected size 0: 4117 bytes pass the cap and fail on content, 4118 do not.
    const std::string junk = Body(1, 0).raw(std::string(4101, '\x07')).bytes();
    // The header takes 16 bytes and the filler 4101, which makes 4117. The filler's opcode 7 is
    // wrong from the first command on, yet one byte more must report the cap, even with a chunk
    // size of 1. The cap therefore has to take precedence over errors in the commands.
    EXPECT_EQ(failureOf("", zlibCompress(junk), 0, chunk), "Unknown delta command.");
    EXPECT_EQ(failureOf("", zlibCompress(junk + '\x07'), 0, chunk), "The delta unpacks to far more than its file.");
}

// Random literals and copies of odd lengths, so pieces straddle the
// inflater's chunks and the compressed input is cut at every kind of place.
TEST_P(DeltaChunks, RandomDeltaRoundTrips)
{
    const std::size_t chunk = GetParam();
    const std::uint32_t blockSize = 37;
    // Fifty full blocks and a last one of 11 bytes, so the valid block numbers run from 0 to 50.
    // Fixed seeds keep the input repeatable.
    const std::string oldFile = randomBytes(37 * 50 + 11, 1);
    std::mt19937 gen(2);
    std::string expected;
    std::vector<std::pair<int, std::string>> commands;
    for (int i = 0; i < 200; ++i) {
        if (gen() % 2 == 0) {
            const std::uint32_t block = gen() % 51;
            const std::size_t start = std::size_t{block} * blockSize;
            // substr shortens the last piece by itself: block 50 starts at 1850 and yields 11
            // bytes, the same rule the delta's copy follows.
            expected += oldFile.substr(start, blockSize);
            commands.emplace_back(block, "");
        } else {
            // Lengths run from 0 to 299, so empty literals can occur too. The block number -1
            // stored below marks a literal.
            const std::string data = randomBytes(gen() % 300, gen());
            expected += data;
            commands.emplace_back(-1, data);
        }
    }
    // The header holds the final size, which is known only once the pieces are chosen. That is why
    // the commands are collected first and written here.
    Body body(blockSize, static_cast<std::int64_t>(expected.size()));
    for (const auto& [block, data] : commands) {
        block >= 0 ? body.copy(static_cast<std::uint32_t>(block)) : body.literal(data);
    }
    // Level 0 stores the data uncompressed and level 9 packs it, so the inflater sees two quite
    // different streams for one body.
    for (int level : {0, 9}) {
        const std::string deltaFile = zlibCompress(body.bytes(), level);
        EXPECT_EQ(applyDelta(oldFile, deltaFile, static_cast<std::int64_t>(expected.size()), chunk), expected)
            << "level " << level;
        // The end of the stream is found whatever the chunk alignment.
        EXPECT_EQ(failureOf(oldFile, deltaFile.substr(0, deltaFile.size() - 1),
                      static_cast<std::int64_t>(expected.size()), chunk),
            "The delta is not valid compressed data (the stream ends early).");
        EXPECT_EQ(failureOf(oldFile, deltaFile + "x", static_cast<std::int64_t>(expected.size()), chunk),
            "The delta is not valid compressed data (bytes follow the end of the stream).");
    }
}

// A chunk size of 1 puts a boundary after every byte. The odd sizes avoid lining up with the
// 16-byte header and the 5-byte commands.
INSTANTIATE_TEST_SUITE_P(Sizes, DeltaChunks, ::testing::Values(1, 2, 3, 7, 64, 4093, Delta::defaultChunkSize));

TEST(Capped, RefusesPastLimitAndKeepsWhatFits)
{
    Capped sink(5);
    // 3 + 2 bytes fill the limit of 5 exactly, which is allowed. The sixth byte throws, and what
    // was added before stays.
    sink.add("abc");
    sink.add("de");
    EXPECT_THROW(sink.add("f"), FormatError);
    EXPECT_EQ(sink.takeBytes(), QByteArray("abcde"));
    // Taking the bytes empties the sink, so a second take returns nothing.
    EXPECT_EQ(sink.takeBytes(), QByteArray());
}

} // namespace
} // namespace quenrith
