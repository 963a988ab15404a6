/*
 * Checks ECDSA P-256 verification through a table of CNG functions, and the SHA-256 class beside
 * it, with Google Test. Each signature test builds its own set of decoded fixtures, alters the
 * message, key, signature or function table, and compares the verdict with the expected one. Most
 * cases expect refusal, which a verifier that refuses everything would also give, so valid
 * signatures are checked as well to show that a refusal comes from the change made.
 */
#include "patch/release_signature_cng_windows.h"
#include "support/sha256_digest.h"

#include "embedded_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>

// The CNG verifier and SHA-256 as the launcher runs them on Windows, checked
// against signatures made by the openssl command-line tool.
namespace sb = quenrith::signature_backend;
namespace cng = quenrith::cng;

namespace {

using Bytes = std::string;

std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    const auto last = text.find_last_not_of(" \t\r\n");
    // Blank text gives npos for both searches, so the test on first keeps substr from being called
    // with an out-of-range start.
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

// Throws instead of returning an empty value, so a damaged fixture stops the test with an
// exception and can't pass for an expected refusal.
Bytes fromBase64(const std::string& text)
{
    const auto decoded = sb::decode64Bytes(trimmed(text));
    if (!decoded) {
        throw std::runtime_error("fixture is not Base64 of 64 bytes");
    }
    return Bytes(decoded->begin(), decoded->end());
}

// Encodes input of any length, because the shape test needs texts for 63 and 65 bytes as well as
// 64.
std::string toBase64(const Bytes& bytes)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = 0;
        for (std::size_t j = 0; j < 3; ++j) {
            // Missing bytes count as zero, so the group is 24 bits wide even at the end of the
            // input.
            group = (group << 8) | (j < n ? static_cast<unsigned char>(bytes[i + j]) : 0u);
        }
        for (std::size_t j = 0; j < 4; ++j) {
            // n input bytes yield n + 1 characters and the rest is padding. For 64 bytes the last
            // group has n = 1, giving two characters and "==", 88 characters in all.
            text.push_back(j <= n ? alphabet[(group >> (18 - 6 * j)) & 0x3f] : '=');
        }
    }
    return text;
}

template <std::size_t N> std::array<std::uint8_t, N> arrayOf(const Bytes& bytes)
{
    std::array<std::uint8_t, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
        // at() throws when the input is shorter than N. Bytes beyond N are ignored, so wrong
        // lengths have to be tested through the Base64 entry point.
        out[i] = static_cast<std::uint8_t>(bytes.at(i));
    }
    return out;
}

// The order n of the P-256 group (FIPS 186-4, D.1.2.3), big-endian.
const Bytes groupOrder("\xff\xff\xff\xff\x00\x00\x00\x00\xff\xff\xff\xff\xff\xff\xff\xff"
                       "\xbc\xe6\xfa\xad\xa7\x17\x9e\x84\xf3\xb9\xca\xc2\xfc\x63\x25\x51",
    32);

struct Vectors {
    Bytes message = embedded::message_json;
    Bytes key = fromBase64(embedded::test_release_key_pub_b64);
    Bytes signature = fromBase64(embedded::message_json_sig_b64);
    Bytes otherKey = fromBase64(embedded::other_test_release_key_pub_b64);
    Bytes otherSignature = fromBase64(embedded::message_json_other_key_sig_b64);

    // The signature is raw r followed by s, 32 bytes each, without any ASN.1 wrapping.
    Bytes r() const { return signature.substr(0, 32); }
    Bytes s() const { return signature.substr(32); }
};

bool verify(const Vectors& v, const cng::Functions& functions = cng::systemFunctions())
{
    return sb::verifyWithCng(functions, v.message, arrayOf<64>(v.key), arrayOf<64>(v.signature));
}

// One altered input and its expected verdict. The name becomes part of the test name, so it must
// be unique and hold only letters, digits and underscores.
struct Variant {
    const char* name;
    std::function<void(Vectors&)> change;
    bool valid;
};

