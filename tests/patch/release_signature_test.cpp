/*
 * Checks which texts ReleaseSignature::verify accepts as a P-256 signature and key, both given as
 * base64 of 64 raw bytes. The starting point is a valid triple read from fixtures made by OpenSSL.
 * Each variant gets a fresh copy, changes it through its function and passes it to verify, in one
 * suite that expects false and one that expects true. A last test covers the key used when the
 * caller gives none.
 */
#include "patch/release_signature.h"

#include <QByteArray>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>

using quenrith::ReleaseSignature;

namespace {

// Test vectors made by the openssl command-line tool; see
// fixtures/release_signature/README.md.
QByteArray fixture(const QString& name)
{
    QFile file(QStringLiteral(QUENRITH_TEST_FIXTURES "/release_signature/") + name);
    if (!file.open(QIODevice::ReadOnly)) {
        // An empty result instead of an exception would let the Refused tests pass without testing
        // their own change.
        throw std::runtime_error("cannot open fixture " + name.toStdString());
    }
    return file.readAll();
}

// The order n of the P-256 group (FIPS 186-4, D.1.2.3), big-endian.
const QByteArray groupOrder = QByteArray::fromHex("ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551");

// Each object reads the fixtures again, so a variant's change stays within its own test.
struct Vectors {
    QByteArray message = fixture("message.json");
    QByteArray key = fixture("test_release_key.pub.b64");
    QByteArray signature = fixture("message.json.sig.b64");
    QByteArray otherKey = fixture("other_test_release_key.pub.b64");
    QByteArray otherSignature = fixture("message.json.other_key_sig.b64");

