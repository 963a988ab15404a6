// Feeds Delta::apply hostile inputs. Layout of one input:
//   byte 0       flags: bit 0 set = the rest after the old file is a body,
//                compressed here, so the fuzzer reaches the command checks
//                without having to forge zlib checksums; bit 1 set = inflate
//                in 7-byte chunks
//   bytes 1-2    length of the old file (u16 LE, cut to what is there)
//   bytes 3-6    expected size (i32 LE, negative sizes kept, kept under 64 MiB)
//   then         the old file, then the delta file (or body)
#include "contract.h"
#include "fuzz_targets.h"
#include "patch/delta.h"
#include "support/errors.h"

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>

int quenrith::fuzz::delta(const std::uint8_t* data, std::size_t size)
{
    if (size < 7) {
        return 0;
    }
    const std::uint8_t flags = data[0];
    const bool compressHere = (flags & 1) != 0;
    std::size_t oldLength = data[1] | (std::size_t{data[2]} << 8);
    const auto raw = static_cast<std::int32_t>(std::uint32_t{data[3]} | std::uint32_t{data[4]} << 8
        | std::uint32_t{data[5]} << 16 | std::uint32_t{data[6]} << 24);
    const std::int64_t expected = raw % (std::int32_t{1} << 26);
    data += 7;
    size -= 7;
    if (oldLength > size) {
        oldLength = size;
    }
    const QByteArrayView oldFile(reinterpret_cast<const char*>(data), static_cast<qsizetype>(oldLength));
    std::string deltaFile(reinterpret_cast<const char*>(data) + oldLength, size - oldLength);
    if (compressHere) {
        uLongf bound = compressBound(deltaFile.size());
        std::string packed(bound, '\0');
        if (compress2(reinterpret_cast<Bytef*>(packed.data()), &bound, reinterpret_cast<const Bytef*>(deltaFile.data()),
                deltaFile.size(), 1)
            != Z_OK) {
            broken("compress2 failed");
        }
        packed.resize(bound);
        deltaFile = std::move(packed);
    }
    try {
        // Odd, small chunks reach the inflater's boundary cases.
        const std::size_t chunk = (flags & 2) != 0 ? 7 : quenrith::Delta::defaultChunkSize;
        const QByteArray result = quenrith::Delta::apply(oldFile, QByteArrayView(deltaFile), expected, chunk);
        require(result.size() == expected, "a delta applied without giving the expected size");
    } catch (const quenrith::FormatError&) {
        // The one way a delta may be refused.
    }
    return 0;
}
