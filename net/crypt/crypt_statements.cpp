// Cryptographic statements of procedures (every file argument a DOS name,
// every argument a word as written or a quoted text expression):
//   .crypt_hash ALG,FILE,VAR[,base64]     md5 sha1 sha256 sha384 sha512 of the file, hex (upper case) or Base64
//   .crypt_encode FILE,VAR[,hex]          the file's bytes as Base64 (or hex) text in VAR
//   .crypt_decode SOURCE,TARGET[,FORM]    a text file to bytes: base64 (the default), hex, or lines
//                                         (CR LF pairs removed, as an XML body is sent: the bytes a signature covers)
//   .crypt_genkey KIND,KEYFILE[,PASSWORD] rsa2048 rsa3072 rsa4096 ec (P-256): PKCS#8 PEM, under AES-256 with a password;
//                                         aes: a random 256-bit key as 64 hex digits
//   .crypt_genpasswdkey PASSWORD,SALT,KEYFILE[,scrypt]  a 256-bit key from a password (PBKDF2-HMAC-SHA256,
//                                         600000 rounds, or scrypt), as 64 hex digits
//   .crypt_encrypt KEYFILE,IN,OUT / .crypt_decrypt KEYFILE,IN,OUT  AES-256-GCM: nonce, ciphertext, tag
//   .crypt_signmessage P12FILE,PASSWORD,DATAFILE,SIGFILE  a detached CMS signature (DER) with the certificate
//   .crypt_publickey KEYFILE,PASSWORD,PUBFILE  the public key (PEM) of a private key or certificate
//   .crypt_key509 CERTFILE,VAR             the certificate (PEM or DER file) as Base64 DER text
//   .bintohex IN,OUT / .hextobin IN,OUT    file bytes to hex text and back (blanks and line ends skipped)
//   .secret NAME,VAR[,save]                a named secret of the user read into VAR ($strlen 1; 0 when none is
//                                          stored), or VAR's value stored under NAME
// Key files and secrets are written for their owner only (0600), every output
// through a temporary file and rename.
#include "net/crypt/crypt_statements.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "host/messages/tarvo_error.h"
#include "language/interpreter/interpreter.h"
#include "language/statements/statement_arguments.h"
#include "language/vocabulary/vocabulary.h"
#include "platform/crypto/keys.h"
#include "platform/files/atomic_file.h"
#include "platform/files/path_mapper.h"

namespace tarvo::crypt {
namespace {

using interp::Interpreter;
using interp::Statement;
using statements::kErrArguments;

constexpr int kErrNoData = 423, kErrNoKey = 424, kErrWrongKey = 425;
constexpr int kErrCannotRead = 44, kErrCannotWrite = 45;

std::string word(Interpreter& in, const std::string& a) {
    std::string_view t = statements::trimmed(a);
    if (!t.empty() && (t.front() == '"' || t.front() == '\'')) return statements::text_argument(in, t);
    return std::string(t);
}

std::vector<std::string> arguments(Interpreter& in, const Statement& st, std::size_t needed) {
    std::vector<std::string> args = statements::comma_arguments(st.args);
    if (args.size() < needed) throw TarvoError(kErrArguments, "missing argument");
    for (std::string& a : args) a = word(in, a);
    return args;
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string option(const std::vector<std::string>& a, std::size_t i) { return i < a.size() ? lower(a[i]) : std::string(); }

std::string linux_path(const std::string& name) { return files::path_mapper().to_linux(name); }

std::string read_file(const std::string& name) {
    std::ifstream in(linux_path(name), std::ios::binary);
    if (!in) throw TarvoError(kErrCannotRead, name);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const std::string& name, std::string_view bytes, bool private_file = false) {
    std::string path = linux_path(name);
    bool ok = private_file ? files::replace_private_file_atomically(path, bytes) : files::replace_file_atomically(path, bytes);
    if (!ok) throw TarvoError(kErrCannotWrite, name);
}

std::string hex(std::string_view bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::optional<std::string> from_hex(std::string_view text) {
    std::string out;
    int high = -1;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (v < 0) return std::nullopt;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<char>(high * 16 + v));
            high = -1;
        }
    }
    if (high >= 0) return std::nullopt;
    return out;
}

// A 256-bit key kept as 64 hex digits.
std::string read_key(const std::string& name) {
    std::optional<std::string> key = from_hex(read_file(name));
    if (!key || key->size() != 32) throw TarvoError(kErrNoKey, name);
    return *key;
}

template <class F>
void crypto_step(F step) {
    try {
        step();
    } catch (const crypto::KeyError& e) {
        int n = e.kind() == crypto::KeyError::Kind::wrong_password ? kErrWrongKey
                : e.kind() == crypto::KeyError::Kind::not_pkcs12  ? kErrNoData
                                                                   : kErrNoKey;
        throw TarvoError(n, e.what());
    } catch (const crypto::CryptoError& e) {
        throw TarvoError(kErrNoKey, e.what());
    }
}

void hash(Interpreter& in, const Statement& st) {
    auto a = arguments(in, st, 3);
    std::string alg = lower(a[0]);
    if (alg != "md5" && alg != "sha1" && alg != "sha256" && alg != "sha384" && alg != "sha512")
        throw TarvoError(kErrArguments, a[0]);
    std::string data = read_file(a[1]);
    std::string variable = statements::variable_argument(a[2]);
    crypto_step([&] {
        crypto::Bytes d = crypto::digest_named(alg, data);
        in.variables().set_text(variable, option(a, 3) == "base64" ? crypto::base64_encode(d) : hex(d));
    });
}

void encode(Interpreter& in, const Statement& st) {
    auto a = arguments(in, st, 2);
    std::string data = read_file(a[0]);
    std::string variable = statements::variable_argument(a[1]);
    crypto_step([&] { in.variables().set_text(variable, option(a, 2) == "hex" ? hex(data) : crypto::base64_encode(data)); });
}

void decode(Interpreter& in, const Statement& st) {
    auto a = arguments(in, st, 2);
    std::string text = read_file(a[0]);
    std::string form = option(a, 2);
    std::optional<std::string> bytes;
    if (form == "lines") {
        bytes.emplace();
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
                continue;
            }
            bytes->push_back(text[i]);
        }
    } else if (form == "hex") {
        bytes = from_hex(text);
    } else if (form.empty() || form == "base64") {
        crypto_step([&] { bytes = crypto::base64_decode(text); });
    } else {
        throw TarvoError(kErrArguments, a[2]);
    }
    if (!bytes) throw TarvoError(kErrNoData, a[0]);
    write_file(a[1], *bytes);
}