void PrintTo(const Variant& variant, std::ostream* out)
{
    *out << variant.name;
}

std::string variantName(const ::testing::TestParamInfo<Variant>& info)
{
    return info.param.name;
}

// n - s, big-endian byte arithmetic.
Bytes negated(const Bytes& s)
{
    Bytes result(32, '\0');
    int borrow = 0;
    for (int i = 31; i >= 0; --i) {
        // The casts matter where char is signed, as 0xff would otherwise count as -1. At the last
        // byte, 0x51 - 0x60 is -15, so 241 is stored and 1 is borrowed from the next byte. A
        // borrow left at the top is dropped, so s must not exceed n.
        int d = static_cast<unsigned char>(groupOrder[i]) - static_cast<unsigned char>(s[i]) - borrow;
        borrow = d < 0 ? 1 : 0;
        result[i] = static_cast<char>(d + 256 * borrow);
    }
    return result;
}

} // namespace

TEST(CngSignature, AcceptsSignaturesMadeByOpenSsl)
{
    // Without this check, an unbound table would make the refusal tests pass for the wrong reason.
    ASSERT_TRUE(cng::systemFunctions().bound());
    Vectors v;
    EXPECT_TRUE(verify(v));
    // Key and signature change together. Their success here shows that the variants which swap
    // only one of them fail through the mismatch.
    v.key = v.otherKey;
    v.signature = v.otherSignature;
    EXPECT_TRUE(verify(v));
}

class CngVariant : public ::testing::TestWithParam<Variant> { };

TEST_P(CngVariant, VerifiesOrRefuses)
{
    Vectors v;
    GetParam().change(v);
    EXPECT_EQ(verify(v), GetParam().valid);
}

// ECDSA requires r and s to lie between 1 and n - 1, so zero, n and all ones (above n) probe both
// ends of that range. Every change keeps key and signature at 64 bytes, as arrayOf needs, and
// TamperedMessage needs a message of more than 10 bytes.
INSTANTIATE_TEST_SUITE_P(CngSignature, CngVariant,
    ::testing::Values(Variant{"TamperedMessage", [](Vectors& v) { v.message[10] ^= 1; }, false},
        Variant{"MessageWithExtraByte", [](Vectors& v) { v.message += '\n'; }, false},
        Variant{"EmptyMessage", [](Vectors& v) { v.message.clear(); }, false},
        Variant{"SignatureOfAnotherKey", [](Vectors& v) { v.signature = v.otherSignature; }, false},
        Variant{"KeyOfAnotherSigner", [](Vectors& v) { v.key = v.otherKey; }, false},
        Variant{"RIsZero", [](Vectors& v) { v.signature = Bytes(32, '\0') + v.s(); }, false},
        Variant{"SIsZero", [](Vectors& v) { v.signature = v.r() + Bytes(32, '\0'); }, false},
        Variant{"RIsGroupOrder", [](Vectors& v) { v.signature = groupOrder + v.s(); }, false},
        Variant{"SIsGroupOrder", [](Vectors& v) { v.signature = v.r() + groupOrder; }, false},
        Variant{"RIsAllOnes", [](Vectors& v) { v.signature = Bytes(32, '\xff') + v.s(); }, false},
        Variant{"SIsAllOnes", [](Vectors& v) { v.signature = v.r() + Bytes(32, '\xff'); }, false},
        Variant{"RAndSSwapped", [](Vectors& v) { v.signature = v.s() + v.r(); }, false},
        Variant{"KeyNotOnCurve", [](Vectors& v) { v.key[63] ^= 1; }, false},
        Variant{"KeyAllZero", [](Vectors& v) { v.key = Bytes(64, '\0'); }, false},
        // ECDSA accepts both s and n - s; so does every peer verifier.
        Variant{"NegatedS", [](Vectors& v) { v.signature = v.r() + negated(v.s()); }, true}),
    variantName);

