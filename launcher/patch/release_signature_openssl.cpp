#include "patch/release_signature_backend.h"

#include "support/c_handle.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>

#include <algorithm>
#include <memory>
#include <new>

// The OpenSSL 3 verifier used off Windows. OpenSSL wants the public key as an
// EC point and the signature in DER; the release format carries both as
// fixed-length raw bytes, so both are converted here.
namespace quenrith::signature_backend {

namespace {

template <typename T, auto Free> using Owned = CHandle<T, Free>;

using Key = Owned<EVP_PKEY, EVP_PKEY_free>;
using KeyContext = Owned<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;
using DigestContext = Owned<EVP_MD_CTX, EVP_MD_CTX_free>;
using ParamBuilder = Owned<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>;
using Params = Owned<OSSL_PARAM, OSSL_PARAM_free>;
using BigNumber = Owned<BIGNUM, BN_free>;
using Group = Owned<EC_GROUP, EC_GROUP_free>;
using EcdsaSignature = Owned<ECDSA_SIG, ECDSA_SIG_free>;

void freeOpenSslBuffer(unsigned char* p)
{
    OPENSSL_free(p);
}
using DerBuffer = Owned<unsigned char, freeOpenSslBuffer>;

// Leaves OpenSSL's per-thread error queue empty whatever happens: a failed
// check must not leave errors behind for the next OpenSSL caller.
struct ErrorQueueGuard {
    ~ErrorQueueGuard() { ERR_clear_error(); }
};

template <typename T> T* checked(T* p)
{
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

// The P-256 public key of the point X||Y; nothing when the point is not on
// the curve.
Key importKey(const PublicKeyBytes& key)
{
    unsigned char point[65];
    point[0] = 0x04; // uncompressed form
    std::copy(key.begin(), key.end(), point + 1);

    ParamBuilder builder(checked(OSSL_PARAM_BLD_new()));
    if (OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, SN_X9_62_prime256v1, 0) != 1
        || OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point) != 1) {
        throw std::bad_alloc();
    }
    Params params(checked(OSSL_PARAM_BLD_to_param(builder.get())));
    KeyContext context(checked(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr)));
    EVP_PKEY* raw = nullptr;
    if (EVP_PKEY_fromdata_init(context.get()) != 1
        || EVP_PKEY_fromdata(context.get(), &raw, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
        return nullptr;
    }
    Key imported(raw);
    // fromdata already refuses points off the curve; the explicit check
    // also refuses the point at infinity and points outside the subgroup.
    KeyContext check(checked(EVP_PKEY_CTX_new_from_pkey(nullptr, imported.get(), nullptr)));
    if (EVP_PKEY_public_check(check.get()) != 1) {
        return nullptr;
    }
    return imported;
}

// r or s as a number, when it lies in [1, n-1] for the group order n;
// ECDSA defines no signature outside that range.
BigNumber scalarInRange(const std::uint8_t* bytes, const BIGNUM* order)
{
    BigNumber value(checked(BN_bin2bn(bytes, 32, nullptr)));
    if (BN_is_zero(value.get()) || BN_cmp(value.get(), order) >= 0) {
        return nullptr;
    }
    return value;
}

} // namespace

bool acceptsPublicKey(const PublicKeyBytes& key)
{
    const ErrorQueueGuard clearErrors;
    return importKey(key) != nullptr;
}

bool verifyWithOpenSsl(std::string_view message, const PublicKeyBytes& key, const SignatureBytes& signature)
{
    const ErrorQueueGuard clearErrors;

    const Group group(checked(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1)));
    const BIGNUM* order = checked(EC_GROUP_get0_order(group.get()));
    BigNumber r = scalarInRange(signature.data(), order);
    BigNumber s = scalarInRange(signature.data() + 32, order);
    if (!r || !s) {
        return false;
    }
    const Key publicKey = importKey(key);
    if (!publicKey) {
        return false;
    }

    EcdsaSignature ecdsa(checked(ECDSA_SIG_new()));
    if (ECDSA_SIG_set0(ecdsa.get(), r.get(), s.get()) != 1) {
        throw std::bad_alloc();
    }
    // ECDSA_SIG owns r and s from here on.
    (void)r.release();
    (void)s.release();
    unsigned char* rawDer = nullptr;
    const int derLength = i2d_ECDSA_SIG(ecdsa.get(), &rawDer);
    if (derLength <= 0) {
        throw std::bad_alloc();
    }
    const DerBuffer der(rawDer);

    DigestContext context(checked(EVP_MD_CTX_new()));
    if (EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, publicKey.get()) != 1) {
        return false;
    }
    // 1 is a valid signature; 0 a mismatch and negative values errors.
    static const unsigned char nothing = 0;
    const auto* bytes = message.empty() ? &nothing : reinterpret_cast<const unsigned char*>(message.data());
    return EVP_DigestVerify(context.get(), der.get(), static_cast<std::size_t>(derLength), bytes, message.size()) == 1;
}

} // namespace quenrith::signature_backend