    // Decoded from the current text on each call, so r() and s() follow earlier changes to
    // signature. The first 32 bytes are r, the rest s.
    QByteArray rawSignature() const { return QByteArray::fromBase64(signature); }
    QByteArray r() const { return rawSignature().left(32); }
    QByteArray s() const { return rawSignature().mid(32); }
    QByteArray rawKey() const { return QByteArray::fromBase64(key); }
};

TEST(ReleaseSignature, AcceptsSignaturesMadeByOpenSsl)
{
    const Vectors v;
    // 64 bytes are 21 groups of 3 and one byte over, which gives 22 groups of 4 characters, the
    // last ending in "==". Variants that edit the text at fixed positions rely on this length.
    ASSERT_EQ(v.signature.size(), 88);
    ASSERT_EQ(v.key.size(), 88);
    EXPECT_TRUE(ReleaseSignature::verify(v.message, v.signature, v.key));
    // Shows that the second pair is valid in itself, so the rows that mix the two pairs can fail
    // only because key and signature do not belong together.
    EXPECT_TRUE(ReleaseSignature::verify(v.message, v.otherSignature, v.otherKey));
}

// Each row changes one input of a valid (message, signature, key) triple.
struct Variant {
    const char* name;
    std::function<void(Vectors&)> change;
};

void PrintTo(const Variant& variant, std::ostream* out)
{
    *out << variant.name;
}

// Shared base only: each derived class is a suite of its own, with its own rows and its own
// expected result.
class ReleaseSignatureVariant : public ::testing::TestWithParam<Variant> { };

// GoogleTest builds the test's name from this, so names must be unique within a suite and hold no
// spaces or dashes.
std::string variantName(const ::testing::TestParamInfo<Variant>& info)
{
    return info.param.name;
}

class Refused : public ReleaseSignatureVariant { };

TEST_P(Refused, Returns_false)
{
    Vectors v;
    GetParam().change(v);
    EXPECT_FALSE(ReleaseSignature::verify(v.message, v.signature, v.key));
}

QByteArray b64(const QByteArray& raw)
{
    // Gives the standard alphabet with padding, so rows built with it differ from a valid input in
    // their bytes, not in the form of the text.
    return raw.toBase64();
}

INSTANTIATE_TEST_SUITE_P(ReleaseSignature, Refused,
    ::testing::Values(
        Variant{"TamperedMessage", [](Vectors& v) { v.message[10] = static_cast<char>(v.message[10] ^ 1); }},
        Variant{"MessageWithExtraByte", [](Vectors& v) { v.message.append('\n'); }},
        Variant{"EmptyMessage", [](Vectors& v) { v.message.clear(); }},
        Variant{"SignatureOfAnotherKey", [](Vectors& v) { v.signature = v.otherSignature; }},
        Variant{"KeyOfAnotherSigner", [](Vectors& v) { v.key = v.otherKey; }},
        Variant{"RIsZero", [](Vectors& v) { v.signature = b64(QByteArray(32, '\0') + v.s()); }},
        Variant{"SIsZero", [](Vectors& v) { v.signature = b64(v.r() + QByteArray(32, '\0')); }},
        Variant{"RIsGroupOrder", [](Vectors& v) { v.signature = b64(groupOrder + v.s()); }},
        Variant{"SIsGroupOrder", [](Vectors& v) { v.signature = b64(v.r() + groupOrder); }},
        Variant{"RIsAllOnes", [](Vectors& v) { v.signature = b64(QByteArray(32, '\xff') + v.s()); }},
        Variant{"SIsAllOnes", [](Vectors& v) { v.signature = b64(v.r() + QByteArray(32, '\xff')); }},
        Variant{"RAndSSwapped", [](Vectors& v) { v.signature = b64(v.s() + v.r()); }},
        // A backend that read only the first 64 bytes would accept these.
        Variant{"Signature65Bytes", [](Vectors& v) { v.signature = b64(v.rawSignature() + '\0'); }},
        Variant{"Signature63Bytes", [](Vectors& v) { v.signature = b64(v.rawSignature().left(63)); }},
        Variant{"Key65Bytes", [](Vectors& v) { v.key = b64(v.rawKey() + '\0'); }},
        Variant{"Key63Bytes", [](Vectors& v) { v.key = b64(v.rawKey().left(63)); }},
        Variant{"KeyEmpty", [](Vectors& v) { v.key.clear(); }},
        Variant{"KeyNotOnCurve",
            [](Vectors& v) {
                QByteArray raw = v.rawKey();
                // Flips the lowest bit of the key's last byte. The key still has 64 bytes and
                // well-formed base64, so its length cannot be the reason for the refusal.
                raw[63] = static_cast<char>(raw[63] ^ 1);
                v.key = b64(raw);
            }},
        Variant{"KeyAllZero", [](Vectors& v) { v.key = b64(QByteArray(64, '\0')); }},
        Variant{"SignatureEmpty", [](Vectors& v) { v.signature.clear(); }},
        Variant{"SignatureWithoutPadding", [](Vectors& v) { v.signature.chop(2); }},
        Variant{"SignatureWithExtraPadding", [](Vectors& v) { v.signature.append("===="); }},
        Variant{"SignatureUrlSafeAlphabet",
            [](Vectors& v) {
                // Only a text with '+' or '/' in it shows the alphabet's use.
                ASSERT_TRUE(v.signature.contains('+') || v.signature.contains('/'));
                // The length stays 88, and a decoder that took the URL-safe alphabet would get the
                // valid signature back.
                v.signature.replace('+', '-').replace('/', '_');
            }},
        Variant{"SignatureWithLineBreakInside", [](Vectors& v) { v.signature.insert(44, '\n'); }},
        Variant{"SignatureWithStrayPaddingBits",
            [](Vectors& v) {
                // The last data character carries 2 bits of data and 4 unused
                // bits, which must be zero in the canonical form.
                const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
                const int last = static_cast<int>(QByteArray(alphabet).indexOf(v.signature[85]));
                // Index 85 is the last character before "==". Its unused bits are zero, so "| 1"
                // always picks another character: 'Q' (16) becomes 'R' (17), and both decode to
                // the same byte. Only a check of the text itself can tell them apart.
                v.signature[85] = alphabet[last | 1];
            }},
        Variant{"SignatureNotUtf8", [](Vectors& v) { v.signature.append("\xff\xfe"); }},
        Variant{"SignatureIsTheDerForm", [](Vectors& v) { v.signature = fixture("message.json.sig.der").toBase64(); }}),
    variantName);

class Accepted : public ReleaseSignatureVariant { };

TEST_P(Accepted, Returns_true)
{
    Vectors v;
    GetParam().change(v);
    EXPECT_TRUE(ReleaseSignature::verify(v.message, v.signature, v.key));
}

// White space is allowed around the text only; the Refused rows include a line break inside it.
INSTANTIATE_TEST_SUITE_P(ReleaseSignature, Accepted,
    ::testing::Values(
        Variant{"SignatureWithTrailingLineBreakAndSpaces", [](Vectors& v) { v.signature.append("  \n"); }},
        Variant{"SignatureWithWhiteSpaceAround", [](Vectors& v) { v.signature = "\r\n\t " + v.signature + " \r\n"; }},
        Variant{"KeyWithWhiteSpaceAround", [](Vectors& v) { v.key = "  " + v.key + "\n"; }},
        // ECDSA accepts both s and n - s; so does every peer verifier.
        Variant{"SignatureWithNegatedS",
            [](Vectors& v) {
                // n - s, big-endian byte arithmetic.
                QByteArray negated(32, '\0');
                const QByteArray s = v.s();
                int borrow = 0;
                for (int i = 31; i >= 0; --i) {
                    // The casts matter where char is signed: 0xff would count as -1. With 0x51
                    // (81) in the order and 0x60 (96) in s, d is -15, so 241 is stored and 1 is
                    // borrowed from the next higher byte.
                    int d = static_cast<unsigned char>(groupOrder[i]) - static_cast<unsigned char>(s[i]) - borrow;
                    borrow = d < 0 ? 1 : 0;
                    negated[i] = static_cast<char>(d + 256 * borrow);
                }
                // r stays as it was. A valid s lies between 0 and n, so the subtraction ends
                // without a borrow and the result fits in 32 bytes.
                v.signature = b64(v.r() + negated);
            }}),
    variantName);

TEST(ReleaseSignature, BuiltInKeyIsTheDefault)
{
    // The build's key is not the test key, so a test-key signature fails with
    // the default and passes when the key is given.
    const Vectors v;
    // With equal keys the next check would fail for a reason that has nothing to do with the
    // default.
    ASSERT_NE(QByteArray(quenrith::build::releasePublicKey), v.key.trimmed());
    EXPECT_FALSE(ReleaseSignature::verify(v.message, v.signature));
    // The same message and signature pass here, so the refusal above comes from the key alone.
    EXPECT_TRUE(ReleaseSignature::verify(v.message, v.signature, v.key));
}

} // namespace