void generate_key(Interpreter& in, const Statement& st) {
    auto a = arguments(in, st, 2);
    std::string kind = lower(a[0]);
    crypto_step([&] {
        if (kind == "aes") {
            write_file(a[1], hex(crypto::random_bytes(32)) + "\n", true);
            return;
        }
        if (kind != "rsa2048" && kind != "rsa3072" && kind != "rsa4096" && kind != "ec")
            throw TarvoError(kErrArguments, a[0]);
        write_file(a[1], crypto::PrivateKey::generate(kind).private_pem(a.size() > 2 ? a[2] : std::string()), true);
    });
}

void password_key(Interpreter& in, const Statement& st) {
    auto a = arguments(in, st, 3);
    if (a[0].empty()) throw TarvoError(kErrArguments, "empty password");
    if (a[1].size() < 8) throw TarvoError(kErrArguments, "the salt needs 8 characters at least");
    std::string method = option(a, 3);
    if (!method.empty() && method != "scrypt" && method != "pbkdf2") throw TarvoError(kErrArguments, a[3]);
    crypto_step([&] { write_file(a[2], hex(crypto::password_key(a[0], a[1], 32, method == "scrypt")) + "\n", true); });
}

void encrypt(Interpreter& in, const Statement& st) {
    auto a = arguments(in, st, 3);
    std::string key = read_key(a[0]);
    std::string plain = read_file(a[1]);
    crypto_step([&] { write_file(a[2], crypto::aes_gcm_seal(key, plain)); });
}

void decrypt(Interpreter& in, const Statement& st) {
    auto a = arguments(in, st, 3);
    std::string key = read_key(a[0]);
    std::string sealed = read_file(a[1]);
    std::optional<crypto::Bytes> plain;
    crypto_step([&] { plain = crypto::aes_gcm_open(key, sealed); });
    // A changed file or another key: nothing is written.
    if (!plain) throw TarvoError(kErrWrongKey, a[1]);
    write_file(a[2], *plain);
}

void sign_message(Interpreter& in, const Statement& st) {
    auto a = arguments(in, st, 4);
    std::string data = read_file(a[2]);
    crypto_step([&] {
        crypto::Signer signer(linux_path(a[0]), a[1]);
        write_file(a[3], signer.sign_detached(data));
    });
}

void public_key(Interpreter& in, const Statement& st) {
    auto a = arguments(in, st, 3);
    std::string text = read_file(a[0]);
    crypto_step([&] {
        if (text.find("PRIVATE KEY-----") == std::string::npos) {
            std::optional<crypto::Certificate> cert = crypto::Certificate::parse(text);
            if (!cert) throw TarvoError(kErrNoKey, a[0]);
            write_file(a[2], cert->public_pem());
        } else {
            write_file(a[2], crypto::PrivateKey::from_pem(text, a[1]).public_pem());
        }
    });
}

