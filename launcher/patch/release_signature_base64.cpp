/*
 * Turns Base64 text into exactly 64 bytes, and a signature and key in that form into the verdict
 * of the platform's verifier. decode64Bytes adds the length check to a general decoder, and
 * verifyBase64 puts both texts through it before the verifier chosen at compile time sees them.
 * Nothing is shared between calls.
 */
#include "patch/release_signature_backend.h"

#include <string>

namespace quenrith::signature_backend {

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

std::optional<std::string> decodeBase64(std::string_view text)
{
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::size_t padding = 0;
    // At most two final "=" count as padding; one further forward reaches base64Value, gives -1
    // and refuses the text.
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
        // "QQ==" is the byte 0x41 with four zero bits left over; "QR==" would give the same byte
        // but leaves 0001, so it is refused.
        return std::nullopt;
    }
    return bytes;
}

} // namespace

std::optional<std::array<std::uint8_t, 64>> decode64Bytes(std::string_view base64)
{
    const std::optional<std::string> bytes = decodeBase64(base64);
    // 64 bytes are 21 groups of three and one over, so an accepted text has 88 characters and ends
    // in "==".
    if (!bytes || bytes->size() != 64) {
        return std::nullopt;
    }
    std::array<std::uint8_t, 64> result{};
    for (std::size_t i = 0; i < result.size(); ++i) {
        result[i] = static_cast<std::uint8_t>((*bytes)[i]);
    }
    return result;
}

bool verifyBase64(std::string_view message, std::string_view signatureBase64, std::string_view keyBase64) noexcept
{
    try {
        const auto key = decode64Bytes(keyBase64);
        const auto signature = decode64Bytes(signatureBase64);
        if (!key || !signature) {
            return false;
        }
#ifdef _WIN32
        return verifyWithCng(message, *key, *signature);
#else
        return verifyWithOpenSsl(message, *key, *signature);
#endif
    } catch (...) {
        return false;
    }
}

} // namespace quenrith::signature_backend
