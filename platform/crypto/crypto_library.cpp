/*
 * Implements the crypto interface on OpenSSL without linking it. lib() opens TARVO_CRYPTO_LIBRARY
 * on first call and resolves the needed symbols into a Library of function pointers, through which
 * every public function calls. digest and encrypt are the shared paths for the hash and AES
 * wrappers, and last_error turns the library's error queue into CryptoError text. Signer keeps the
 * parsed key, certificate and chain in Held and frees them through the same library.
 */
#include "platform/crypto/crypto.h"

#include <openssl/bn.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <fstream>
#include <iterator>

#include "platform/system/shared_library.h"

namespace tarvo::crypto {
namespace {

// The library is loaded when something first needs it, not at every start of
// the program.
struct Library {
    // Each pointer takes the exact type of its OpenSSL function from the headers via decltype, so
    // calls through it are type-checked.
    decltype(&EVP_Digest) digest = nullptr;
    decltype(&EVP_get_digestbyname) digest_named = nullptr;
    decltype(&EVP_get_cipherbyname) cipher_named = nullptr;
    decltype(&EVP_CIPHER_CTX_new) ctx_new = nullptr;
    decltype(&EVP_CIPHER_CTX_free) ctx_free = nullptr;
    decltype(&EVP_EncryptInit_ex) init = nullptr;
    decltype(&EVP_EncryptUpdate) update = nullptr;
    decltype(&EVP_EncryptFinal_ex) final = nullptr;
    decltype(&EVP_CIPHER_CTX_set_padding) set_padding = nullptr;
    decltype(&RAND_bytes) rand = nullptr;
    decltype(&d2i_PKCS12) read_p12 = nullptr;
    decltype(&PKCS12_parse) parse_p12 = nullptr;
    decltype(&PKCS12_free) free_p12 = nullptr;
    decltype(&EVP_PKEY_free) free_key = nullptr;
    decltype(&X509_free) free_cert = nullptr;
    decltype(&OPENSSL_sk_pop_free) stack_pop_free = nullptr;
    decltype(&X509_get0_notBefore) not_before = nullptr;
    decltype(&X509_get0_notAfter) not_after = nullptr;
    decltype(&X509_cmp_current_time) cmp_now = nullptr;
    decltype(&X509_check_private_key) check_key = nullptr;
    decltype(&X509_get_subject_name) subject_name = nullptr;
    decltype(&X509_NAME_oneline) name_line = nullptr;
    decltype(&BIO_new_mem_buf) bio_mem = nullptr;
    decltype(&BIO_free) bio_free = nullptr;
    decltype(&CMS_sign) cms_sign = nullptr;
    decltype(&i2d_CMS_ContentInfo) cms_der = nullptr;
    decltype(&CMS_ContentInfo_free) cms_free = nullptr;
    decltype(&ERR_get_error) err_get = nullptr;
    decltype(&ERR_error_string_n) err_text = nullptr;
    decltype(&CRYPTO_free) mem_free = nullptr;
    decltype(&X509_get0_serialNumber) serial = nullptr;
    decltype(&ASN1_INTEGER_to_BN) integer_to_bn = nullptr;
    decltype(&BN_bn2hex) bn_hex = nullptr;
    decltype(&BN_free) bn_free = nullptr;
    // Set only when loading reports success; lib() refuses to hand out the pointers otherwise.
    bool loaded = false;
};

const Library& lib() {
    // A function-local static initialises once and thread-safely. A failed load is remembered too,
    // so later calls throw without trying again.
    static const Library loaded = [] {
        Library c;
        sys::LibrarySymbols take(TARVO_CRYPTO_LIBRARY);
        take(c.digest, "EVP_Digest");
        take(c.digest_named, "EVP_get_digestbyname");
        take(c.cipher_named, "EVP_get_cipherbyname");
        take(c.ctx_new, "EVP_CIPHER_CTX_new");
        take(c.ctx_free, "EVP_CIPHER_CTX_free");
        take(c.init, "EVP_EncryptInit_ex");
        take(c.update, "EVP_EncryptUpdate");
        take(c.final, "EVP_EncryptFinal_ex");
        take(c.set_padding, "EVP_CIPHER_CTX_set_padding");
        take(c.rand, "RAND_bytes");
        take(c.read_p12, "d2i_PKCS12");
        take(c.parse_p12, "PKCS12_parse");
        take(c.free_p12, "PKCS12_free");
        take(c.free_key, "EVP_PKEY_free");
        take(c.free_cert, "X509_free");
        take(c.stack_pop_free, "OPENSSL_sk_pop_free");
        take(c.not_before, "X509_get0_notBefore");
        take(c.not_after, "X509_get0_notAfter");
        take(c.cmp_now, "X509_cmp_current_time");
        take(c.check_key, "X509_check_private_key");
        take(c.subject_name, "X509_get_subject_name");
        take(c.name_line, "X509_NAME_oneline");
        take(c.bio_mem, "BIO_new_mem_buf");
        take(c.bio_free, "BIO_free");
        take(c.cms_sign, "CMS_sign");
        take(c.cms_der, "i2d_CMS_ContentInfo");
        take(c.cms_free, "CMS_ContentInfo_free");
        take(c.err_get, "ERR_get_error");
        take(c.err_text, "ERR_error_string_n");
        take(c.mem_free, "CRYPTO_free");
        take(c.serial, "X509_get0_serialNumber");
        take(c.integer_to_bn, "ASN1_INTEGER_to_BN");
        take(c.bn_hex, "BN_bn2hex");
        take(c.bn_free, "BN_free");
        c.loaded = take.all();
        return c;
    }();
    // The check runs on every call, so each entry point throws CryptoError rather than calling a
    // null pointer.
    if (!loaded.loaded) throw CryptoError(TARVO_CRYPTO_LIBRARY " cannot be loaded");
    return loaded;
}

// Prefixes `what` with the text of the oldest queued library error. It then drains the queue so
// that stale errors do not leak into the next failure's message.
std::string last_error(const Library& c, const char* what) {
    unsigned long e = c.err_get();
    std::string text = what;
    if (e) {
        char buf[256];
        c.err_text(e, buf, sizeof buf);
        text += ": ";
        text += buf;
    }
    // The loop has an empty body: each call removes one error until the queue reports 0.
    while (c.err_get()) {
    }
    return text;
}

// Looks the digest up by name at run time. EVP_MAX_MD_SIZE fits any digest, and n reports the real
// length, e.g. 32 for SHA256.
Bytes digest(const char* name, std::string_view data) {
    const Library& c = lib();
    const EVP_MD* md = c.digest_named(name);
    if (!md) throw CryptoError(std::string("digest ") + name + " unavailable");
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (c.digest(data.data(), data.size(), out, &n, md, nullptr) != 1) throw CryptoError(last_error(c, name));
    return Bytes(reinterpret_cast<char*>(out), n);
}

// Encrypts with one update and one final step. The buffer has data.size() + 32 bytes, room for the
// padding block the final step may add, and is cut to the bytes actually written.
Bytes encrypt(const char* cipher_name, std::string_view key, std::string_view iv, std::string_view data, bool pad) {
    const Library& c = lib();
    const EVP_CIPHER* cipher = c.cipher_named(cipher_name);
    if (!cipher) throw CryptoError(std::string("cipher ") + cipher_name + " unavailable");
    EVP_CIPHER_CTX* ctx = c.ctx_new();
    if (!ctx) throw CryptoError("cipher context");
    Bytes out(data.size() + 32, '\0');
    int n = 0, tail = 0;
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    // The && chain stops at the first failing step, and the context is freed on every path before
    // any throw. An empty iv is passed as null, as ECB mode needs.
    bool ok = c.init(ctx, cipher, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                     iv.empty() ? nullptr : reinterpret_cast<const unsigned char*>(iv.data())) == 1 &&
              c.set_padding(ctx, pad ? 1 : 0) == 1 &&
              c.update(ctx, o, &n, reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size())) == 1 &&
              c.final(ctx, o + n, &tail) == 1;
    c.ctx_free(ctx);
    if (!ok) throw CryptoError(last_error(c, cipher_name));
    out.resize(static_cast<std::size_t>(n + tail));
    return out;
}

}  // namespace

