#include "patch/release_signature_cng_windows.h"

#include <cstring>

// The Windows verifier: CNG's ECDSA P-256 and SHA-256 in bcrypt.dll.
namespace quenrith::signature_backend {

namespace {

// CNG's magic for an ECDSA P-256 public key blob: "ECS1".
constexpr ULONG ecdsaP256PublicMagic = 0x31534345;
constexpr ULONG coordinateBytes = 32;
constexpr ULONG keyBlobBytes = 8 + 2 * coordinateBytes;

// Destroys the imported key on every path out.
class ImportedKey {
public:
    explicit ImportedKey(const cng::Functions& functions)
        : functions_(functions)
    {
    }
    ~ImportedKey()
    {
        if (handle != nullptr) {
            functions_.destroyKey(handle);
        }
    }
    ImportedKey(const ImportedKey&) = delete;
    ImportedKey& operator=(const ImportedKey&) = delete;

    BCRYPT_KEY_HANDLE handle = nullptr;

private:
    const cng::Functions& functions_;
};

void putLittleEndian32(unsigned char* out, ULONG value)
{
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<unsigned char>((value >> (8 * i)) & 0xff);
    }
}

// Imports the key as a CNG public key blob (BCRYPT_ECCKEY_BLOB: magic, bytes
// per coordinate, then X and Y) into `imported`; false when CNG refuses it,
// e.g. a point off the curve.
bool importKey(
    const cng::Functions& functions, const PublicKeyBytes& key, cng::Provider& provider, ImportedKey& imported)
{
    std::array<unsigned char, keyBlobBytes> keyBlob{};
    putLittleEndian32(keyBlob.data(), ecdsaP256PublicMagic);
    putLittleEndian32(keyBlob.data() + 4, coordinateBytes);
    std::memcpy(keyBlob.data() + 8, key.data(), key.size());
    if (!provider.open(L"ECDSA_P256")) {
        return false;
    }
    if (functions.importKeyPair(
            provider.handle(), nullptr, L"ECCPUBLICBLOB", &imported.handle, keyBlob.data(), keyBlobBytes, 0)
        != 0) {
        imported.handle = nullptr;
        return false;
    }
    return true;
}

} // namespace

bool acceptsPublicKey(const PublicKeyBytes& key)
{
    const cng::Functions& functions = cng::systemFunctions();
    if (!functions.bound()) {
        return false;
    }
    cng::Provider provider(functions);
    ImportedKey imported(functions);
    return importKey(functions, key, provider, imported);
}

bool verifyWithCng(const cng::Functions& functions, std::string_view message, const PublicKeyBytes& key,
    const SignatureBytes& signature)
{
    if (!functions.bound()) {
        return false;
    }

    std::array<unsigned char, 32> digest{};
    {
        cng::Sha256Hash hash(functions);
        if (!hash.start() || !hash.add(message.data(), message.size()) || !hash.finish(digest.data())) {
            return false;
        }
    }

    std::array<unsigned char, 64> signatureBuffer{};
    std::memcpy(signatureBuffer.data(), signature.data(), signature.size());

    cng::Provider provider(functions);
    ImportedKey imported(functions);
    if (!importKey(functions, key, provider, imported)) {
        return false;
    }
    // Status 0 is a valid signature; any other status an invalid one.
    return functions.verifySignature(imported.handle, nullptr, digest.data(), static_cast<ULONG>(digest.size()),
               signatureBuffer.data(), static_cast<ULONG>(signatureBuffer.size()), 0)
        == 0;
}

bool verifyWithCng(std::string_view message, const PublicKeyBytes& key, const SignatureBytes& signature)
{
    return verifyWithCng(cng::systemFunctions(), message, key, signature);
}

} // namespace quenrith::signature_backend
