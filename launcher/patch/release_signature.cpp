/*
 * Cleans up the texts of a signature check and hands them to the signature backend. Both entry
 * points trim their texts first, because the backend's strict Base64 reader refuses white space;
 * verify then passes them on undecoded, while isPublicKey decodes the key itself and asks the
 * backend about the point. Every failure, exceptions included, comes out as false, and no state is
 * kept between calls.
 */
#include "patch/release_signature.h"

#include "patch/release_signature_backend.h"

#include <QString>

#include <optional>
#include <string>
#include <string_view>

namespace quenrith {

namespace {

// The text's bytes without surrounding white space; nothing when anything
// else in it is not ASCII. Invalid UTF-8 is replaced on decoding and the
// replacement characters are refused here.
std::optional<std::string> trimmedAscii(QByteArrayView text)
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
    return ascii;
}

} // namespace

bool ReleaseSignature::isPublicKey(QByteArrayView key) noexcept
{
    try {
        const std::optional<std::string> keyText = trimmedAscii(key);
        if (!keyText) {
            return false;
        }
        const auto keyBytes = signature_backend::decode64Bytes(*keyText);
        return keyBytes && signature_backend::acceptsPublicKey(*keyBytes);
    } catch (...) {
        // An exception leaving a noexcept function ends the program, so even a failed allocation
        // has to become false here.
        return false;
    }
}

bool ReleaseSignature::verify(QByteArrayView message, QByteArrayView signature, QByteArrayView key) noexcept
{
    try {
        const std::optional<std::string> keyText = trimmedAscii(key);
        const std::optional<std::string> signatureText = trimmedAscii(signature);
        if (!keyText || !signatureText) {
            return false;
        }
        const std::string_view messageView(message.data(), static_cast<std::size_t>(message.size()));
        return signature_backend::verifyBase64(messageView, *signatureText, *keyText);
    } catch (...) {
        return false;
    }
}

} // namespace quenrith
