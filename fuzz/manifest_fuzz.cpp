// Feeds manifest parsing and the release signature check hostile inputs.
// Byte 0 picks what the rest of the input is:
//   0  a manifest: parseJson, Manifest::fromJson, executableIn, and the
//      check of the text against a real signature
//   1  64 bytes r||s, then a message: checked against the real test key
//   2  64 bytes key X||Y, 64 bytes r||s, then a message
//   3  one length byte n, n bytes of signature text, then key text
// Properties beyond "no crash": a parsed manifest holds only valid hashes and
// sizes, its executable resolves strictly inside the folder, verify never
// throws, and no signature is accepted for a message the key never signed.
#include "contract.h"
#include "fuzz_targets.h"
#include "patch/manifest.h"
#include "patch/patch_failure.h"
#include "patch/release_signature.h"
#include "support/errors.h"
#include "support/json.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using namespace quenrith;
using fuzz::require;

// A test key and a signature made with openssl; see
// tests/patch/fixtures/release_signature/.
constexpr std::string_view testKey
    = "j/3ESk2UQClMolyJ29xW6EAIPnWB2hn+2Ska3uXC4jkQ6sPLv0Hef7Ga/BfLAQ72O+UUx2xb+Ir014AuMO/Rpg==";
constexpr std::string_view testSignature
    = "vn1qEaGicKsxfLcl/w/U3vS7WEFsax96rBn2CYmkFz5Swfwhi2YUohZx5Jrc44bwdwIkXQ7a2jYzJk83FfSAoQ==";
constexpr std::string_view signedMessage
    = R"json({"version":"1.0.0","channel":"game","platform":"windows","executable":"korvessan.exe","files":[{"path":"korvessan.exe","size":5,"sha256":"2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824","executable":true}]}
)json";

QByteArrayView view(std::string_view text)
{
    return QByteArrayView(text.data(), static_cast<qsizetype>(text.size()));
}

std::string base64(const std::uint8_t* data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)).toBase64().toStdString();
}

void checkDeltaAndFile(const PatchFile& file)
{
    require(file.size >= 0 && isHash(file.sha256), "a file entry with a bad size or hash");
    if (file.delta) {
        require(file.delta->size >= 0 && isHash(file.delta->from) && isHash(file.delta->sha256),
            "a delta with a bad size or hash");
    }
}

void fuzzManifest(std::string_view text)
{
    // A signature holds for the one message it was made for.
    if (ReleaseSignature::verify(view(text), view(testSignature), view(testKey))) {
        require(text == signedMessage, "a signature accepted for a message it was not made for");
    }
    Manifest manifest;
    try {
        manifest = Manifest::fromJson(parseJson(text));
    } catch (const FormatError&) {
        return;
    } catch (const DataError&) {
        return;
    } catch (const PatchException& e) {
        require(e.failure == PatchFailure::corrupt, "a manifest refused with another failure than corrupt");
        return;
    }
    for (const PatchFile& file : manifest.files) {
        checkDeltaAndFile(file);
    }
    const std::filesystem::path folder = "/install/game";
    try {
        const std::filesystem::path program = manifest.executableIn(folder);
        const std::filesystem::path relative = program.lexically_relative(folder);
        require(!relative.empty() && *relative.begin() != ".." && *relative.begin() != ".",
            "an executable outside the folder");
    } catch (const PatchException& e) {
        require(e.failure == PatchFailure::unsafePath, "an executable refused with another failure than unsafePath");
    }
}

} // namespace

int quenrith::fuzz::manifest(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) {
        return 0;
    }
    const std::uint8_t mode = data[0] & 3;
    ++data;
    --size;
    const auto text = [](const std::uint8_t* bytes, std::size_t length) {
        return std::string_view(reinterpret_cast<const char*>(bytes), length);
    };
    switch (mode) {
    case 0:
        fuzzManifest(text(data, size));
        break;
    case 1: {
        if (size < 64) {
            return 0;
        }
        const std::string signature = base64(data, 64);
        const std::string_view message = text(data + 64, size - 64);
        if (ReleaseSignature::verify(view(message), view(signature), view(testKey))) {
            require(message == signedMessage, "a signature accepted for a message it was not made for");
        }
        break;
    }
    case 2: {
        if (size < 128) {
            return 0;
        }
        const std::string key = base64(data, 64);
        const std::string signature = base64(data + 64, 64);
        (void)ReleaseSignature::verify(view(text(data + 128, size - 128)), view(signature), view(key));
        break;
    }
    default: {
        if (size < 1) {
            return 0;
        }
        const std::size_t length = data[0] < size - 1 ? data[0] : size - 1;
        const std::string_view signature = text(data + 1, length);
        const std::string_view key = text(data + 1 + length, size - 1 - length);
        (void)ReleaseSignature::verify(view(signedMessage), view(signature), view(key));
        break;
    }
    }
    return 0;
}