// Copies the 16 digest bytes into the fixed array; sha256 below does the same with 32.
std::array<std::uint8_t, 16> md5(std::string_view data) {
    Bytes d = digest("MD5", data);
    std::array<std::uint8_t, 16> r{};
    for (std::size_t i = 0; i < r.size(); ++i) r[i] = static_cast<std::uint8_t>(d[i]);
    return r;
}

std::array<std::uint8_t, 32> sha256(std::string_view data) {
    Bytes d = digest("SHA256", data);
    std::array<std::uint8_t, 32> r{};
    for (std::size_t i = 0; i < r.size(); ++i) r[i] = static_cast<std::uint8_t>(d[i]);
    return r;
}

Bytes sha384(std::string_view data) { return digest("SHA384", data); }
Bytes sha512(std::string_view data) { return digest("SHA512", data); }

// Only the key length picks the cipher: 16 bytes gives AES-128, 32 gives AES-256, and any other
// length throws. The IV must be 16 bytes either way.
Bytes aes_cbc_encrypt(std::string_view key, std::string_view iv, std::string_view data, bool pad) {
    if (iv.size() != 16) throw CryptoError("AES: the initialisation vector is 16 bytes");
    if (key.size() == 16) return encrypt("AES-128-CBC", key, iv, data, pad);
    if (key.size() == 32) return encrypt("AES-256-CBC", key, iv, data, pad);
    throw CryptoError("AES: the key is 16 or 32 bytes");
}