// The texts as the launcher reads them: only exact Base64 of 64 bytes reaches
// the verifier.
TEST(CngSignature, RefusesTextsOfTheWrongShape)
{
    const Vectors v;
    const std::string key = toBase64(v.key);
    const std::string signature = toBase64(v.signature);
    ASSERT_TRUE(sb::verifyBase64(v.message, signature, key));

    const std::string der = toBase64(embedded::message_json_sig_der);
    // The 65-byte value also encodes to 88 characters, with one "=" instead of two, so text length
    // alone can't tell it from a good one. Cutting two characters removes just the padding.
    for (const std::string& bad : {toBase64(v.signature + '\0'), toBase64(v.signature.substr(0, 63)), std::string(),
             signature.substr(0, signature.size() - 2), signature + "====", der}) {
        EXPECT_FALSE(sb::verifyBase64(v.message, bad, key)) << bad;
    }
    for (const std::string& bad : {toBase64(v.key + '\0'), toBase64(v.key.substr(0, 63)), std::string()}) {
        EXPECT_FALSE(sb::verifyBase64(v.message, signature, bad)) << bad;
    }
}

// The failure branches of CNG itself, by replacing one function at a time.
TEST(CngSignature, FailsClosedWhenCngIsMissingOrFails)
{
    const Vectors v;
    EXPECT_FALSE(verify(v, cng::Functions{})) << "bcrypt.dll missing";

    // Each case starts from a fresh copy of the system table, so replacements don't add up.
    cng::Functions noVerify = cng::systemFunctions();
    noVerify.verifySignature = nullptr;
    EXPECT_FALSE(verify(v, noVerify)) << "one function missing";

    cng::Functions noProvider = cng::systemFunctions();
    noProvider.open = [](BCRYPT_ALG_HANDLE* handle, LPCWSTR, LPCWSTR, ULONG) -> NTSTATUS {
        *handle = nullptr;
        // NTSTATUS is signed and failure codes are negative, hence the cast from an unsigned
        // literal.
        return static_cast<NTSTATUS>(0xC0000225); // STATUS_NOT_FOUND
    };
    EXPECT_FALSE(verify(v, noProvider)) << "no algorithm provider";

    cng::Functions noHash = cng::systemFunctions();
    noHash.createHash = [](BCRYPT_ALG_HANDLE, BCRYPT_HASH_HANDLE*, PUCHAR, ULONG, PUCHAR, ULONG, ULONG) -> NTSTATUS {
        // The output handle is left unwritten, so the verifier has to go by the status.
        return static_cast<NTSTATUS>(0xC0000017); // STATUS_NO_MEMORY
    };
    EXPECT_FALSE(verify(v, noHash)) << "hash refused";

    cng::Functions noImport = cng::systemFunctions();
    noImport.importKeyPair = [](BCRYPT_ALG_HANDLE, BCRYPT_KEY_HANDLE, LPCWSTR, BCRYPT_KEY_HANDLE*, PUCHAR, ULONG,
                                 ULONG) -> NTSTATUS { return static_cast<NTSTATUS>(0xC000000D); };
    EXPECT_FALSE(verify(v, noImport)) << "key import refused";

    // The same vector passes with the real functions: the replaced one is the cause.
    EXPECT_TRUE(verify(v));
}

TEST(CngSha256, MatchesKnownDigests)
{
    const auto hexOf = [](const std::array<std::uint8_t, 32>& digest) {
        static constexpr char digits[] = "0123456789abcdef";
        std::string text;
        for (const std::uint8_t byte : digest) {
            text += digits[byte >> 4];
            text += digits[byte & 0x0f];
        }
        return text;
    };
    quenrith::Sha256Digest empty;
    EXPECT_EQ(hexOf(empty.finish()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

    // FIPS 180-2's two-block message, given in uneven pieces.
    const std::string text = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    quenrith::Sha256Digest pieces;
    pieces.add(text.data(), 5);
    // An empty piece in mid-message must leave the state unchanged.
    pieces.add(text.data() + 5, 0);
    pieces.add(text.data() + 5, text.size() - 5);
    EXPECT_EQ(hexOf(pieces.finish()), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}
