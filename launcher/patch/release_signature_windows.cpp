#include "patch/release_signature_backend.h"

#include <windows.h>

#include <bcrypt.h>
#include <openssl/evp.h>

#include <array>
#include <cstring>
#include <new>
#include <string>

// The Windows verifier: CNG's ECDSA P-256 in bcrypt.dll. The library is loaded
// by its full path in the system folder (never through the search path, which
// includes folders a user can write) and bound on first use.
namespace quenrith::signature_backend {

namespace {

using OpenFunction = decltype(&::BCryptOpenAlgorithmProvider);
using ImportFunction = decltype(&::BCryptImportKeyPair);
using VerifyFunction = decltype(&::BCryptVerifySignature);
using DestroyKeyFunction = decltype(&::BCryptDestroyKey);
using CloseFunction = decltype(&::BCryptCloseAlgorithmProvider);

// CNG's magic for an ECDSA P-256 public key blob: "ECS1".
constexpr ULONG ecdsaP256PublicMagic = 0x31534345;
constexpr ULONG coordinateBytes = 32;
constexpr ULONG keyBlobBytes = 8 + 2 * coordinateBytes;

struct Bcrypt {
    HMODULE _bcrypt = nullptr;
    OpenFunction _open = nullptr;
    ImportFunction _import = nullptr;
    VerifyFunction _verifySignature = nullptr;
    DestroyKeyFunction _destroyKey = nullptr;
    CloseFunction _close = nullptr;

    bool bound() const { return _open && _import && _verifySignature && _destroyKey && _close; }
};

template <typename Function> Function lookUp(HMODULE library, const char* name)
{
    // GetProcAddress gives a generic function pointer; going through
    // void(*)() keeps the cast to the real type well-defined and quiet.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(::GetProcAddress(library, name)));
}

// "SystemRoot" (or C:\Windows when unset) + \System32\bcrypt.dll.
std::wstring bcryptPath()
{
    std::wstring root = L"C:\\Windows";
    const DWORD needed = ::GetEnvironmentVariableW(L"SystemRoot", nullptr, 0);
    if (needed > 0) {
        std::wstring value(needed, L'\0');
        const DWORD written = ::GetEnvironmentVariableW(L"SystemRoot", value.data(), needed);
        if (written > 0 && written < needed) {
            value.resize(written);
            root = value;
        }
    }
    return root + L"\\System32\\bcrypt.dll";
}

// Loaded and bound once, on first use, and kept for the life of the
// process. A library or function that cannot be found stays missing, and
// every check then fails.
const Bcrypt& bcrypt()
{
    static const Bcrypt functions = [] {
        Bcrypt bound;
        bound._bcrypt = ::LoadLibraryW(bcryptPath().c_str());
        if (bound._bcrypt != nullptr) {
            bound._open = lookUp<OpenFunction>(bound._bcrypt, "BCryptOpenAlgorithmProvider");
            bound._import = lookUp<ImportFunction>(bound._bcrypt, "BCryptImportKeyPair");
            bound._verifySignature = lookUp<VerifyFunction>(bound._bcrypt, "BCryptVerifySignature");
            bound._destroyKey = lookUp<DestroyKeyFunction>(bound._bcrypt, "BCryptDestroyKey");
            bound._close = lookUp<CloseFunction>(bound._bcrypt, "BCryptCloseAlgorithmProvider");
        }
        return bound;
    }();
    return functions;
}

// Closes the algorithm provider on every path out.
class Provider {
public:
    explicit Provider(const Bcrypt& functions)
        : _functions(functions)
    {
    }
    ~Provider()
    {
        if (handle != nullptr) {
            _functions._close(handle, 0);
        }
    }
    Provider(const Provider&) = delete;
    Provider& operator=(const Provider&) = delete;

    BCRYPT_ALG_HANDLE handle = nullptr;

private:
    const Bcrypt& _functions;
};

// Destroys the imported key on every path out.
class ImportedKey {
public:
    explicit ImportedKey(const Bcrypt& functions)
        : _functions(functions)
    {
    }
    ~ImportedKey()
    {
        if (handle != nullptr) {
            _functions._destroyKey(handle);
        }
    }
    ImportedKey(const ImportedKey&) = delete;
    ImportedKey& operator=(const ImportedKey&) = delete;

    BCRYPT_KEY_HANDLE handle = nullptr;

private:
    const Bcrypt& _functions;
};

void putLittleEndian32(unsigned char* out, ULONG value)
{
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<unsigned char>((value >> (8 * i)) & 0xff);
    }
}

} // namespace

bool acceptsPublicKey(const PublicKeyBytes& key)
{
    const Bcrypt& functions = bcrypt();
    if (!functions.bound()) {
        return false;
    }
    std::array<unsigned char, keyBlobBytes> keyBlob{};
    putLittleEndian32(keyBlob.data(), ecdsaP256PublicMagic);
    putLittleEndian32(keyBlob.data() + 4, coordinateBytes);
    std::memcpy(keyBlob.data() + 8, key.data(), key.size());
    Provider provider(functions);
    if (functions._open(&provider.handle, L"ECDSA_P256", nullptr, 0) != 0) {
        provider.handle = nullptr;
        return false;
    }
    ImportedKey imported(functions);
    if (functions._import(provider.handle, nullptr, L"ECCPUBLICBLOB", &imported.handle, keyBlob.data(), keyBlobBytes, 0)
        != 0) {
        imported.handle = nullptr;
        return false;
    }
    return true;
}

bool verifyWithCng(std::string_view message, const PublicKeyBytes& key, const SignatureBytes& signature)
{
    const Bcrypt& functions = bcrypt();
    if (!functions.bound()) {
        return false;
    }

    std::array<unsigned char, 32> digest{};
    static const char nothing = 0;
    unsigned int digestLength = 0;
    if (EVP_Digest(message.empty() ? &nothing : message.data(), message.size(), digest.data(), &digestLength,
            EVP_sha256(), nullptr)
            != 1
        || digestLength != digest.size()) {
        throw std::bad_alloc();
    }

    // Key blob: BCRYPT_ECCKEY_BLOB (magic, bytes per coordinate), then X, Y.
    std::array<unsigned char, keyBlobBytes> keyBlob{};
    putLittleEndian32(keyBlob.data(), ecdsaP256PublicMagic);
    putLittleEndian32(keyBlob.data() + 4, coordinateBytes);
    std::memcpy(keyBlob.data() + 8, key.data(), key.size());
    std::array<unsigned char, 64> signatureBuffer{};
    std::memcpy(signatureBuffer.data(), signature.data(), signature.size());

    Provider provider(functions);
    if (functions._open(&provider.handle, L"ECDSA_P256", nullptr, 0) != 0) {
        provider.handle = nullptr;
        return false;
    }
    ImportedKey imported(functions);
    if (functions._import(provider.handle, nullptr, L"ECCPUBLICBLOB", &imported.handle, keyBlob.data(), keyBlobBytes, 0)
        != 0) {
        imported.handle = nullptr;
        return false;
    }
    // Status 0 is a valid signature; any other status an invalid one.
    return functions._verifySignature(imported.handle, nullptr, digest.data(), static_cast<ULONG>(digest.size()),
               signatureBuffer.data(), static_cast<ULONG>(signatureBuffer.size()), 0)
        == 0;
}

} // namespace quenrith::signature_backend
