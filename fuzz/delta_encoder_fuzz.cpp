// Round trip of the publisher's delta encoder: any old/new pair must come
// back unchanged through Delta::apply, with a body inside the launcher's cap.
// Layout: byte 0 picks the block size (16 + byte % 49), bytes 1-2 the old
// file's length (u16 LE, cut to what is there); the old file follows, the new
// file is the rest. Small blocks make matches likely in short inputs.
#include "contract.h"
#include "delta_encoder/delta_body.h"
#include "delta_encoder/delta_encoder.h"
#include "fuzz_targets.h"
#include "patch/delta.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

int quenrith::fuzz::deltaEncoder(const std::uint8_t* data, std::size_t size)
{
    if (size < 3) {
        return 0;
    }
    const std::uint32_t blockSize = quenrith::publish::minBlockSize + data[0] % 49;
    std::size_t oldLength = data[1] | (std::size_t{data[2]} << 8);
    data += 3;
    size -= 3;
    if (oldLength > size) {
        oldLength = size;
    }
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    const std::string_view oldFile = all.substr(0, oldLength);
    const std::string_view newFile = all.substr(oldLength);
    const auto newSize = static_cast<std::int64_t>(newFile.size());

    const std::string body = quenrith::publish::makeDeltaBody(oldFile, newFile, blockSize, 40);
    require(static_cast<std::int64_t>(body.size()) <= quenrith::Delta::inflationCap(newSize),
        "an encoded body beyond the launcher's inflation cap");
    for (const std::string& deltaFile :
        {quenrith::publish::compressDeltaBody(body), quenrith::publish::makeDelta(oldFile, newFile)}) {
        const QByteArray result = quenrith::Delta::apply(QByteArrayView(oldFile), QByteArrayView(deltaFile), newSize);
        require(QByteArrayView(result) == QByteArrayView(newFile), "a delta that does not give back the new file");
    }
    return 0;
}
