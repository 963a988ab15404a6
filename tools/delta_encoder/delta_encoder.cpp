#include "delta_encoder/delta_encoder.h"

#include "delta_encoder/delta_body.h"
#include "patch/delta.h"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace quenrith::publish {

namespace {

// Polynomial rolling hash over a window of the block size: sliding the
// window by one byte costs a multiply and two adds, so the new file can be
// scanned at every offset.
class RollingHash {
public:
    explicit RollingHash(std::uint32_t window)
    {
        _outFactor = 1;
        for (std::uint32_t i = 1; i < window; ++i) {
            _outFactor *= multiplier;
        }
    }

    static std::uint64_t of(const unsigned char* data, std::size_t length)
    {
        std::uint64_t h = 0;
        for (std::size_t i = 0; i < length; ++i) {
            h = h * multiplier + data[i] + offset;
        }
        return h;
    }

    std::uint64_t roll(std::uint64_t h, unsigned char out, unsigned char in) const
    {
        return (h - (out + offset) * _outFactor) * multiplier + in + offset;
    }

private:
    static constexpr std::uint64_t multiplier = 0x9E3779B97F4A7C15ull | 1;
    static constexpr std::uint64_t offset = 0x2F;
    std::uint64_t _outFactor;
};

// Open-addressing table from a block's hash to the first old block with that
// content. Identical blocks are stored once: any of them makes the same copy.
class BlockIndex {
public:
    BlockIndex(std::string_view oldFile, std::uint32_t blockSize, std::uint64_t blockCount)
        : _old(reinterpret_cast<const unsigned char*>(oldFile.data()))
        , _blockSize(blockSize)
    {
        const std::uint64_t slots = std::bit_ceil(std::max<std::uint64_t>(blockCount * 2, 16));
        _shift = 64 - std::countr_zero(slots);
        _hashes.assign(slots, 0);
        _blocks.assign(slots, empty);
        for (std::uint64_t block = 0; block < blockCount; ++block) {
            const unsigned char* data = _old + block * blockSize;
            const std::uint64_t h = RollingHash::of(data, blockSize);
            std::uint64_t slot = slotOf(h);
            bool known = false;
            while (_blocks[slot] != empty) {
                if (_hashes[slot] == h && std::memcmp(blockData(_blocks[slot]), data, blockSize) == 0) {
                    known = true;
                    break;
                }
                slot = (slot + 1) & (slots - 1);
            }
            if (!known) {
                _hashes[slot] = h;
                _blocks[slot] = static_cast<std::uint32_t>(block);
            }
        }
    }

    // The old block equal to the window at data with hash h, or -1. Equal
    // hashes are confirmed byte for byte, so a collision never makes a copy.
    std::int64_t find(std::uint64_t h, const unsigned char* data) const
    {
        const std::uint64_t mask = _hashes.size() - 1;
        for (std::uint64_t slot = slotOf(h); _blocks[slot] != empty; slot = (slot + 1) & mask) {
            if (_hashes[slot] == h && std::memcmp(blockData(_blocks[slot]), data, _blockSize) == 0) {
                return _blocks[slot];
            }
        }
        return -1;
    }

private:
    static constexpr std::uint32_t empty = 0xffffffffu;

    std::uint64_t slotOf(std::uint64_t h) const { return (h * 0xD6E8FEB86659FD93ull) >> _shift; }
    const unsigned char* blockData(std::uint32_t block) const { return _old + std::uint64_t{block} * _blockSize; }

    const unsigned char* _old;
    std::uint32_t _blockSize;
    int _shift = 0;
    std::vector<std::uint64_t> _hashes;
    std::vector<std::uint32_t> _blocks;
};

// Appends the body's header and commands.
class BodyWriter {
public:
    BodyWriter(std::uint32_t blockSize, std::int64_t newSize, std::uint32_t maxLiteral)
        : _maxLiteral(std::max<std::uint32_t>(maxLiteral, 1))
    {
        _body = "QRD1";
        u32(blockSize);
        u64(static_cast<std::uint64_t>(newSize));
    }

    void copy(std::uint64_t block)
    {
        _body.push_back('\x01');
        u32(static_cast<std::uint32_t>(block));
    }

    void literal(const char* data, std::size_t length)
    {
        while (length > 0) {
            const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::size_t>(length, _maxLiteral));
            _body.push_back('\x02');
            u32(n);
            _body.append(data, n);
            data += n;
            length -= n;
        }
    }

    std::string take() { return std::move(_body); }

private:
    void u32(std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i) {
            _body.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
        }
    }
    void u64(std::uint64_t v)
    {
        for (int i = 0; i < 8; ++i) {
            _body.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
        }
    }

    std::uint32_t _maxLiteral;
    std::string _body;
};

} // namespace

