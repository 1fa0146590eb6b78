/*
 * Loads every libcrypto function this code uses from a shared library the first time it is needed.
 * Keys, digests, Base64 encoding, PKCS#12 reading, certificate checks, signatures, AES-256-GCM and
 * password-derived keys are all built on those function pointers. Each function that touches the
 * library first calls lib(), which throws CryptoError if any symbol is missing, so no unresolved
 * pointer is ever called. PrivateKey and Certificate each own one library object through a Held
 * struct whose destructor frees it. read_pkcs12 fills a PrivateKey's Held directly through held().
 * Failures become CryptoError or KeyError carrying queued library text from reason(), and paths
 * that absorb failures clear the error queue so stale errors do not appear in later messages.
 */
#include "platform/crypto/keys.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstring>
#include <mutex>

#include "platform/system/shared_library.h"

namespace tarvo::crypto {
namespace {

// Every entry point of the library this file calls, found when the first
// key or certificate is needed.
#define TARVO_KEY_CALLS(X)                                                                                        \
    X(BIO_new) X(BIO_s_mem) X(BIO_new_mem_buf) X(BIO_free) X(BIO_ctrl) X(PEM_read_bio_PrivateKey)                 \
    X(PEM_write_bio_PKCS8PrivateKey) X(PEM_write_bio_PUBKEY) X(PEM_read_bio_PUBKEY) X(PEM_write_bio_X509) X(PEM_read_bio_X509)           \
    X(EVP_aes_256_cbc) X(EVP_aes_256_gcm) X(EVP_sha256) X(EVP_get_digestbyname) X(EVP_Digest) X(EVP_MD_CTX_new)   \
    X(EVP_MD_CTX_free) X(EVP_DigestSignInit) X(EVP_DigestSign) X(EVP_DigestVerifyInit) X(EVP_DigestVerify)        \
    X(EVP_PKEY_free) X(EVP_PKEY_get_base_id) X(EVP_PKEY_get_size) X(EVP_PKEY_CTX_new) X(EVP_PKEY_CTX_free)       \
    X(EVP_PKEY_verify_recover_init) X(EVP_PKEY_verify_recover) X(EVP_PKEY_CTX_set_rsa_padding) X(EVP_EncodeBlock) \
    X(EVP_PKEY_Q_keygen) X(EVP_CIPHER_CTX_new) X(EVP_CIPHER_CTX_free) X(EVP_EncryptInit_ex) X(EVP_EncryptUpdate)  \
    X(EVP_EncryptFinal_ex) X(EVP_DecryptInit_ex) X(EVP_DecryptUpdate) X(EVP_DecryptFinal_ex)                      \
    X(EVP_CIPHER_CTX_ctrl) X(PKCS5_PBKDF2_HMAC) X(EVP_PBE_scrypt) X(d2i_PKCS12) X(PKCS12_parse) X(PKCS12_free)    \
    X(PKCS12_verify_mac) X(PKCS12_mac_present) X(d2i_X509) X(X509_free) X(X509_get0_pubkey) X(X509_get_subject_name)                    \
    X(X509_get_issuer_name) X(X509_NAME_oneline) X(X509_alias_get0) X(X509_keyid_get0) X(X509_STORE_new)          \
    X(X509_STORE_free) X(X509_STORE_add_cert) X(X509_STORE_set_default_paths) X(X509_STORE_CTX_new)               \
    X(X509_STORE_CTX_init) X(X509_STORE_CTX_free) X(X509_verify_cert) X(X509_STORE_CTX_get_error)                 \
    X(X509_verify_cert_error_string) X(OPENSSL_sk_num) X(OPENSSL_sk_value) X(OPENSSL_sk_pop_free) X(RAND_bytes)   \
    X(ERR_get_error) X(ERR_error_string_n) X(ERR_clear_error) X(OSSL_PROVIDER_load)

// Holds one pointer per name in TARVO_KEY_CALLS, typed by decltype of the header's own
// declaration, so every call through it is type-checked. All pointers stay null until lib() fills
// them, and loaded records whether every one was found.
struct Calls {
#define TARVO_DECLARE(name) decltype(&::name) name = nullptr;
    TARVO_KEY_CALLS(TARVO_DECLARE)
#undef TARVO_DECLARE
    bool loaded = false;
};

// The static lambda runs once per process. If loading failed, the failed Calls is kept, so every
// later call throws again instead of retrying.
const Calls& lib() {
    static const Calls loaded = [] {
        Calls c;
        // TARVO_CRYPTO_LIBRARY is a string literal here, since it is joined with another literal
        // to form the error text below.
        sys::LibrarySymbols take(TARVO_CRYPTO_LIBRARY);
#define TARVO_TAKE(name) take(c.name, #name);
        TARVO_KEY_CALLS(TARVO_TAKE)
#undef TARVO_TAKE
        c.loaded = take.all();
        return c;
    }();
    if (!loaded.loaded) throw CryptoError(TARVO_CRYPTO_LIBRARY " cannot be loaded");
    return loaded;
}

// Appends only the earliest queued error, for example "signing failed: " followed by its text, and
// then clears the rest. With an empty queue the text is just `what`.
std::string reason(const Calls& c, const std::string& what) {
    unsigned long e = c.ERR_get_error();
    std::string text = what;
    if (e) {
        char buf[256];
        c.ERR_error_string_n(e, buf, sizeof buf);
        text += ": ";
        text += buf;
    }
    c.ERR_clear_error();
    return text;
}

// A memory BIO freed when it goes.
struct Bio {
    // The table that frees the BIO, kept so the destructor needs no lookup.
    const Calls& c;
    BIO* b;
    // An empty, writable memory BIO that the PEM writers fill and text() reads back.
    explicit Bio(const Calls& calls) : c(calls), b(calls.BIO_new(calls.BIO_s_mem())) {
        if (!b) throw CryptoError("memory");
    }
    // A read-only BIO over `data`. The library reads the bytes in place, so the view must outlive
    // this Bio.
    Bio(const Calls& calls, std::string_view data)
        : c(calls), b(calls.BIO_new_mem_buf(data.data(), static_cast<int>(data.size()))) {
        if (!b) throw CryptoError("memory");
    }
    ~Bio() { c.BIO_free(b); }
    // BIO_CTRL_INFO on a memory BIO returns the byte count and points p at the data. Everything
    // written so far is copied out, and the result is empty when nothing was written.
    std::string text() const {
        char* p = nullptr;
        long n = c.BIO_ctrl(b, BIO_CTRL_INFO, 0, &p);
        return n > 0 && p ? std::string(p, static_cast<std::size_t>(n)) : std::string();
    }
};

// The password handed to the PEM reader and writer, never asked on a terminal.
int password_callback(char* buf, int size, int, void* user) {
    const auto* password = static_cast<const std::string*>(user);
    // A password longer than the library's buffer is cut to `size` bytes. No terminator is
    // written, because the return value carries the length.
    int n = static_cast<int>(std::min<std::size_t>(password->size(), static_cast<std::size_t>(size)));
    std::memcpy(buf, password->data(), static_cast<std::size_t>(n));
    return n;
}

// The RC2-40 certificate bags that tax administrations still issue need the
// legacy algorithms; the default ones stay available beside them.
void load_legacy_algorithms(const Calls& c) {
    // Runs once per process whatever the thread. Load results are not checked, and their errors
    // are cleared, so a missing provider only shows up later as a file that cannot be read.
    static std::once_flag once;
    std::call_once(once, [&] {
        c.OSSL_PROVIDER_load(nullptr, "default");
        c.OSSL_PROVIDER_load(nullptr, "legacy");
        c.ERR_clear_error();
    });
}

// Uppercase pairs separated by spaces, as in the localKeyID line: bytes 0x0a 0xff give "0A FF".
std::string hex_bytes(const unsigned char* p, int n) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (int i = 0; i < n; ++i) {
        if (i) out += ' ';
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

// The library cuts names that exceed the 1024-byte buffer, and a failed call yields an empty line.
std::string name_line(const Calls& c, X509_NAME* name) {
    char buf[1024];
    return c.X509_NAME_oneline(name, buf, sizeof buf) ? buf : "";
}

}  // namespace

// Frees the key through lib() only when one is held. A default-constructed, empty PrivateKey
// therefore never touches the library when destroyed.
struct PrivateKey::Held {
    EVP_PKEY* key = nullptr;
    ~Held() {
        if (key) lib().EVP_PKEY_free(key);
    }
};

struct Certificate::Held {
    X509* cert = nullptr;
    ~Held() {
        if (cert) lib().X509_free(cert);
    }
};

std::string base64_encode(std::string_view data) {
    const Calls& c = lib();
    // Four characters per started group of three bytes, plus one for the NUL that EVP_EncodeBlock
    // writes: 5 bytes give 4 * 7 / 3 = 8, plus 1, which is 9. The resize then keeps the 8
    // characters. Empty input gives "".
    std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
    int n = c.EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                              reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::optional<Bytes> base64_decode(std::string_view text) {
    auto value = [](char ch) -> int {
        if (ch >= 'A' && ch <= 'Z') return ch - 'A';
        if (ch >= 'a' && ch <= 'z') return ch - 'a' + 26;
        if (ch >= '0' && ch <= '9') return ch - '0' + 52;
        if (ch == '+') return 62;
        if (ch == '/') return 63;
        return -1;
    };
    // bits collects 6 bits per character, and a byte is emitted whenever 8 or more are held. Three
    // characters give 18 bits: bytes are emitted at 12 and at 10 held bits, leaving 2. Unsigned
    // shifts wrap, but only the low held + 8 bits are ever read.
    Bytes out;
    unsigned bits = 0;
    int held = 0, padding = 0;
    for (char ch : text) {
        if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n') continue;
        if (ch == '=') {
            ++padding;
            continue;
        }
        int v = value(ch);
        // Any Base64 character after an '=' is refused, so padding can only end the text. Padding
        // is optional, and its count is not matched to the length.
        if (v < 0 || padding) return std::nullopt;
        bits = (bits << 6) | static_cast<unsigned>(v);
        held += 6;
        if (held >= 8) {
            held -= 8;
            out.push_back(static_cast<char>((bits >> held) & 0xFF));
        }
    }
    // held >= 6 means the last group had a single character, whose 6 bits cannot form a byte. Five
    // characters leave held at 6 and are refused.
    if (padding > 2 || held >= 6) return std::nullopt;
    return out;
}

Bytes digest_named(std::string_view name, std::string_view data) {
    const Calls& c = lib();
    // The view is copied so the library gets a NUL-terminated name. Lookup is by the library's
    // digest names.
    std::string n(name);
    const EVP_MD* md = c.EVP_get_digestbyname(n.c_str());
    if (!md) throw CryptoError("unknown digest " + n);
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    // EVP_Digest sets len to the digest's own size, at most EVP_MAX_MD_SIZE.
    if (c.EVP_Digest(data.data(), data.size(), out, &len, md, nullptr) != 1) throw CryptoError(reason(c, n));
    return Bytes(reinterpret_cast<char*>(out), len);
}

PrivateKey::PrivateKey() : held_(std::make_unique<Held>()) {}
PrivateKey::~PrivateKey() = default;
PrivateKey::PrivateKey(PrivateKey&&) noexcept = default;
PrivateKey& PrivateKey::operator=(PrivateKey&&) noexcept = default;

PrivateKey PrivateKey::from_pem(std::string_view pem, std::string_view password) {
    const Calls& c = lib();
    // A whole key block: its begin line and an end line after it.
    std::size_t key = pem.find("PRIVATE KEY-----");
    std::size_t begin = key == std::string_view::npos ? key : pem.rfind("-----BEGIN ", key);
    if (begin == std::string_view::npos || pem.find("-----END ", key) == std::string_view::npos)
        throw KeyError(KeyError::Kind::no_key, "no private key in the file");
    Bio in(c, pem);
    // Kept as a std::string because password_callback reads it through the void pointer.
    std::string pass(password);
    PrivateKey k;
    k.held_->key = c.PEM_read_bio_PrivateKey(in.b, nullptr, password_callback, &pass);
    if (!k.held_->key) throw KeyError(KeyError::Kind::wrong_password, reason(c, "the key does not open with the password"));
    return k;
}

PrivateKey PrivateKey::generate(std::string_view kind) {
    const Calls& c = lib();
    PrivateKey k;
    if (kind == "ec") {
        k.held_->key = c.EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    } else {
        // Any other name maps to 0 and is refused before any generation: "rsa3072" gives 3072,
        // while "rsa1024" throws.
        std::size_t bits = kind == "rsa3072" ? 3072 : kind == "rsa4096" ? 4096 : kind == "rsa2048" ? 2048 : 0;
        if (!bits) throw CryptoError("unknown key kind " + std::string(kind));
        k.held_->key = c.EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", bits);
    }
    if (!k.held_->key) throw CryptoError(reason(c, "key generation failed"));
    return k;
}

Bytes PrivateKey::sign_sha256(std::string_view data) const {
    const Calls& c = lib();
    EVP_MD_CTX* ctx = c.EVP_MD_CTX_new();
    if (!ctx) throw CryptoError("memory");
    // EVP_PKEY_get_size is the largest signature the key can make. A DER ECDSA signature is often
    // shorter, so the buffer is cut to len after signing.
    Bytes sig(static_cast<std::size_t>(c.EVP_PKEY_get_size(held_->key)), '\0');
    std::size_t len = sig.size();
    bool ok = c.EVP_DigestSignInit(ctx, nullptr, c.EVP_sha256(), nullptr, held_->key) == 1 &&
              c.EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &len,
                               reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
    // The context is freed before any throw, so a failed signature leaks nothing.
    c.EVP_MD_CTX_free(ctx);
    if (!ok) throw CryptoError(reason(c, "signing failed"));
    sig.resize(len);
    return sig;
}

std::string PrivateKey::private_pem(std::string_view password) const {
    const Calls& c = lib();
    Bio out(c);
    std::string pass(password);
    // An empty password writes an unencrypted PKCS#8 block. Otherwise the password bytes go
    // straight to the writer, with no callback.
    int ok = pass.empty()
                 ? c.PEM_write_bio_PKCS8PrivateKey(out.b, held_->key, nullptr, nullptr, 0, nullptr, nullptr)
                 : c.PEM_write_bio_PKCS8PrivateKey(out.b, held_->key, c.EVP_aes_256_cbc(), pass.data(),
                                                   static_cast<int>(pass.size()), nullptr, nullptr);
    if (ok != 1) throw CryptoError(reason(c, "the key cannot be written"));
    return out.text();
}

std::string PrivateKey::public_pem() const {
    const Calls& c = lib();
    Bio out(c);
    if (c.PEM_write_bio_PUBKEY(out.b, held_->key) != 1) throw CryptoError(reason(c, "the public key cannot be written"));
    return out.text();
}

Pkcs12AsPem read_pkcs12(std::string_view der, std::string_view password) {
    const Calls& c = lib();
    // Loaded before parsing so that bags encrypted with legacy algorithms can be opened.
    load_legacy_algorithms(c);
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    PKCS12* p12 = c.d2i_PKCS12(nullptr, &p, static_cast<long>(der.size()));
    if (!p12) throw KeyError(KeyError::Kind::not_pkcs12, reason(c, "not a PKCS#12 file"));
    std::string pass(password);
    // The MAC is checked first, so a bad password is reported as wrong_password. Files without a
    // MAC skip this check, and their password is only tried by PKCS12_parse.
    if (c.PKCS12_mac_present(p12) == 1 && c.PKCS12_verify_mac(p12, pass.c_str(), -1) != 1) {
        c.PKCS12_free(p12);
        throw KeyError(KeyError::Kind::wrong_password, reason(c, "wrong password"));
    }
    Pkcs12AsPem out;
    X509* cert = nullptr;
    STACK_OF(X509)* chain = nullptr;
    // The key goes straight into out.key's Held, which owns it from here on and frees it if a
    // later step throws.
    int ok = c.PKCS12_parse(p12, pass.c_str(), &out.key.held()->key, &cert, &chain);
    c.PKCS12_free(p12);
    // Frees the leaf certificate and every certificate in the chain, then the stack itself.
    auto free_chain = [&] {
        if (cert) c.X509_free(cert);
        if (chain)
            c.OPENSSL_sk_pop_free(reinterpret_cast<OPENSSL_STACK*>(chain), reinterpret_cast<void (*)(void*)>(c.X509_free));
    };
    if (ok != 1) {
        free_chain();
        throw KeyError(KeyError::Kind::no_key, reason(c, "the PKCS#12 bags cannot be read"));
    }
    if (!out.key.held()->key) {
        free_chain();
        throw KeyError(KeyError::Kind::no_key, "no private key in the PKCS#12 file");
    }
    // Each certificate becomes a "Bag Attributes" header with the optional localKeyID and
    // friendlyName lines, then its subject= and issuer= lines, then its PEM block.
    auto write = [&](X509* x) {
        int idlen = 0, namelen = 0;
        const unsigned char* id = c.X509_keyid_get0(x, &idlen);
        const unsigned char* name = c.X509_alias_get0(x, &namelen);
        if (id || name) {
            out.certificates += "Bag Attributes\n";
            if (id) out.certificates += "    localKeyID: " + hex_bytes(id, idlen) + "\n";
            if (name) out.certificates += "    friendlyName: " + std::string(reinterpret_cast<const char*>(name), namelen) + "\n";
        } else {
            out.certificates += "Bag Attributes: <No Attributes>\n";
        }
        out.certificates += "subject=" + name_line(c, c.X509_get_subject_name(x)) + "\n";
        out.certificates += "issuer=" + name_line(c, c.X509_get_issuer_name(x)) + "\n";
        Bio pem(c);
        c.PEM_write_bio_X509(pem.b, x);
        out.certificates += pem.text();
    };
    // The leaf certificate comes first, then the chain in stack order.
    if (cert) write(cert);
    for (int i = 0, n = chain ? c.OPENSSL_sk_num(reinterpret_cast<OPENSSL_STACK*>(chain)) : 0; i < n; ++i)
        write(static_cast<X509*>(c.OPENSSL_sk_value(reinterpret_cast<OPENSSL_STACK*>(chain), i)));
    // Each PEM text is already copied into out, so the certificates can be freed before returning.
    free_chain();
    return out;
}

Certificate::Certificate() : held_(std::make_unique<Held>()) {}
Certificate::~Certificate() = default;
Certificate::Certificate(Certificate&&) noexcept = default;
Certificate& Certificate::operator=(Certificate&&) noexcept = default;

std::optional<Certificate> Certificate::parse(std::string_view bytes) {
    const Calls& c = lib();
    Certificate out;
    // The armor line anywhere in the input selects PEM, and only the first certificate block is
    // read. Anything else is tried as DER.
    if (bytes.find("-----BEGIN CERTIFICATE-----") != std::string_view::npos) {
        Bio in(c, bytes);
        out.held_->cert = c.PEM_read_bio_X509(in.b, nullptr, nullptr, nullptr);
    } else {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
        out.held_->cert = c.d2i_X509(nullptr, &p, static_cast<long>(bytes.size()));
    }
    // A failed parse is reported as nullopt, so its queued errors are dropped.
    c.ERR_clear_error();
    if (!out.held_->cert) return std::nullopt;
    return out;
}

bool Certificate::has_rsa_key() const {
    const Calls& c = lib();
    // A get0 pointer is borrowed from the certificate and is never freed here.
    EVP_PKEY* k = c.X509_get0_pubkey(held_->cert);
    c.ERR_clear_error();
    return k && c.EVP_PKEY_get_base_id(k) == EVP_PKEY_RSA;
}

std::size_t Certificate::rsa_size() const {
    const Calls& c = lib();
    EVP_PKEY* k = c.X509_get0_pubkey(held_->cert);
    // For RSA this is the modulus length: a 2048-bit key gives 256. It is 0 when no key can be
    // read.
    return k ? static_cast<std::size_t>(c.EVP_PKEY_get_size(k)) : 0;
}

std::string Certificate::public_pem() const {
    const Calls& c = lib();
    EVP_PKEY* k = c.X509_get0_pubkey(held_->cert);
    if (!k) throw CryptoError(reason(c, "the certificate's key cannot be read"));
    Bio out(c);
    if (c.PEM_write_bio_PUBKEY(out.b, k) != 1) throw CryptoError(reason(c, "the public key cannot be written"));
    return out.text();
}

std::optional<Bytes> Certificate::rsa_public_raw(std::string_view signature) const {
    const Calls& c = lib();
    EVP_PKEY* k = c.X509_get0_pubkey(held_->cert);
    if (!k) return std::nullopt;
    EVP_PKEY_CTX* ctx = c.EVP_PKEY_CTX_new(k, nullptr);
    if (!ctx) return std::nullopt;
    // The output can be as long as the modulus. With RSA_NO_PADDING the whole recovered block is
    // returned, padding included, for the caller to check.
    Bytes out(static_cast<std::size_t>(c.EVP_PKEY_get_size(k)), '\0');
    std::size_t len = out.size();
    bool ok = c.EVP_PKEY_verify_recover_init(ctx) == 1 && c.EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_NO_PADDING) == 1 &&
              c.EVP_PKEY_verify_recover(ctx, reinterpret_cast<unsigned char*>(out.data()), &len,
                                        reinterpret_cast<const unsigned char*>(signature.data()), signature.size()) == 1;
    c.EVP_PKEY_CTX_free(ctx);
    c.ERR_clear_error();
    if (!ok) return std::nullopt;
    out.resize(len);
    return out;
}

// A new store is built for every call. Only certificates in roots_pem, or in the default paths
// when roots_pem is empty, can act as roots or intermediates, because no untrusted chain is
// passed.
bool Certificate::chains_to(const std::string& roots_pem, std::string* why) const {
    const Calls& c = lib();
    X509_STORE* store = c.X509_STORE_new();
    if (!store) throw CryptoError("memory");
    if (roots_pem.empty()) {
        c.X509_STORE_set_default_paths(store);
    } else {
        Bio in(c, roots_pem);
        // Reading stops at the first block that does not parse, which leaves an error queued; that
        // error is cleared below. The store keeps its own reference, so each root is freed right
        // after it is added.
        while (X509* root = c.PEM_read_bio_X509(in.b, nullptr, nullptr, nullptr)) {
            c.X509_STORE_add_cert(store, root);
            c.X509_free(root);
        }
    }
    c.ERR_clear_error();
    X509_STORE_CTX* ctx = c.X509_STORE_CTX_new();
    bool ok = ctx && c.X509_STORE_CTX_init(ctx, store, held_->cert, nullptr) == 1 && c.X509_verify_cert(ctx) == 1;
    // `why` gets the verifier's reason only when verification ran and failed. It is left untouched
    // on success.
    if (!ok && why && ctx) *why = c.X509_verify_cert_error_string(c.X509_STORE_CTX_get_error(ctx));
    if (ctx) c.X509_STORE_CTX_free(ctx);
    c.X509_STORE_free(store);
    c.ERR_clear_error();
    return ok;
}

bool verify_sha256(std::string_view public_pem, std::string_view data, std::string_view signature) {
    const Calls& c = lib();
    Bio in(c, public_pem);
    // A key that cannot be read throws, while a signature that does not match returns false. The
    // key's type decides whether RSA or ECDSA verification applies.
    EVP_PKEY* k = c.PEM_read_bio_PUBKEY(in.b, nullptr, nullptr, nullptr);
    if (!k) throw CryptoError(reason(c, "no public key"));
    EVP_MD_CTX* ctx = c.EVP_MD_CTX_new();
    bool ok = ctx && c.EVP_DigestVerifyInit(ctx, nullptr, c.EVP_sha256(), nullptr, k) == 1 &&
              c.EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                                 reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
    if (ctx) c.EVP_MD_CTX_free(ctx);
    c.EVP_PKEY_free(k);
    c.ERR_clear_error();
    return ok;
}

Bytes aes_gcm_seal(std::string_view key, std::string_view plain) {
    const Calls& c = lib();
    if (key.size() != 32) throw CryptoError("AES-256: the key is 32 bytes");
    // A fresh random nonce is drawn for each seal and stored in front of the ciphertext.
    Bytes nonce = random_bytes(12);
    EVP_CIPHER_CTX* ctx = c.EVP_CIPHER_CTX_new();
    if (!ctx) throw CryptoError("memory");
    // GCM ciphertext is as long as the plaintext, so the tag lands right after it. A 5-byte
    // plaintext gives 12 + 5 + 16 = 33 bytes.
    Bytes out = nonce + Bytes(plain.size() + 16, '\0');
    auto* o = reinterpret_cast<unsigned char*>(out.data()) + 12;
    int n = 0, tail = 0;
    bool ok = c.EVP_EncryptInit_ex(ctx, c.EVP_aes_256_gcm(), nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                                   reinterpret_cast<const unsigned char*>(nonce.data())) == 1 &&
              c.EVP_EncryptUpdate(ctx, o, &n, reinterpret_cast<const unsigned char*>(plain.data()),
                                  static_cast<int>(plain.size())) == 1 &&
              c.EVP_EncryptFinal_ex(ctx, o + n, &tail) == 1 &&
              c.EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, o + n + tail) == 1;
    c.EVP_CIPHER_CTX_free(ctx);
    if (!ok) throw CryptoError(reason(c, "AES-GCM"));
    out.resize(12 + static_cast<std::size_t>(n + tail) + 16);
    return out;
}

std::optional<Bytes> aes_gcm_open(std::string_view key, std::string_view sealed) {
    const Calls& c = lib();
    if (key.size() != 32) throw CryptoError("AES-256: the key is 32 bytes");
    // 28 is the 12-byte nonce plus the 16-byte tag. Exactly 28 bytes is an empty plaintext.
    if (sealed.size() < 28) return std::nullopt;
    // For 33 sealed bytes, the nonce is bytes 0 to 11, the body bytes 12 to 16, and the tag the
    // last 16.
    std::string_view nonce = sealed.substr(0, 12), body = sealed.substr(12, sealed.size() - 28),
                     tag = sealed.substr(sealed.size() - 16);
    EVP_CIPHER_CTX* ctx = c.EVP_CIPHER_CTX_new();
    if (!ctx) throw CryptoError("memory");
    Bytes out(body.size() + 16, '\0');
    // Copied because the tag is passed through a non-const pointer.
    Bytes t(tag);
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    int n = 0, tail = 0;
    bool ok = c.EVP_DecryptInit_ex(ctx, c.EVP_aes_256_gcm(), nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                                   reinterpret_cast<const unsigned char*>(nonce.data())) == 1 &&
              c.EVP_DecryptUpdate(ctx, o, &n, reinterpret_cast<const unsigned char*>(body.data()),
                                  static_cast<int>(body.size())) == 1 &&
              c.EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, t.data()) == 1 &&
              c.EVP_DecryptFinal_ex(ctx, o + n, &tail) == 1;
    c.EVP_CIPHER_CTX_free(ctx);
    c.ERR_clear_error();
    if (!ok) return std::nullopt;
    out.resize(static_cast<std::size_t>(n + tail));
    return out;
}

Bytes password_key(std::string_view password, std::string_view salt, std::size_t length, bool scrypt, int iterations) {
    const Calls& c = lib();
    Bytes out(length, '\0');
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    // The scrypt parameters are fixed at N = 32768, r = 8 and p = 1. They need about 128 * N * r =
    // 32 MiB, under the 64 MiB cap passed along. `iterations` is used only by PBKDF2.
    int ok = scrypt ? c.EVP_PBE_scrypt(password.data(), password.size(), reinterpret_cast<const unsigned char*>(salt.data()),
                                       salt.size(), 1u << 15, 8, 1, 64ull << 20, o, length)
                    : c.PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                                          reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                                          iterations, c.EVP_sha256(), static_cast<int>(length), o);
    if (ok != 1) throw CryptoError(reason(c, "key derivation failed"));
    return out;
}

}  // namespace tarvo::crypto
