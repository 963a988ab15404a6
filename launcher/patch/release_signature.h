#pragma once

#include "support/build_config.h"

#include <QByteArrayView>

// Checks the publisher's signature of a release manifest before anything in
// the manifest is trusted. The same key checks game and launcher releases.
namespace quenrith {

class ReleaseSignature {
public:
    // True when signature is a valid ECDSA P-256 / SHA-256 signature of
    // message under key.
    //
    // signature: the signature file as UTF-8 text; white space around it is
    // ignored, the rest must be standard padded Base64 of exactly 64 bytes
    // (r then s, 32 bytes big-endian each).
    // key: standard Base64 of 64 bytes (the public point's X then Y, 32 bytes
    // big-endian each), white space around it ignored; by default the
    // release public key built into the launcher.
    //
    // Never throws: text that is not Base64, a wrong length, a key that is not
    // a point of the curve, a backend failure and a mismatch all give false.
    static bool verify(QByteArrayView message, QByteArrayView signature,
        QByteArrayView key = QByteArrayView(build::releasePublicKey)) noexcept;

    // True when key, in the text form verify takes, is a P-256 public key:
    // Base64 of 64 bytes that name a point of the curve. Never throws.
    static bool isPublicKey(QByteArrayView key) noexcept;
};

} // namespace quenrith
