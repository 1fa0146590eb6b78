// `.pkcs12_pem P12FILE,P12PASSWORD,PEMPASSWORD,PEMFILE` writes the
// certificates of a PKCS#12 file with their bag attributes, subject and
// issuer lines, then its private key as PKCS#8 PEM under AES-256 with the PEM
// password (which must not be empty), in one private file (mode 0600).
// `.dgst KEYFILE,PASSWORD,DATAFILE,VARIABLE` signs the whole data file with
// RSA-SHA256 (PKCS#1 v1.5) and puts the Base64 signature in the variable.
// `.pubkey MESSAGEFILE,PEMFILE` writes the public key of the message's
// BinarySecurityToken as PEM; `$strlen` is 1 when it did, 0 when the message
// has no token. `.verify ANSWERFILE[,ROOTSFILE]` checks a signed answer of the
// receipts service and puts the result code in `$strlen`; the signer must
// chain to a root of ROOTSFILE, else of the PEM file TARVO_EET_CA_FILE names,
// else of the system's store.
// `eett(v)` gives the receipt's date-time text "YYYY-MM-DDThh:mm:ss+hh:mm" of
// a date-time value v in local time (0: now; a day code: its midnight) and,
// for v = -1, a fresh message identifier (a random UUID).
#include "net/eet/eet_statements.h"

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>

#include "host/messages/tarvo_error.h"
#include "language/interpreter/function_owners.h"
#include "language/interpreter/interpreter.h"
#include "language/statements/statement_arguments.h"
#include "language/values/day_code.h"
#include "language/vocabulary/vocabulary.h"
#include "net/eet/answer_check.h"
#include "net/eet/xml_document.h"
#include "platform/crypto/keys.h"
#include "platform/files/atomic_file.h"
#include "platform/files/path_mapper.h"

