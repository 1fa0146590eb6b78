// The algorithms against published test vectors.
#include "platform/crypto/crypto.h"

#include <gtest/gtest.h>

namespace tarvo::crypto {
namespace {

// Lowercase hex, high nibble first, two digits per byte: the byte 0x3c becomes "3c".
std::string hex(std::string_view bytes) {
    static const char d[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

// Reads the digits in pairs, and a trailing odd digit is dropped by the i + 1 < size bound, so
// "abc" gives the single byte 0xab.
std::string unhex(std::string_view h) {
    std::string out;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2) out += static_cast<char>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16));
    return out;
}

TEST(Crypto, DigestsOfAbc) {
    auto m = md5("abc");
    EXPECT_EQ(hex(std::string(m.begin(), m.end())), "900150983cd24fb0d6963f7d28e17f72");
    auto s = sha256("abc");
    EXPECT_EQ(hex(std::string(s.begin(), s.end())), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Only the first 16 hex digits, eight bytes, of the longer digests are compared.
    EXPECT_EQ(hex(sha384("abc")).substr(0, 16), "cb00753f45a35e8b");
    EXPECT_EQ(hex(sha512("abc")).substr(0, 16), "ddaf35a193617aba");
}

TEST(Crypto, AesKnownAnswers) {
    // FIPS-197 appendix C.3 (AES-256) and C.1 (AES-128, one block of CBC with a zero IV).
    std::string plain = unhex("00112233445566778899aabbccddeeff");
    EXPECT_EQ(hex(aes_ecb_encrypt(unhex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"), plain)),
              "8ea2b7ca516745bfeafc49904b496089");
    EXPECT_EQ(hex(aes_cbc_encrypt(unhex("000102030405060708090a0b0c0d0e0f"), std::string(16, '\0'), plain, false)),
              "69c4e0d86a7b0430d8cdb78070b4c55a");
    // With the last argument true, three input bytes come out as one full 16-byte block.
    EXPECT_EQ(aes_cbc_encrypt(std::string(32, 'k'), std::string(16, 'i'), "abc", true).size(), 16u) << "padded";
    // A five-byte key is refused with CryptoError.
    EXPECT_THROW(aes_cbc_encrypt("short", std::string(16, '\0'), plain, false), CryptoError);
}

TEST(Crypto, RandomBytesDiffer) {
    EXPECT_EQ(random_bytes(32).size(), 32u);
    // Two separate 16-byte draws, and any equal output counts as a failure.
    EXPECT_NE(random_bytes(16), random_bytes(16));
}

TEST(Crypto, SignerRefusesWhatIsNoCertificate) {
    EXPECT_THROW(Signer("/nonexistent/cert.p12", "x"), CryptoError);
}

}  // namespace
}  // namespace tarvo::crypto
