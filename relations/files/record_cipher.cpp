/*
 * Derives a 32-byte key from the run's key and the file's salt and XORs a ChaCha20 key stream into
 * buffers. The stream starts at the 64-byte block that holds the given file offset. The OpenSSL
 * functions are looked up once, when the first cipher is made, and are shared by every cipher
 * after it.
 */
#include "relations/files/record_cipher.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstring>
#include <string>

#include "host/messages/tarvo_error.h"
#include "platform/system/shared_library.h"

namespace tarvo::rel {

namespace {

// The crypto library is loaded when the first enciphered file is opened, not
// at every start of the program: only a run that works with enciphered files
// pays for mapping and relocating it.
struct Crypto {
    decltype(&SHA256) sha256 = nullptr;
    decltype(&EVP_CIPHER_CTX_new) ctx_new = nullptr;
    decltype(&EVP_CIPHER_CTX_free) ctx_free = nullptr;
    decltype(&EVP_EncryptInit_ex) init = nullptr;
    decltype(&EVP_EncryptUpdate) update = nullptr;
    decltype(&EVP_chacha20) chacha20 = nullptr;
};

const Crypto& crypto() {
    static const Crypto loaded = [] {
        Crypto c;
        sys::LibrarySymbols take(TARVO_CRYPTO_LIBRARY);
        take(c.sha256, "SHA256");
        take(c.ctx_new, "EVP_CIPHER_CTX_new");
        take(c.ctx_free, "EVP_CIPHER_CTX_free");
        take(c.init, "EVP_EncryptInit_ex");
        take(c.update, "EVP_EncryptUpdate");
        take(c.chacha20, "EVP_chacha20");
        // One missing symbol resets every pointer, so the constructor's check of sha256 alone
        // covers them all.
        if (!take.all()) c = Crypto{};
        return c;
    }();
    return loaded;
}

}  // namespace

RecordCipher::RecordCipher(std::string_view key, std::uint16_t salt) {
    const Crypto& c = crypto();
    if (!c.sha256) throw TarvoError(58, "cipher: " TARVO_CRYPTO_LIBRARY " cannot be loaded");
    // The hashed material is the key bytes, then the salt's low byte and high byte, then the
    // literal suffix.
    std::string material(key);
    material += static_cast<char>(salt & 0xFF);
    material += static_cast<char>(salt >> 8);
    material += "relation data";
    c.sha256(reinterpret_cast<const unsigned char*>(material.data()), material.size(), key_);
    ctx_ = c.ctx_new();
    if (!ctx_) throw TarvoError(58, "cipher");
}

RecordCipher::~RecordCipher() {
    crypto().ctx_free(static_cast<EVP_CIPHER_CTX*>(ctx_));
    std::memset(key_, 0, sizeof key_);
}

void RecordCipher::apply(std::uint8_t* data, std::size_t n, std::uint64_t offset) {
    const Crypto& c = crypto();
    auto* ctx = static_cast<EVP_CIPHER_CTX*>(ctx_);
    std::uint8_t iv[16] = {};
    // The block index offset/64 goes into the first eight IV bytes, low byte first; offset 130
    // gives block 2 with a lead of 2.
    std::uint64_t block = offset / 64;
    for (int i = 0; i < 4; ++i) iv[i] = static_cast<std::uint8_t>(block >> (8 * i));
    for (int i = 0; i < 4; ++i) iv[4 + i] = static_cast<std::uint8_t>(block >> (32 + 8 * i));
    if (c.init(ctx, c.chacha20(), nullptr, key_, iv) != 1) throw TarvoError(58, "cipher");
    int out = 0;
    std::uint8_t skip[64] = {};
    std::size_t lead = offset % 64;
    // The lead bytes of that block's stream are spent on the scratch buffer, so with offset 130
    // the data meets stream byte 130.
    if (lead) c.update(ctx, skip, &out, skip, static_cast<int>(lead));
    while (n > 0) {
        // EVP_EncryptUpdate takes an int length, so the buffer is processed in pieces of at most
        // 2^30 bytes.
        int chunk = static_cast<int>(n > (1u << 30) ? (1u << 30) : n);
        if (c.update(ctx, data, &out, data, chunk) != 1) throw TarvoError(58, "cipher");
        data += chunk;
        n -= static_cast<std::size_t>(chunk);
    }
}

}  // namespace tarvo::rel