std::uint32_t chooseBlockSize(std::uint64_t oldSize)
{
    // About a quarter of the square root, as a power of two: a file with few
    // changes pays 5 bytes per block in copies, and each change costs up to
    // two blocks of literals; this balances the two over typical edit counts.
    const auto root = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(oldSize)));
    std::uint64_t size = std::clamp<std::uint64_t>(
        std::bit_floor(std::max<std::uint64_t>(root / 4, 1)), minBlockSize, std::uint64_t{1} << 20);
    // Block numbers are 32-bit: a huge file needs blocks large enough to number them all.
    while (size < (std::uint64_t{1} << 31) && oldSize / size > 0xffffffffu) {
        size *= 2;
    }
    return static_cast<std::uint32_t>(size);
}

std::string makeDeltaBody(
    std::string_view oldFile, std::string_view newFile, std::uint32_t blockSize, std::uint32_t maxLiteral)
{
    if (blockSize < minBlockSize) {
        throw std::invalid_argument("delta block size below the minimum");
    }
    const auto* old = reinterpret_cast<const unsigned char*>(oldFile.data());
    const auto* now = reinterpret_cast<const unsigned char*>(newFile.data());
    const std::size_t n = newFile.size();
    // Block numbers are 32-bit: blocks past the last addressable one are never copied.
    const std::uint64_t blockCount = std::min<std::uint64_t>(oldFile.size() / blockSize, 0xffffffffu);
    const std::uint64_t tailLength = oldFile.size() - blockCount * blockSize;
    const bool tailUsable = blockCount < 0xffffffffu && tailLength >= minBlockSize && tailLength < blockSize;

    BlockIndex index(oldFile, blockSize, blockCount);
    const RollingHash rolling(blockSize);
    BodyWriter writer(blockSize, static_cast<std::int64_t>(n), maxLiteral);

    std::size_t p = 0;
    std::size_t literalStart = 0;
    std::int64_t lastBlock = -1;
    std::uint64_t h = 0;
    bool hashed = false;
    while (p + blockSize <= n) {
        std::int64_t match = -1;
        // Right after a copy, the next old block is the likeliest match.
        if (lastBlock >= 0 && p == literalStart && static_cast<std::uint64_t>(lastBlock + 1) < blockCount
            && std::memcmp(old + static_cast<std::uint64_t>(lastBlock + 1) * blockSize, now + p, blockSize) == 0) {
            match = lastBlock + 1;
        }
        if (match < 0) {
            if (!hashed) {
                h = RollingHash::of(now + p, blockSize);
                hashed = true;
            }
            match = index.find(h, now + p);
        }
        if (match >= 0) {
            writer.literal(newFile.data() + literalStart, p - literalStart);
            writer.copy(static_cast<std::uint64_t>(match));
            p += blockSize;
            literalStart = p;
            lastBlock = match;
            hashed = false;
            continue;
        }
        if (p + blockSize < n) {
            h = rolling.roll(h, now[p], now[p + blockSize]);
        }
        ++p;
    }
    // The old file's short last block can only be copied whole; it is tried
    // where the new file ends, the common case of an unchanged end.
    if (tailUsable && n - literalStart >= tailLength
        && std::memcmp(now + n - tailLength, old + blockCount * blockSize, tailLength) == 0) {
        writer.literal(newFile.data() + literalStart, n - tailLength - literalStart);
        writer.copy(blockCount);
    } else {
        writer.literal(newFile.data() + literalStart, n - literalStart);
    }
    return writer.take();
}

std::string compressDeltaBody(std::string_view body)
{
    z_stream zs{};
    if (deflateInit2(&zs, 9, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2 failed");
    }
    std::string out;
    out.resize(deflateBound(&zs, body.size()));
    const char* next = body.data();
    std::size_t remaining = body.size();
    std::size_t written = 0;
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        if (zs.avail_in == 0 && remaining > 0) {
            const std::size_t chunk = std::min<std::size_t>(remaining, std::size_t{1} << 30);
            zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(next));
            zs.avail_in = static_cast<uInt>(chunk);
            next += chunk;
            remaining -= chunk;
        }
        if (written == out.size()) {
            out.resize(out.size() * 2 + 64);
        }
        const std::size_t space = std::min<std::size_t>(out.size() - written, std::size_t{1} << 30);
        zs.next_out = reinterpret_cast<Bytef*>(out.data() + written);
        zs.avail_out = static_cast<uInt>(space);
        rc = deflate(&zs, remaining == 0 ? Z_FINISH : Z_NO_FLUSH);
        written += space - zs.avail_out;
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
            deflateEnd(&zs);
            throw std::runtime_error("deflate failed");
        }
    }
    deflateEnd(&zs);
    out.resize(written);
    return out;
}

std::string makeDelta(std::string_view oldFile, std::string_view newFile)
{
    const std::string body = makeDeltaBody(oldFile, newFile, chooseBlockSize(oldFile.size()));
    // Pieces of at least minBlockSize bytes keep the body inside the cap;
    // a body past it would be a delta every launcher refuses.
    if (static_cast<std::int64_t>(body.size()) > Delta::inflationCap(static_cast<std::int64_t>(newFile.size()))) {
        throw std::logic_error("delta body passes the inflation cap");
    }
    return compressDeltaBody(body);
}

} // namespace quenrith::publish
