/*
 * Binds the CNG functions of bcrypt.dll at run time and wraps an algorithm provider and a SHA-256
 * hash in objects that release their handles. Callers check bound() before using the table, since
 * a missing function stays null. A hash is then used in order: start, add for each piece of data,
 * finish.
 */
#include "support/bcrypt_windows.h"

#include <algorithm>
#include <climits>

namespace quenrith::cng {

namespace {

template <typename Function> void lookUp(HMODULE library, const char* name, Function& into)
{
    // GetProcAddress gives a generic function pointer; going through
    // void(*)() keeps the cast to the real type well-defined and quiet.
    into = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(::GetProcAddress(library, name)));
}

} // namespace

bool Functions::bound() const
{
    return open && close && createHash && hashData && finishHash && destroyHash && importKeyPair && verifySignature
        && destroyKey;
}

const Functions& systemFunctions()
{
    // A function-local static is initialised once, even when several threads arrive together. The
    // library is never freed, so the pointers stay valid.
    static const Functions functions = [] {
        Functions bound;
        const HMODULE library = ::LoadLibraryExW(L"bcrypt.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (library != nullptr) {
            lookUp(library, "BCryptOpenAlgorithmProvider", bound.open);
            lookUp(library, "BCryptCloseAlgorithmProvider", bound.close);
            lookUp(library, "BCryptCreateHash", bound.createHash);
            lookUp(library, "BCryptHashData", bound.hashData);
            lookUp(library, "BCryptFinishHash", bound.finishHash);
            lookUp(library, "BCryptDestroyHash", bound.destroyHash);
            lookUp(library, "BCryptImportKeyPair", bound.importKeyPair);
            lookUp(library, "BCryptVerifySignature", bound.verifySignature);
            lookUp(library, "BCryptDestroyKey", bound.destroyKey);
        }
        return bound;
    }();
    return functions;
}

Provider::~Provider()
{
    if (handle_ != nullptr) {
        functions_.close(handle_, 0);
    }
}

bool Provider::open(const wchar_t* algorithm)
{
    // CNG returns 0 for success. After a failure the handle is reset to null so that the
    // destructor closes nothing.
    if (functions_.open(&handle_, algorithm, nullptr, 0) != 0) {
        handle_ = nullptr;
        return false;
    }
    return true;
}

// The body runs before the members are destroyed, so the hash goes before the provider it was
// created from.
Sha256Hash::~Sha256Hash()
{
    if (hash_ != nullptr) {
        functions_.destroyHash(hash_);
    }
}

bool Sha256Hash::start()
{
    if (!provider_.open(L"SHA256")) {
        return false;
    }
    // With no buffer given, CNG allocates the hash object's memory itself and frees it in
    // destroyHash.
    if (functions_.createHash(provider_.handle(), &hash_, nullptr, 0, nullptr, 0, 0) != 0) {
        hash_ = nullptr;
        return false;
    }
    return true;
}

bool Sha256Hash::add(const void* data, std::size_t size)
{
    // CNG takes a non-const pointer and a 32-bit length.
    auto* at = static_cast<unsigned char*>(const_cast<void*>(data));
    while (size > 0) {
        // 5,000,000,000 bytes go in as 4,294,967,295 and then 705,032,705. A size of 0 never
        // enters the loop and counts as success.
        const ULONG piece = static_cast<ULONG>(std::min<std::size_t>(size, ULONG_MAX));
        if (functions_.hashData(hash_, at, piece, 0) != 0) {
            return false;
        }
        at += piece;
        size -= piece;
    }
    return true;
}

bool Sha256Hash::finish(unsigned char* out)
{
    // CNG wants the exact digest length, 32 bytes for SHA-256, so out must have room for that
    // many.
    return functions_.finishHash(hash_, out, 32, 0) == 0;
}

} // namespace quenrith::cng