namespace tarvo::eet {
namespace {

using interp::Interpreter;
using interp::Statement;
using statements::comma_arguments;
using statements::kErrArguments;

constexpr int kPkcs12Code = 100, kDigestCode = 101, kPublicKeyCode = 102, kVerifyCode = 103;
constexpr int kErrNoData = 423, kErrNoKey = 424, kErrWrongPassword = 425;
constexpr int kErrCannotRead = 44, kErrCannotWrite = 45;

// A word as written, or a text expression in quotes.
std::string word(Interpreter& in, const std::string& a) {
    std::string_view t = statements::trimmed(a);
    if (!t.empty() && (t.front() == '"' || t.front() == '\'')) return statements::text_argument(in, t);
    return std::string(t);
}

std::vector<std::string> arguments(Interpreter& in, const Statement& st, std::size_t needed) {
    std::vector<std::string> args = comma_arguments(st.args);
    if (args.size() < needed) throw TarvoError(kErrArguments, "missing argument");
    for (std::string& a : args) a = word(in, a);
    return args;
}

std::string linux_path(const std::string& name) { return files::path_mapper().to_linux(name); }

std::string read_file(const std::string& name) {
    std::ifstream in(linux_path(name), std::ios::binary);
    if (!in) throw TarvoError(kErrCannotRead, name);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_private(const std::string& name, const std::string& bytes) {
    if (!files::replace_private_file_atomically(linux_path(name), bytes)) throw TarvoError(kErrCannotWrite, name);
}

[[noreturn]] void key_failure(const crypto::KeyError& e) {
    switch (e.kind()) {
        case crypto::KeyError::Kind::not_pkcs12: throw TarvoError(kErrNoData, e.what());
        case crypto::KeyError::Kind::no_key: throw TarvoError(kErrNoKey, e.what());
        case crypto::KeyError::Kind::wrong_password: throw TarvoError(kErrWrongPassword, e.what());
    }
    throw TarvoError(kErrNoKey, e.what());
}

void pkcs12_pem(Interpreter& in, const Statement& st) {
    std::vector<std::string> a = arguments(in, st, 4);
    // A private key is never written where anyone who reads the file can use it.
    if (a[2].empty()) throw TarvoError(kErrArguments, "the PEM key needs a password");
    std::string der = read_file(a[0]);
    try {
        crypto::Pkcs12AsPem pem = crypto::read_pkcs12(der, a[1]);
        write_private(a[3], pem.certificates + "Key Attributes: <No Attributes>\n" + pem.key.private_pem(a[2]));
    } catch (const crypto::KeyError& e) {
        key_failure(e);
    } catch (const crypto::CryptoError& e) {
        throw TarvoError(kErrNoKey, e.what());
    }
}

void digest_sign(Interpreter& in, const Statement& st) {
    std::vector<std::string> a = arguments(in, st, 4);
    std::string variable = statements::variable_argument(a[3]);
    for (char& c : variable) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string pem = read_file(a[0]);
    std::string data = read_file(a[2]);
    try {
        crypto::PrivateKey key = crypto::PrivateKey::from_pem(pem, a[1]);
        in.variables().set_text(variable, crypto::base64_encode(key.sign_sha256(data)));
    } catch (const crypto::KeyError& e) {
        key_failure(e);
    } catch (const crypto::CryptoError& e) {
        throw TarvoError(kErrNoKey, e.what());
    }
}

void public_key(Interpreter& in, const Statement& st) {
    std::vector<std::string> a = arguments(in, st, 2);
    std::string message = read_file(a[0]);
    std::optional<XmlDocument> doc = XmlDocument::parse(message);
    XmlDocument::Node token = doc ? doc->find("BinarySecurityToken") : nullptr;
    std::optional<crypto::Bytes> der = token ? crypto::base64_decode(doc->text(token)) : std::nullopt;
    std::optional<crypto::Certificate> cert = der ? crypto::Certificate::parse(*der) : std::nullopt;
    if (!cert) {
        in.variables().set_system_number("$strlen", 0);
        return;
    }
    std::string pem;
    try {
        pem = cert->public_pem();
    } catch (const crypto::CryptoError& e) {
        throw TarvoError(kErrNoKey, e.what());
    }
    if (!files::replace_file_atomically(linux_path(a[1]), pem)) throw TarvoError(kErrCannotWrite, a[1]);
    in.variables().set_system_number("$strlen", 1);
}

void verify(Interpreter& in, const Statement& st) {
    std::vector<std::string> a = arguments(in, st, 1);
    std::string answer = read_file(a[0]);
    std::string roots;
    if (a.size() > 1 && !a[1].empty()) {
        roots = read_file(a[1]);
    } else if (const char* file = std::getenv("TARVO_EET_CA_FILE"); file && *file) {
        std::ifstream r(file, std::ios::binary);
        if (!r) throw TarvoError(kErrCannotRead, file);
        roots.assign((std::istreambuf_iterator<char>(r)), std::istreambuf_iterator<char>());
    }
    int code;
    try {
        code = check_answer(answer, roots);
    } catch (const crypto::CryptoError& e) {
        throw TarvoError(kErrNoKey, e.what());
    }
    in.variables().set_system_number("$strlen", code);
}

std::string two(int n) { return std::string(1, char('0' + n / 10)) + char('0' + n % 10); }

// The receipt's time: local time with its offset from UTC, to the second.
std::string receipt_time(std::int64_t value) {
    std::tm t{};
    if (value == 0) {
        std::time_t now = std::time(nullptr);
        localtime_r(&now, &t);
    } else {
        CalendarDate d = day_code_date(date_time_day(value));
        TimeOfDay h = date_time_time(value);
        t.tm_year = d.year - 1900;
        t.tm_mon = d.month - 1;
        t.tm_mday = d.day;
        t.tm_hour = h.hour;
        t.tm_min = h.minute;
        t.tm_sec = h.second;
        t.tm_isdst = -1;
        if (std::mktime(&t) == -1) throw TarvoError(kErrArguments, std::to_string(value));
    }
    long offset = t.tm_gmtoff / 60;
    char sign = offset < 0 ? '-' : '+';
    if (offset < 0) offset = -offset;
    return std::to_string(t.tm_year + 1900) + "-" + two(t.tm_mon + 1) + "-" + two(t.tm_mday) + "T" + two(t.tm_hour) +
           ":" + two(t.tm_min) + ":" + two(t.tm_sec) + sign + two(int(offset / 60)) + ":" + two(int(offset % 60));
}

std::string message_id() {
    crypto::Bytes b = crypto::random_bytes(16);
    b[6] = static_cast<char>((b[6] & 0x0F) | 0x40);  // version 4: random
    b[8] = static_cast<char>((b[8] & 0x3F) | 0x80);  // the standard's variant
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += digits[(b[i] >> 4) & 15];
        out += digits[b[i] & 15];
    }
    return out;
}

Value eett(Interpreter&, const std::vector<Value>& args) {
    std::int64_t v = args.empty() ? 0 : args[0].number.integer_part();
    // A day code stands for the start of its day: below one day's tenths no
    // date-time value can be a receipt's (they would lie on 1.1.1830).
    if (v > 0 && v < kTenthsPerDay) v = date_time(static_cast<std::int32_t>(v), TimeOfDay{});
    if (v == -1) return Value::of_text(message_id());
    if (v < 0) throw TarvoError(kErrArguments, std::to_string(v));
    return Value::of_text(receipt_time(v));
}

}  // namespace

void register_statements() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    interp::register_executor(vocabulary::kWindows, kPkcs12Code, pkcs12_pem);
    interp::register_executor(vocabulary::kWindows, kDigestCode, digest_sign);
    interp::register_executor(vocabulary::kWindows, kPublicKeyCode, public_key);
    interp::register_executor(vocabulary::kWindows, kVerifyCode, verify);
    interp::register_function("eett", eett);
}

}  // namespace tarvo::eet
