#pragma once
// The standard algorithms the system uses (digests, AES, random bytes) and
// signing with a certificate: a PKCS#12 file in, a detached PKCS#7 (CMS)
// signature out. The crypto library behind them is loaded on first use; when
// it cannot be loaded every call throws CryptoError.
#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tarvo::crypto {

class CryptoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using Bytes = std::string;  // binary data

std::array<std::uint8_t, 16> md5(std::string_view data);
std::array<std::uint8_t, 32> sha256(std::string_view data);
Bytes sha384(std::string_view data);
Bytes sha512(std::string_view data);

// AES in CBC mode with the key's length choosing AES-128 or AES-256; without
// padding the data must be whole 16-byte blocks.
Bytes aes_cbc_encrypt(std::string_view key, std::string_view iv, std::string_view data, bool pad);
// AES-256 of whole blocks in ECB mode.
Bytes aes_ecb_encrypt(std::string_view key, std::string_view data);

// Bytes from the library's cryptographic random generator.
Bytes random_bytes(std::size_t n);

// A certificate with its private key, read from a PKCS#12 file.
class Signer {
public:
    // Throws CryptoError with a readable reason: unreadable file, wrong
    // password, no key, certificate outside its validity dates.
    Signer(const std::string& pkcs12_path, std::string_view password);
    ~Signer();
    Signer(const Signer&) = delete;
    Signer& operator=(const Signer&) = delete;

    // A detached CMS SignedData over `data` (SHA-256, the signer's certificate
    // and its chain included), DER-encoded.
    Bytes sign_detached(std::string_view data) const;
    // The subject of the certificate, one line.
    std::string subject() const;
    // Its serial number in hexadecimal, upper-case digits.
    std::string serial_hex() const;

private:
    struct Held;
    std::unique_ptr<Held> held_;
};

}  // namespace tarvo::crypto
