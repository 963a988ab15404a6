#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

// SHA-256 from the platform's own library (OpenSSL, or CNG on Windows),
// free of Qt. Throws std::runtime_error when the library fails.
namespace quenrith {

class Sha256Digest {
public:
    Sha256Digest();
    ~Sha256Digest();
    Sha256Digest(Sha256Digest&&) noexcept;
    Sha256Digest& operator=(Sha256Digest&&) noexcept;
    Sha256Digest(const Sha256Digest&) = delete;
    Sha256Digest& operator=(const Sha256Digest&) = delete;

    void add(const void* data, std::size_t size);
    // Ends the hash; the object is not used afterwards.
    std::array<std::uint8_t, 32> finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace quenrith
