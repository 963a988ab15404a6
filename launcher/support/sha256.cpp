/*
 * Computes SHA-256 as lowercase hexadecimal text for bytes in memory, for pieces added in turn,
 * and for whole files. The platform's digest does the hashing behind a private state; the free
 * functions each use one hash object for one result.
 */
#include "support/sha256.h"

#include "support/errors.h"
#include "support/sha256_digest.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

namespace quenrith {

struct Sha256::State {
    Sha256Digest digest;
};

Sha256::Sha256()
    : state_(std::make_unique<State>())
{
}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::add(const void* data, std::size_t size)
{
    state_->digest.add(data, size);
}

std::string Sha256::hex()
{
    // finish() ends the digest, so hex() can give its result only once per object.
    const std::array<std::uint8_t, 32> digest = state_->digest.finish();
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(digest.size() * 2);
    for (const std::uint8_t byte : digest) {
        // High half first: the byte 0x3f becomes "3" and then "f".
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0f]);
    }
    return text;
}

std::string sha256Hex(std::string_view data)
{
    Sha256 hash;
    hash.add(data);
    return hash.hex();
}

std::string sha256Hex(const QByteArray& data)
{
    return sha256Hex(std::string_view(data.constData(), static_cast<std::size_t>(data.size())));
}

std::string sha256HexOfFile(const std::filesystem::path& file)
{
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
        throw FileSystemError("Cannot open " + file.string() + ": " + std::strerror(errno));
    }
    Sha256 hash;
    std::vector<char> buffer(std::size_t{1} << 20);
    while (stream) {
        stream.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        // The last read usually comes up short and sets the stream's fail state, yet gcount()
        // still tells how many bytes arrived. A file of 2.5 MiB is added as 1, 1 and 0.5 MiB.
        hash.add(buffer.data(), static_cast<std::size_t>(stream.gcount()));
    }
    // Reaching the end also stops the loop; only bad() tells a read error from it.
    if (stream.bad()) {
        throw FileSystemError("Cannot read " + file.string());
    }
    return hash.hex();
}

} // namespace quenrith
