// Keys and their algorithms against published vectors and against themselves
// where no vector can exist (random keys, nonces).
#include "platform/crypto/keys.h"

#include <gtest/gtest.h>

namespace tarvo::crypto {
namespace {

std::string hex(std::string_view bytes) {
    static const char d[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

TEST(Keys, Base64BothWaysAndRefusals) {
    EXPECT_EQ(base64_encode(""), "");
    EXPECT_EQ(base64_encode("f"), "Zg==");
    EXPECT_EQ(base64_encode("foobar"), "Zm9vYmFy");
    EXPECT_EQ(base64_decode("Zm9v\r\nYmE=").value_or("?"), "fooba");
    for (const char* bad : {"Zm9v@", "Zg==Zg==", "Z", "Zg==="}) EXPECT_FALSE(base64_decode(bad)) << bad;
}

TEST(Keys, PasswordKeysOfPublishedVectors) {
    // PBKDF2-HMAC-SHA256, "password" / "salt", 1 round.
    EXPECT_EQ(hex(password_key("password", "salt", 32, false, 1)),
              "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b");
    EXPECT_EQ(hex(digest_named("sha1", "abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(Keys, SignaturesVerifyOnlyTheirDataAndKeysKeepTheirPassword) {
    for (const char* kind : {"rsa2048", "ec"}) {
        SCOPED_TRACE(kind);
        PrivateKey key = PrivateKey::generate(kind);
        Bytes sig = key.sign_sha256("uctenka 1");
        EXPECT_TRUE(verify_sha256(key.public_pem(), "uctenka 1", sig));
        EXPECT_FALSE(verify_sha256(key.public_pem(), "uctenka 2", sig));
        std::string pem = key.private_pem("Heslo-1");
        EXPECT_NE(pem.find("-----BEGIN ENCRYPTED PRIVATE KEY-----"), std::string::npos);
        EXPECT_EQ(PrivateKey::from_pem(pem, "Heslo-1").public_pem(), key.public_pem());
        try {
            PrivateKey::from_pem(pem, "Heslo-2");
            ADD_FAILURE() << "a wrong password opened the key";
        } catch (const KeyError& e) {
            EXPECT_EQ(e.kind(), KeyError::Kind::wrong_password);
        }
    }
    try {
        PrivateKey::from_pem("-----BEGIN PRIVATE KEY-----\nAAAA\n", "");
        ADD_FAILURE() << "a key without its end line was read";
    } catch (const KeyError& e) {
        EXPECT_EQ(e.kind(), KeyError::Kind::no_key);
    }
}

TEST(Keys, AesGcmOpensOnlyWhatItSealedWithTheSameKey) {
    Bytes key = random_bytes(32), other = random_bytes(32);
    Bytes sealed = aes_gcm_seal(key, "tajny text");
    EXPECT_EQ(sealed.size(), 12u + 10u + 16u);
    EXPECT_NE(aes_gcm_seal(key, "tajny text"), sealed);  // a fresh nonce each time
    EXPECT_EQ(aes_gcm_open(key, sealed).value_or("?"), "tajny text");
    EXPECT_FALSE(aes_gcm_open(other, sealed));
    Bytes changed = sealed;
    changed[20] = static_cast<char>(changed[20] ^ 0x40);
    EXPECT_FALSE(aes_gcm_open(key, changed));
    EXPECT_FALSE(aes_gcm_open(key, sealed.substr(0, 20)));
}

TEST(Keys, CertificatesAreParsedOrRefused) {
    EXPECT_FALSE(Certificate::parse("not a certificate"));
    EXPECT_FALSE(Certificate::parse(""));
}

}  // namespace
}  // namespace tarvo::crypto
