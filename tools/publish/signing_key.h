#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

// The publisher's ECDSA P-256 release key: made once by `keygen`, kept as a
// PEM file readable by its owner only, and used to sign every manifest. The
// launcher holds only the public half, as 88 characters of Base64.
namespace quenrith::publish {

class SigningKey {
public:
    // A new random P-256 key.
    static SigningKey generate();

    // The key stored in a PEM file. PublishError when the file cannot be read
    // or does not hold a P-256 private key.
    static SigningKey load(const std::filesystem::path& file);

    SigningKey(SigningKey&&) noexcept;
    SigningKey& operator=(SigningKey&&) noexcept;
    ~SigningKey();

    // Writes the private key as PEM to a new file created with mode 0600, so
    // it is never readable by others, not even for a moment. Never replaces
    // an existing file: PublishError when file exists or cannot be written.
    void saveNew(const std::filesystem::path& file) const;

    // Base64 of the public point X||Y (64 bytes, 88 characters): the value
    // of the launcher's release public key.
    std::string publicKeyBase64() const;

    // The signature file's content for message: Base64 of r||s, 32 bytes
    // big-endian each, over SHA-256 of the message.
    std::string sign(std::string_view message) const;

private:
    struct Key;
    explicit SigningKey(std::unique_ptr<Key> key);
    std::unique_ptr<Key> _key;
};

} // namespace quenrith::publish
