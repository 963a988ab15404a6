#pragma once

#include <memory>

namespace quenrith {

// Owns a handle of a C library together with the function that frees it:
// CHandle<EVP_PKEY, EVP_PKEY_free> key(EVP_PKEY_new());
template <auto Free> struct CHandleDeleter {
    template <typename T> void operator()(T* handle) const { Free(handle); }
};
template <typename T, auto Free> using CHandle = std::unique_ptr<T, CHandleDeleter<Free>>;

} // namespace quenrith
