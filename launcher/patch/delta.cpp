#include "patch/delta.h"

#include "patch/capped.h"
#include "support/errors.h"

#include <QtEndian>

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace quenrith {

namespace {

constexpr std::int64_t headerSize = 16;
constexpr std::int64_t commandSize = 5;
constexpr char magic[4] = {'Q', 'R', 'D', '1'};

// Owns a zlib inflate stream for the length of one apply.
class Inflater {
public:
    Inflater()
    {
        if (inflateInit(&_stream) != Z_OK) {
            throw std::runtime_error("inflateInit failed");
        }
    }
    ~Inflater() { inflateEnd(&_stream); }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    z_stream* operator->() { return &_stream; }
    z_stream* get() { return &_stream; }

private:
    z_stream _stream{};
};

// Inflates exactly one complete zlib stream into the sink. A stream without
// its end marker, or with bytes after it, is invalid compressed data: a
// truncated download must never pass for a shorter body.
void inflateInto(QByteArrayView compressed, Capped& sink, std::size_t chunkSize)
{
    // A chunk larger than the cap allows could never be kept whole.
    const std::size_t useful = static_cast<std::size_t>(std::max<std::int64_t>(sink.limit, 0)) + 1;
    const uInt chunk = static_cast<uInt>(std::clamp<std::size_t>(std::min(chunkSize, useful), 1, std::size_t{1} << 30));
    Inflater zs;
    std::vector<char> out(chunk);
    const char* next = compressed.data();
    std::size_t remaining = static_cast<std::size_t>(compressed.size());
    for (;;) {
        if (zs->avail_in == 0 && remaining > 0) {
            const std::size_t n = std::min<std::size_t>(remaining, chunk);
            zs->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(next));
            zs->avail_in = static_cast<uInt>(n);
            next += n;
            remaining -= n;
        }
        zs->next_out = reinterpret_cast<Bytef*>(out.data());
        zs->avail_out = chunk;
        const int rc = inflate(zs.get(), Z_NO_FLUSH);
        switch (rc) {
        case Z_OK:
        case Z_STREAM_END:
        case Z_BUF_ERROR: // no progress this call; handled below
            break;
        case Z_DATA_ERROR:
            throw FormatError(std::string("The delta is not valid compressed data (")
                + (zs->msg != nullptr ? zs->msg : "corrupt stream") + ").");
        case Z_NEED_DICT:
            throw FormatError("The delta is not valid compressed data (it needs a preset dictionary).");
        case Z_MEM_ERROR:
            throw std::bad_alloc();
        default:
            throw std::runtime_error("inflate failed");
        }
        const std::size_t produced = chunk - zs->avail_out;
        if (produced > 0) {
            sink.add(QByteArrayView(out.data(), static_cast<qsizetype>(produced)));
        }
        if (rc == Z_STREAM_END) {
            break;
        }
        // Output space left over with all input consumed: zlib wants more
        // input than the delta file has.
        if (zs->avail_in == 0 && remaining == 0 && zs->avail_out != 0) {
            throw FormatError("The delta is not valid compressed data (the stream ends early).");
        }
    }
    if (zs->avail_in != 0 || remaining != 0) {
        throw FormatError("The delta is not valid compressed data (bytes follow the end of the stream).");
    }
}

std::uint32_t readU32(const char* at)
{
    return qFromLittleEndian<quint32>(at);
}

std::int64_t readI64(const char* at)
{
    return qFromLittleEndian<qint64>(at);
}

// Runs the commands of the body. With out == nullptr it only checks them;
// otherwise it writes every piece to out, which holds newSize bytes. Returns
// the number of bytes the commands produce. Checking first means a broken
// delta never costs an allocation of newSize bytes, and a valid one is
// written into a buffer allocated once at its final size.
std::int64_t runCommands(
    QByteArrayView body, QByteArrayView oldFile, std::uint32_t blockSize, std::int64_t newSize, char* out)
{
    const std::uint64_t bodyLength = static_cast<std::uint64_t>(body.size());
    const std::uint64_t oldLength = static_cast<std::uint64_t>(oldFile.size());
    std::uint64_t i = headerSize;
    std::int64_t p = 0;
    while (i < bodyLength) {
        if (i + commandSize > bodyLength) {
            throw FormatError("The delta is cut short.");
        }
        const auto opcode = static_cast<unsigned char>(body[static_cast<qsizetype>(i)]);
        const std::uint64_t argument = readU32(body.data() + i + 1);
        const char* piece = nullptr;
        std::uint64_t length = 0;
        if (opcode == 1) {
            // Both factors are below 2^32: the product fits in 64 bits.
            const std::uint64_t start = argument * blockSize;
            if (start >= oldLength && !(start == 0 && oldLength == 0)) {
                throw FormatError("The delta copies past the old file.");
            }
            piece = oldFile.data() + start;
            length = std::min<std::uint64_t>(blockSize, oldLength - start);
            i += commandSize;
        } else if (opcode == 2) {
            if (i + commandSize + argument > bodyLength) {
                throw FormatError("The delta is cut short.");
            }
            piece = body.data() + i + commandSize;
            length = argument;
            i += commandSize + argument;
        } else {
            throw FormatError("Unknown delta command.");
        }
        // p <= newSize holds here, so newSize - p cannot overflow; a negative
        // newSize fails on the first piece, even an empty one, as p + 0 > newSize.
        if (newSize < p || length > static_cast<std::uint64_t>(newSize - p)) {
            throw FormatError("The delta makes a file too big.");
        }
        if (out != nullptr && length > 0) {
            std::memcpy(out + p, piece, length);
        }
        p += static_cast<std::int64_t>(length);
    }
    return p;
}

} // namespace

std::int64_t Delta::inflationCap(std::int64_t expectedSize)
{
    // Floor division, also for a negative size, computed wide and saturated.
    const __int128 e = expectedSize;
    const __int128 blocks = e >= 0 ? e / 64 : -((-e + 63) / 64);
    const __int128 cap = e + 5 * blocks + 4117;
    constexpr __int128 high = std::numeric_limits<std::int64_t>::max();
    constexpr __int128 low = std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(std::clamp(cap, low, high));
}

QByteArray Delta::apply(
    QByteArrayView oldFile, QByteArrayView deltaFile, std::int64_t expectedSize, std::size_t chunkSize)
{
    Capped sink(inflationCap(expectedSize));
    try {
        inflateInto(deltaFile, sink, chunkSize);
    } catch (const FormatError&) {
        throw;
    } catch (...) {
        throw FormatError("The delta does not decompress.");
    }
    const QByteArray body = sink.takeBytes();

    if (body.size() < headerSize || std::memcmp(body.constData(), magic, sizeof magic) != 0) {
        throw FormatError("Not a delta.");
    }
    const std::uint32_t blockSize = readU32(body.constData() + 4);
    const std::int64_t newSize = readI64(body.constData() + 8);
    if (blockSize == 0 || newSize != expectedSize) {
        throw FormatError("The delta is for another file.");
    }

    const std::int64_t produced = runCommands(body, oldFile, blockSize, newSize, nullptr);
    if (produced != newSize) {
        throw FormatError("The delta makes a file of the wrong size.");
    }
    QByteArray result(static_cast<qsizetype>(newSize), Qt::Uninitialized);
    runCommands(body, oldFile, blockSize, newSize, result.data());
    return result;
}

} // namespace quenrith
