#pragma once

#include "patch/release_signature_backend.h"
#include "support/bcrypt_windows.h"

namespace quenrith::signature_backend {

// verifyWithCng through the given CNG functions (verifyWithCng itself uses
// the system's). False when a function is missing, when CNG cannot hash or
// open the algorithm, refuses the key, or finds the signature invalid.
bool verifyWithCng(const cng::Functions& functions, std::string_view message, const PublicKeyBytes& key,
    const SignatureBytes& signature);

} // namespace quenrith::signature_backend
