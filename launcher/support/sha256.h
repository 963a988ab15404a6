#pragma once

#include <QByteArray>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace quenrith {

// SHA-256 of data given piece by piece; hex() gives the 64 lowercase
// hexadecimal characters used everywhere for hashes.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void add(const void* data, std::size_t size);
    void add(std::string_view data) { add(data.data(), data.size()); }
    void add(const QByteArray& data) { add(data.constData(), static_cast<std::size_t>(data.size())); }

    // Ends the hash; the object is not used afterwards.
    std::string hex();

private:
    struct State;
    std::unique_ptr<State> state_;
};

std::string sha256Hex(std::string_view data);
std::string sha256Hex(const QByteArray& data);

// Reads the file as a stream (constant memory). FileSystemError when the file
// cannot be opened or read.
std::string sha256HexOfFile(const std::filesystem::path& file);

} // namespace quenrith
