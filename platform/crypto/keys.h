#pragma once
// Keys, certificates and the algorithms around them, over libcrypto loaded on
// first use: Base64, PKCS#12 files turned into PEM, private keys read from
// PEM (PKCS#8 or the older encrypted form) and written as PKCS#8 under
// AES-256, signing and verifying with SHA-256, public keys, a certificate's
// chain checked against trusted roots, AES-256-GCM and password-derived keys.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/crypto/crypto.h"

namespace tarvo::crypto {

// Why a key could not be had: the file is no PKCS#12 data, it holds no
// usable key, or the password does not open it.
class KeyError : public CryptoError {
public:
    enum class Kind { not_pkcs12, no_key, wrong_password };
    KeyError(Kind kind, const std::string& what) : CryptoError(what), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

std::string base64_encode(std::string_view data);
// Blanks and line breaks are skipped; nullopt for anything else that is not Base64.
std::optional<Bytes> base64_decode(std::string_view text);
// A digest by its usual name: md5, sha1, sha256, sha384, sha512.
Bytes digest_named(std::string_view name, std::string_view data);

class PrivateKey {
public:
    PrivateKey();
    ~PrivateKey();
    PrivateKey(PrivateKey&&) noexcept;
    PrivateKey& operator=(PrivateKey&&) noexcept;

    // A PEM private key, encrypted (PKCS#8 or the older DEK-Info form) or plain.
    static PrivateKey from_pem(std::string_view pem, std::string_view password);
    // "rsa2048", "rsa3072", "rsa4096" or "ec" (P-256).
    static PrivateKey generate(std::string_view kind);

    // SHA-256 signature: PKCS#1 v1.5 for RSA, DER ECDSA for EC keys.
    Bytes sign_sha256(std::string_view data) const;
    // PKCS#8 PEM, under AES-256-CBC when `password` is not empty.
    std::string private_pem(std::string_view password) const;
    std::string public_pem() const;

    struct Held;
    Held* held() const { return held_.get(); }

private:
    std::unique_ptr<Held> held_;
};

// What a PKCS#12 file becomes: its certificates as PEM blocks, each with its
// bag attributes, subject and issuer lines, then its private key.
struct Pkcs12AsPem {
    std::string certificates;
    PrivateKey key;
};
Pkcs12AsPem read_pkcs12(std::string_view der, std::string_view password);

class Certificate {
public:
    Certificate();
    ~Certificate();
    Certificate(Certificate&&) noexcept;
    Certificate& operator=(Certificate&&) noexcept;

    // DER or PEM; nullopt when it is neither.
    static std::optional<Certificate> parse(std::string_view bytes);

    bool has_rsa_key() const;
    // The size of the key's modulus in bytes.
    std::size_t rsa_size() const;
    std::string public_pem() const;
    // The RSA public operation without padding; nullopt when it fails.
    std::optional<Bytes> rsa_public_raw(std::string_view signature) const;
    // True when the certificate chains to one of the roots in `roots_pem`
    // (a PEM file's text; empty: the system's trusted roots) and every link
    // is valid today.
    bool chains_to(const std::string& roots_pem, std::string* why = nullptr) const;

private:
    struct Held;
    std::unique_ptr<Held> held_;
};

// True when `signature` is a SHA-256 signature of `data` by the public key in `public_pem`.
bool verify_sha256(std::string_view public_pem, std::string_view data, std::string_view signature);

// AES-256-GCM: the output is the 12-byte nonce, the ciphertext and the 16-byte tag.
Bytes aes_gcm_seal(std::string_view key, std::string_view plain);
// nullopt when the data was changed or the key is not the one it was sealed with.
std::optional<Bytes> aes_gcm_open(std::string_view key, std::string_view sealed);

// A key of `length` bytes derived from a password: PBKDF2-HMAC-SHA256 with
// `iterations`, or scrypt (N = 2^15, r = 8, p = 1) when `scrypt` is set.
Bytes password_key(std::string_view password, std::string_view salt, std::size_t length, bool scrypt,
                   int iterations = 600000);

}  // namespace tarvo::crypto
