#include "patch/release_signature.h"

#include "patch/release_signature_backend.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quenrith {

namespace {

// Value of a character of the standard Base64 alphabet, or -1.
int base64Value(char c)
{
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return -1;
}

// Strict standard Base64: the standard alphabet only, padded to a multiple
// of four characters, "=" only as the final padding, and no stray bits in
// the last character. Nothing when the text breaks any of these rules, so
// that one byte sequence has exactly one accepted text form.
std::optional<std::string> decodeBase64(std::string_view text)
{
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') {
        padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    }
    const std::size_t dataChars = text.size() - padding;
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    std::uint32_t buffer = 0;
    int bits = 0;
    for (std::size_t i = 0; i < dataChars; ++i) {
        const int value = base64Value(text[i]);
        if (value < 0) {
            return std::nullopt;
        }
        buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<char>((buffer >> bits) & 0xff));
        }
    }
    // Leftover bits are the unused low bits of the last character.
    if (bits > 0 && (buffer & ((1u << bits) - 1)) != 0) {
        return std::nullopt;
    }
    return bytes;
}

// The text's bytes without surrounding white space, decoded as Base64 into
// exactly 64 bytes; nothing otherwise. Invalid UTF-8 is replaced on
// decoding and the replacement characters then fail the alphabet check.
std::optional<std::array<std::uint8_t, 64>> decode64Bytes(QByteArrayView text)
{
    const QString trimmed = QString::fromUtf8(text).trimmed();
    std::string ascii;
    ascii.reserve(static_cast<std::size_t>(trimmed.size()));
    for (const QChar c : trimmed) {
        if (c.unicode() > 0x7f) {
            return std::nullopt;
        }
        ascii.push_back(static_cast<char>(c.unicode()));
    }
    const std::optional<std::string> bytes = decodeBase64(ascii);
    if (!bytes || bytes->size() != 64) {
        return std::nullopt;
    }
    std::array<std::uint8_t, 64> result{};
    for (std::size_t i = 0; i < result.size(); ++i) {
        result[i] = static_cast<std::uint8_t>((*bytes)[i]);
    }
    return result;
}

} // namespace

bool ReleaseSignature::isPublicKey(QByteArrayView key) noexcept
{
    try {
        const auto keyBytes = decode64Bytes(key);
        return keyBytes && signature_backend::acceptsPublicKey(*keyBytes);
    } catch (...) {
        return false;
    }
}

bool ReleaseSignature::verify(QByteArrayView message, QByteArrayView signature, QByteArrayView key) noexcept
{
    try {
        const auto keyBytes = decode64Bytes(key);
        const auto signatureBytes = decode64Bytes(signature);
        if (!keyBytes || !signatureBytes) {
            return false;
        }
        const std::string_view messageView(message.data(), static_cast<std::size_t>(message.size()));
#ifdef _WIN32
        return signature_backend::verifyWithCng(messageView, *keyBytes, *signatureBytes);
#else
        return signature_backend::verifyWithOpenSsl(messageView, *keyBytes, *signatureBytes);
#endif
    } catch (...) {
        return false;
    }
}

} // namespace quenrith
