/*
 * Computes the values of PDF's standard security handler in two revisions, chosen by
 * make_security_handler. Each handler derives everything in its constructor. dictionary() then
 * only formats the stored values, and encrypt() is called once per string or stream with its
 * object number, which only revision 2 uses. rc4 serves revision 2 both while deriving keys and
 * while encrypting.
 */
#include "output/pdf/pdf_security.h"

#include <array>

#include "output/pdf/pdf_syntax.h"
#include "platform/crypto/crypto.h"

namespace tarvo::pdf {
namespace {

constexpr int kPermissions = -4;  // every use allowed; the password is what protects

constexpr unsigned char kPadding[32] = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E,
                                        0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68,
                                        0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

std::string as_string(const std::array<std::uint8_t, 16>& a) { return std::string(a.begin(), a.end()); }

// Always 32 bytes: the password is cut to 32 and filled out from kPadding, so an empty password
// gives kPadding itself.
std::string padded(std::string_view password) {
    std::string p(password.substr(0, 32));
    p.append(reinterpret_cast<const char*>(kPadding), 32 - p.size());
    return p;
}

// Two's complement with the lowest byte first: kPermissions gives FC FF FF FF.
std::string le32(int v) {
    auto u = static_cast<std::uint32_t>(v);
    std::string s;
    for (int i = 0; i < 4; ++i) s += static_cast<char>((u >> (8 * i)) & 0xFF);
    return s;
}

class Revision2 final : public SecurityHandler {
public:
    // The owner password only encrypts the padded user password into O. The 5-byte file key hashes
    // the user password, O, the permissions and the file identifier, and U is kPadding encrypted
    // under that key.
    Revision2(std::string_view owner, std::string_view user, std::string_view file_id) {
        std::string owner_key = as_string(crypto::md5(padded(owner))).substr(0, 5);
        o_ = rc4(owner_key, padded(user));
        key_ = as_string(crypto::md5(padded(user) + o_ + le32(kPermissions) + std::string(file_id))).substr(0, 5);
        u_ = rc4(key_, std::string(reinterpret_cast<const char*>(kPadding), 32));
    }
    std::string dictionary() const override {
        return "/Filter /Standard /V 1 /R 2 /Length 40 /P " + std::to_string(kPermissions) + " /O " + hex_string(o_) +
               " /U " + hex_string(u_);
    }
    // The per-object key is the file key, the low three bytes of the object number and two zero
    // bytes, hashed with MD5 and cut to 10 bytes; object 7 appends 07 00 00 00 00.
    std::string encrypt(std::string_view data, int object) const override {
        std::string k = key_;
        k += static_cast<char>(object & 0xFF);
        k += static_cast<char>((object >> 8) & 0xFF);
        k += static_cast<char>((object >> 16) & 0xFF);
        k += '\0';
        k += '\0';
        return rc4(as_string(crypto::md5(k)).substr(0, 10), data);
    }
    std::string_view version() const override { return "1.4"; }

private:
    std::string o_, u_, key_;
};

// Algorithm 2.B: the hash of revision 6.
std::string hash_r6(std::string_view password, std::string_view salt, std::string_view user_key) {
    std::array<std::uint8_t, 32> first = crypto::sha256(std::string(password) + std::string(salt) + std::string(user_key));
    std::string k(first.begin(), first.end());
    // Runs at least 64 rounds. From round 63 it stops once e's last byte is at most round minus
    // 31, which means at most 32 at round 63 and at most 33 at round 64.
    for (int round = 0;; ++round) {
        std::string k1;
        std::string unit = std::string(password) + k + std::string(user_key);
        for (int i = 0; i < 64; ++i) k1 += unit;
        std::string e = crypto::aes_cbc_encrypt(k.substr(0, 16), k.substr(16, 16), k1, false);
        unsigned sum = 0;
        // The sum of e's first 16 bytes modulo 3 picks SHA-256, SHA-384 or SHA-512, so k may grow
        // to 48 or 64 bytes before the final cut to 32. Only its first 32 bytes feed the cipher,
        // as key and IV.
        for (int i = 0; i < 16; ++i) sum += static_cast<std::uint8_t>(e[i]);
        switch (sum % 3) {
            case 0: {
                auto d = crypto::sha256(e);
                k.assign(d.begin(), d.end());
                break;
            }
            case 1: k = crypto::sha384(e); break;
            default: k = crypto::sha512(e); break;
        }
        if (round >= 63 && static_cast<std::uint8_t>(e.back()) <= round + 1 - 32) break;
    }
    return k.substr(0, 32);
}

class Revision6 final : public SecurityHandler {
public:
    // Four random 8-byte salts serve as the validation salt and key salt for each password. U and
    // O are each a hash plus both salts, 48 bytes. O's hashes take U, so U must come first. UE and
    // OE hold the same random file key, each under its own password's key-salt hash.
    Revision6(std::string_view owner, std::string_view user) {
        std::string up(user.substr(0, 127)), op(owner.substr(0, 127));
        key_ = crypto::random_bytes(32);
        std::string salts = crypto::random_bytes(32);
        std::string zero_iv(16, '\0');
        std::string uvs = salts.substr(0, 8), uks = salts.substr(8, 8), ovs = salts.substr(16, 8), oks = salts.substr(24, 8);
        u_ = hash_r6(up, uvs, "") + uvs + uks;
        ue_ = crypto::aes_cbc_encrypt(hash_r6(up, uks, ""), zero_iv, key_, false);
        o_ = hash_r6(op, ovs, u_) + ovs + oks;
        oe_ = crypto::aes_cbc_encrypt(hash_r6(op, oks, u_), zero_iv, key_, false);
        std::string perms = le32(kPermissions) + std::string(4, '\xFF') + "Tadb" + crypto::random_bytes(4);
        perms_ = crypto::aes_ecb_encrypt(key_, perms);
    }
    std::string dictionary() const override {
        return "/Filter /Standard /V 5 /R 6 /Length 256 /CF << /StdCF << /AuthEvent /DocOpen /CFM /AESV3 /Length 32 >> >> "
               "/StmF /StdCF /StrF /StdCF /P " +
               std::to_string(kPermissions) + " /O " + hex_string(o_) + " /U " + hex_string(u_) + " /OE " +
               hex_string(oe_) + " /UE " + hex_string(ue_) + " /Perms " + hex_string(perms_) + " /EncryptMetadata true";
    }
    // A fresh random 16-byte IV goes in front of each ciphertext, and one key serves every object.
    std::string encrypt(std::string_view data, int) const override {
        std::string iv = crypto::random_bytes(16);
        return iv + crypto::aes_cbc_encrypt(key_, iv, data, true);
    }
    std::string_view version() const override { return "1.7"; }

private:
    std::string key_, u_, ue_, o_, oe_, perms_;
};

}  // namespace

// The key bytes, cycled, permute 0..255. Each data byte is then XORed with the keystream, so the
// same call also decrypts.
std::string rc4(std::string_view key, std::string_view data) {
    std::uint8_t s[256];
    for (int i = 0; i < 256; ++i) s[i] = static_cast<std::uint8_t>(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + static_cast<std::uint8_t>(key[i % key.size()])) & 0xFF;
        std::swap(s[i], s[j]);
    }
    std::string out(data);
    int i = 0, j = 0;
    for (char& c : out) {
        i = (i + 1) & 0xFF;
        j = (j + s[i]) & 0xFF;
        std::swap(s[i], s[j]);
        c = static_cast<char>(static_cast<std::uint8_t>(c) ^ s[(s[i] + s[j]) & 0xFF]);
    }
    return out;
}

std::unique_ptr<SecurityHandler> make_security_handler(std::string_view owner, std::string_view user, bool aes256,
                                                       std::string_view file_id) {
    // Revision 6 draws its key and salts at random and does not use file_id.
    if (owner.empty() && user.empty()) return nullptr;
    if (aes256) return std::make_unique<Revision6>(owner, user);
    return std::make_unique<Revision2>(owner, user, file_id);
}

}  // namespace tarvo::pdf
