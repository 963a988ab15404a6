#pragma once

#include <windows.h>

#include <bcrypt.h>

// The few functions of bcrypt.dll the launcher uses, bound at run time. The
// library is loaded from the system folder only (never through the search
// path or an environment variable, which a user or a caller can change).
namespace quenrith::cng {

struct Functions {
    decltype(&::BCryptOpenAlgorithmProvider) open = nullptr;
    decltype(&::BCryptCloseAlgorithmProvider) close = nullptr;
    decltype(&::BCryptCreateHash) createHash = nullptr;
    decltype(&::BCryptHashData) hashData = nullptr;
    decltype(&::BCryptFinishHash) finishHash = nullptr;
    decltype(&::BCryptDestroyHash) destroyHash = nullptr;
    decltype(&::BCryptImportKeyPair) importKeyPair = nullptr;
    decltype(&::BCryptVerifySignature) verifySignature = nullptr;
    decltype(&::BCryptDestroyKey) destroyKey = nullptr;

    // True when every function was found.
    bool bound() const;
};

// bcrypt.dll from the system folder, loaded and bound on first use and kept
// for the life of the process. When the library or a function is missing the
// result is not bound().
const Functions& systemFunctions();

// Closes an algorithm provider on every path out.
class Provider {
public:
    explicit Provider(const Functions& functions)
        : functions_(functions)
    {
    }
    ~Provider();
    Provider(const Provider&) = delete;
    Provider& operator=(const Provider&) = delete;

    // Opens the algorithm (e.g. L"SHA256"); false when the provider refuses.
    bool open(const wchar_t* algorithm);
    BCRYPT_ALG_HANDLE handle() const { return handle_; }

private:
    const Functions& functions_;
    BCRYPT_ALG_HANDLE handle_ = nullptr;
};

// One SHA-256 computation; every call returns false when CNG fails.
class Sha256Hash {
public:
    explicit Sha256Hash(const Functions& functions)
        : functions_(functions)
        , provider_(functions)
    {
    }
    ~Sha256Hash();
    Sha256Hash(const Sha256Hash&) = delete;
    Sha256Hash& operator=(const Sha256Hash&) = delete;

    bool start();
    bool add(const void* data, std::size_t size);
    // The 32-byte digest into out; the object is not used afterwards.
    bool finish(unsigned char* out);

private:
    const Functions& functions_;
    Provider provider_;
    BCRYPT_HASH_HANDLE hash_ = nullptr;
};

} // namespace quenrith::cng