Bytes aes_ecb_encrypt(std::string_view key, std::string_view data) {
    if (key.size() != 32) throw CryptoError("AES-256: the key is 32 bytes");
    // No IV and no padding: data that is not whole 16-byte blocks makes the final step fail, which
    // throws.
    return encrypt("AES-256-ECB", key, {}, data, false);
}

Bytes random_bytes(std::size_t n) {
    const Library& c = lib();
    Bytes out(n, '\0');
    // A request for 0 bytes returns an empty string without calling the library.
    if (n && c.rand(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1)
        throw CryptoError(last_error(c, "random bytes"));
    return out;
}

// Owns the three objects PKCS12_parse returns. The destructor frees whichever were set, and frees
// the chain together with every certificate in it.
struct Signer::Held {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    STACK_OF(X509)* chain = nullptr;
    ~Held() {
        const Library& c = lib();
        if (key) c.free_key(key);
        if (cert) c.free_cert(cert);
        // The typed chain stack is cast to the generic stack, and X509_free to a plain free
        // function, to suit OPENSSL_sk_pop_free.
        if (chain) c.stack_pop_free(reinterpret_cast<OPENSSL_STACK*>(chain), reinterpret_cast<void (*)(void*)>(c.free_cert));
    }
};

// held_ is made before any check, so when the constructor throws part-way, the unique_ptr frees
// whatever parse_p12 had already filled in.
Signer::Signer(const std::string& pkcs12_path, std::string_view password) : held_(std::make_unique<Held>()) {
    const Library& c = lib();
    std::ifstream in(pkcs12_path, std::ios::binary);
    if (!in) throw CryptoError("certificate file " + pkcs12_path + " cannot be read");
    // Reads the whole file. d2i_PKCS12 advances the pointer it is given, which is why the separate
    // p is passed.
    std::string der((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    PKCS12* p12 = c.read_p12(nullptr, &p, static_cast<long>(der.size()));
    if (!p12) throw CryptoError(last_error(c, "not a PKCS#12 file"));
    // The password is copied because the library wants a NUL-terminated string, and a string_view
    // need not end in one.
    std::string pass(password);
    int ok = c.parse_p12(p12, pass.c_str(), &held_->key, &held_->cert, &held_->chain);
    // The container is freed right after parsing, whether or not parsing succeeded.
    c.free_p12(p12);
    if (ok != 1) throw CryptoError(last_error(c, "PKCS#12: wrong password or damaged file"));
    if (!held_->key || !held_->cert) throw CryptoError("PKCS#12: no certificate with a private key");
    if (c.check_key(held_->cert, held_->key) != 1) throw CryptoError(last_error(c, "the private key does not belong to the certificate"));
    // X509_cmp_current_time is positive for a time after now and negative for one before. A start
    // date still ahead, or an end date already past, therefore rejects the certificate.
    if (c.cmp_now(c.not_before(held_->cert)) > 0 || c.cmp_now(c.not_after(held_->cert)) < 0)
        throw CryptoError("the certificate is outside its validity dates");
}

Signer::~Signer() = default;

Bytes Signer::sign_detached(std::string_view data) const {
    const Library& c = lib();
    // The memory BIO reads the data in place. CMS_DETACHED leaves the data out of the signature,
    // and CMS_BINARY keeps its bytes untranslated.
    BIO* bio = c.bio_mem(data.data(), static_cast<int>(data.size()));
    if (!bio) throw CryptoError("memory");
    CMS_ContentInfo* cms = c.cms_sign(held_->cert, held_->key, held_->chain, bio, CMS_DETACHED | CMS_BINARY);
    c.bio_free(bio);
    if (!cms) throw CryptoError(last_error(c, "signing failed"));
    unsigned char* der = nullptr;
    // i2d allocates the output itself when *der is null; the bytes are copied into Bytes and the
    // buffer released with CRYPTO_free.
    int n = c.cms_der(cms, &der);
    c.cms_free(cms);
    if (n <= 0) throw CryptoError(last_error(c, "signature encoding failed"));
    Bytes out(reinterpret_cast<char*>(der), static_cast<std::size_t>(n));
    c.mem_free(der, __FILE__, __LINE__);
    return out;
}

std::string Signer::subject() const {
    const Library& c = lib();
    // X509_NAME_oneline writes the subject into buf in its one-line "/C=../CN=.." form.
    char buf[512];
    c.name_line(c.subject_name(held_->cert), buf, sizeof buf);
    return buf;
}

std::string Signer::serial_hex() const {
    const Library& c = lib();
    // The serial goes through a BIGNUM so BN_bn2hex can print it as upper-case hexadecimal; any
    // failure along the way returns an empty string.
    BIGNUM* bn = c.integer_to_bn(c.serial(held_->cert), nullptr);
    if (!bn) return {};
    char* hex = c.bn_hex(bn);
    c.bn_free(bn);
    if (!hex) return {};
    std::string out = hex;
    c.mem_free(hex, __FILE__, __LINE__);
    return out;
}

}  // namespace tarvo::crypto
