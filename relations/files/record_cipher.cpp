#include "relations/files/record_cipher.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstring>
#include <string>

#include "host/messages/tarvo_error.h"

namespace tarvo::rel {

RecordCipher::RecordCipher(std::string_view key, std::uint16_t salt) {
    std::string material(key);
    material += static_cast<char>(salt & 0xFF);
    material += static_cast<char>(salt >> 8);
    material += "relation data";
    SHA256(reinterpret_cast<const unsigned char*>(material.data()), material.size(), key_);
    ctx_ = EVP_CIPHER_CTX_new();
    if (!ctx_) throw TarvoError(58, "cipher");
}

RecordCipher::~RecordCipher() {
    EVP_CIPHER_CTX_free(static_cast<EVP_CIPHER_CTX*>(ctx_));
    std::memset(key_, 0, sizeof key_);
}

void RecordCipher::apply(std::uint8_t* data, std::size_t n, std::uint64_t offset) {
    auto* ctx = static_cast<EVP_CIPHER_CTX*>(ctx_);
    std::uint8_t iv[16] = {};
    std::uint64_t block = offset / 64;
    for (int i = 0; i < 4; ++i) iv[i] = static_cast<std::uint8_t>(block >> (8 * i));
    for (int i = 0; i < 4; ++i) iv[4 + i] = static_cast<std::uint8_t>(block >> (32 + 8 * i));
    if (EVP_EncryptInit_ex(ctx, EVP_chacha20(), nullptr, key_, iv) != 1) throw TarvoError(58, "cipher");
    int out = 0;
    std::uint8_t skip[64] = {};
    std::size_t lead = offset % 64;
    if (lead) EVP_EncryptUpdate(ctx, skip, &out, skip, static_cast<int>(lead));
    while (n > 0) {
        int chunk = static_cast<int>(n > (1u << 30) ? (1u << 30) : n);
        if (EVP_EncryptUpdate(ctx, data, &out, data, chunk) != 1) throw TarvoError(58, "cipher");
        data += chunk;
        n -= static_cast<std::size_t>(chunk);
    }
}

}  // namespace tarvo::rel