void certificate_text(Interpreter& in, const Statement& st) {
    auto a = arguments(in, st, 2);
    std::string text = read_file(a[0]);
    std::string variable = statements::variable_argument(a[1]);
    crypto_step([&] {
        // The first certificate block of a PEM file, or the DER file as it is.
        std::size_t begin = text.find("-----BEGIN CERTIFICATE-----");
        std::optional<crypto::Bytes> der;
        if (begin != std::string::npos) {
            std::size_t body = text.find('\n', begin);
            std::size_t end = text.find("-----END CERTIFICATE-----", begin);
            if (body != std::string::npos && end != std::string::npos && body < end)
                der = crypto::base64_decode(std::string_view(text).substr(body + 1, end - body - 1));
        } else {
            der = text;
        }
        if (!der || !crypto::Certificate::parse(*der)) throw TarvoError(kErrNoData, a[0]);
        in.variables().set_text(variable, crypto::base64_encode(*der));
    });
}

void bin_to_hex(Interpreter& in, const Statement& st) {
    auto a = arguments(in, st, 2);
    write_file(a[1], hex(read_file(a[0])));
}

void hex_to_bin(Interpreter& in, const Statement& st) {
    auto a = arguments(in, st, 2);
    std::optional<std::string> bytes = from_hex(read_file(a[0]));
    if (!bytes) throw TarvoError(kErrNoData, a[0]);
    write_file(a[1], *bytes);
}

// The user's secrets: TARVO_SECRETS_DIR, else $XDG_CONFIG_HOME/wintarvo/secrets
// (~/.config/...), a directory only its owner may enter.
std::filesystem::path secrets_directory() {
    if (const char* d = std::getenv("TARVO_SECRETS_DIR"); d && *d) return d;
    if (const char* c = std::getenv("XDG_CONFIG_HOME"); c && *c) return std::filesystem::path(c) / "wintarvo" / "secrets";
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : ".") / ".config" / "wintarvo" / "secrets";
}

void secret(Interpreter& in, const Statement& st) {
    auto a = arguments(in, st, 2);
    const std::string& name = a[0];
    bool valid = !name.empty() && name.size() <= 64 && name[0] != '.';
    for (char c : name) valid = valid && (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.');
    if (!valid) throw TarvoError(kErrArguments, name);
    std::string variable = statements::variable_argument(a[1]);
    std::filesystem::path dir = secrets_directory();
    std::string file = (dir / name).string();
    std::string mode = option(a, 2);
    if (mode == "save") {
        std::optional<Value> v = in.variables().value(variable);
        if (!v) throw TarvoError(kErrArguments, variable);
        std::error_code e;
        std::filesystem::create_directories(dir, e);
        ::chmod(dir.c_str(), 0700);
        if (!files::replace_private_file_atomically(file, v->is_text() ? v->text : v->number.to_string()))
            throw TarvoError(kErrCannotWrite, name);
        return;
    }
    if (!mode.empty()) throw TarvoError(kErrArguments, a[2]);
    struct stat s{};
    if (::stat(file.c_str(), &s) != 0) {
        in.variables().set_system_number("$strlen", 0);
        return;
    }
    // A secret others could read or change is not used.
    if (!S_ISREG(s.st_mode) || s.st_uid != ::getuid() || (s.st_mode & 077)) throw TarvoError(kErrCannotRead, name);
    std::ifstream f(file, std::ios::binary);
    std::string value((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // A file written by an editor or `echo` ends its one line.
    if (!value.empty() && value.back() == '\n') value.pop_back();
    if (!value.empty() && value.back() == '\r') value.pop_back();
    in.variables().set_text(variable, value);
    in.variables().set_system_number("$strlen", 1);
}

}  // namespace

void register_statements() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    using vocabulary::kWindows;
    interp::register_executor(kWindows, 49, encode);
    interp::register_executor(kWindows, 50, decode);
    interp::register_executor(kWindows, 51, hash);
    interp::register_executor(kWindows, 52, generate_key);
    interp::register_executor(kWindows, 53, sign_message);
    interp::register_executor(kWindows, 54, encrypt);
    interp::register_executor(kWindows, 55, decrypt);
    interp::register_executor(kWindows, 56, password_key);
    interp::register_executor(kWindows, 57, public_key);
    interp::register_executor(kWindows, 69, bin_to_hex);
    interp::register_executor(kWindows, 78, certificate_text);
    interp::register_executor(kWindows, 94, hex_to_bin);
    interp::register_executor(kWindows, 104, secret);
}

}  // namespace tarvo::crypt
