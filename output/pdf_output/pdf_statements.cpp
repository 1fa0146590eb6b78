// `.encrypt_pdf owner[,user[,aes]]`: the passwords of the PDF documents
// written from now on (one password serves as both; none switches encryption
// off). The standard 40-bit handler is what every reader opens; "aes" asks for
// AES-256 instead.
// `.sign_pdf file[,password]`: the PKCS#12 certificate that signs them; "+"
// signs again with the last certificate, "-" stops signing. Instead of a
// file, "!serial", "?", "*" or a text of the subject chooses from the user's
// certificate store (platform/crypto/certificate_store.h).
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "host/menus/pick_lists.h"
#include "host/messages/tarvo_error.h"
#include "host/runtime/runtime_thread.h"
#include "host/runtime/session.h"
#include "language/interpreter/interpreter.h"
#include "language/statements/statement_arguments.h"
#include "language/vocabulary/vocabulary.h"
#include "output/pdf_output/listing_pdf.h"
#include "output/pdf_output/pdf_settings.h"
#include "output/print/list_outputs.h"
#include "platform/codepages/code_page.h"
#include "platform/crypto/certificate_store.h"
#include "platform/crypto/crypto.h"
#include "platform/files/path_mapper.h"

namespace tarvo::pdf {
namespace {

using interp::Interpreter;
using interp::Statement;
using statements::comma_arguments;
using statements::text_argument;

constexpr int kSignCode = 70;
constexpr int kEncryptCode = 96;
constexpr std::size_t kPasswordLength = 32;  // the 40-bit handler's limit
constexpr std::size_t kAesPasswordLength = 127;

// A word as written, or a text expression in quotes.
std::string word(Interpreter& in, const std::string& a) {
    if (!a.empty() && (a.front() == '"' || a.front() == '\'')) return text_argument(in, a);
    return a;
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

void encrypt_pdf(Interpreter& in, const Statement& st) {
    std::vector<std::string> args = comma_arguments(st.args);
    std::string owner = args.size() > 0 ? word(in, args[0]) : "";
    std::string user = args.size() > 1 ? word(in, args[1]) : owner;
    bool aes = args.size() > 2 && lower(word(in, args[2])) == "aes";
    std::size_t limit = aes ? kAesPasswordLength : kPasswordLength;
    Protection& p = in.session().part<PdfSettings>().protection;
    // Passwords are UTF-8 in the document, as readers take them.
    p.owner = to_utf8(owner).substr(0, limit);
    p.user = to_utf8(user).substr(0, limit);
    p.aes256 = aes;
}

const char* const kNoneChosen = "Žádný platný certifikát nevybrán!";
const char* const kNoneFound = "Zadaný platný certifikát nenalezen!";

// The password of the store's certificates: the statement's, else the run's
// environment, else none.
std::string store_password(Interpreter& in, const std::vector<std::string>& args) {
    if (args.size() > 1) return to_utf8(word(in, args[1]));
    const char* env = std::getenv("TARVO_CERT_PASSWORD");
    return env ? env : "";
}

// A certificate of the user's store: "!serial", "?", "*" (the pick list) or
// a text of the subject.
Signing from_store(Interpreter& in, const std::string& choice, const std::vector<std::string>& args) {
    std::string password = store_password(in, args);
    std::string directory = crypto::certificate_store_directory();
    std::vector<crypto::StoredCertificate> valid;
    if (!directory.empty()) valid = crypto::signing_certificates(directory, password);
    std::optional<std::size_t> chosen;
    if (choice == "*") {
        if (valid.empty()) throw TarvoError(0, from_utf8(kNoneFound));
        std::vector<std::string> lines;
        for (const auto& c : valid) lines.push_back(from_utf8(crypto::pick_list_line(c)));
        std::optional<int> n = choose_value_number(in.session(), lines);
        if (!n) throw TarvoError(0, from_utf8(kNoneChosen));
        chosen = static_cast<std::size_t>(*n - 1);
    } else {
        chosen = crypto::select_certificate(valid, to_utf8(choice));
        if (!chosen) throw TarvoError(0, from_utf8(kNoneFound));
    }
    Signing c;
    c.pkcs12_path = valid[*chosen].path;
    c.password = password;
    return c;
}

void sign_pdf(Interpreter& in, const Statement& st) {
    PdfSettings& s = in.session().part<PdfSettings>();
    std::vector<std::string> args = comma_arguments(st.args);
    std::string first = args.empty() ? "" : word(in, args[0]);
    if (first == "-") {
        s.sign = false;
        return;
    }
    if (first == "+") {
        if (!s.certificate) throw TarvoError(0, from_utf8(kNoneChosen));
        s.sign = true;
        return;
    }
    if (first.empty()) throw TarvoError(statements::kErrArguments, "missing certificate");
    // A PKCS#12 file named by the procedure, else a choice from the user's store.
    std::string file = files::path_mapper().to_linux(first);
    bool store = first == "?" || first == "*" || first.front() == '!' || !std::filesystem::is_regular_file(file);
    Signing c;
    if (store) {
        s.sign = false;
        c = from_store(in, first, args);
    } else {
        c.pkcs12_path = file;
        c.password = args.size() > 1 ? to_utf8(word(in, args[1])) : "";
    }
    try {
        // A test signature proves the key usable and tells the size to reserve.
        crypto::Signer signer(c.pkcs12_path, c.password);
        c.reserve = signer.sign_detached("a").size() + 64;
    } catch (const crypto::CryptoError& e) {
        s.sign = false;
        throw TarvoError(0, from_utf8(std::string(kNoneFound) + " (" + e.what() + ")"));
    }
    s.certificate = std::move(c);
    s.sign = true;
}

bool ends_with_pdf(const std::string& path) {
    return path.size() > 4 && lower(path.substr(path.size() - 4)) == ".pdf";
}

}  // namespace

DocumentOptions document_options(Session& session, std::string title) {
    DocumentOptions o;
    o.info.title = std::move(title);
    if (const PdfSettings* s = session.find_part<PdfSettings>()) {
        o.protection = s->protection;
        if (s->sign && s->certificate) o.signing = s->certificate;
    }
    return o;
}

std::unique_ptr<print::PrintOutput> open_pdf_list_file(Session& session, const std::string& path,
                                                       const print::PrintOptions& options) {
    if (!ends_with_pdf(path)) return nullptr;
    std::string name = path.substr(path.find_last_of('/') + 1);
    // A wide table's `la:1` turns the page, `mp:1` sets 17 characters to the inch where there were 10.
    ListingLook look;
    if (options.landscape) look.page = look.page.landscape();
    if (options.condensed) look.largest_size = look.largest_size * 10.0 / 17.0;
    return std::make_unique<PdfListingOutput>(path, document_options(session, name.substr(0, name.size() - 4)), look);
}

void register_statements() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    interp::register_executor(vocabulary::kWindows, kEncryptCode, encrypt_pdf);
    interp::register_executor(vocabulary::kWindows, kSignCode, sign_pdf);
}

void install(RuntimeSetup& setup) {
    register_statements();
    // Listings whose list file ends in ".pdf" are written by the PDF writer.
    setup.at_start.push_back([](Session& session) {
        session.part<print::ListOutputs>().add([&session](std::string_view name, const print::PrintOptions& options) {
            return open_pdf_list_file(session, std::string(name), options);
        });
    });
}

}  // namespace tarvo::pdf
