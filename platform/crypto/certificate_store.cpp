/*
 * Finds the user's signing certificates on disk and lets a choice string pick one.
 * certificate_store_directory resolves and creates the store directory. signing_certificates lists
 * its .p12/.pfx files and keeps those a Signer can open and sign with. select_certificate matches
 * a choice against that list, whose order is the file-name order.
 */
#include "platform/crypto/certificate_store.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "platform/crypto/crypto.h"

namespace tarvo::crypto {
namespace {

// Normalises a hexadecimal serial for comparison by upper-casing it and stripping leading zeros:
// "00b02" and "0B02" both become "B02", and an all-zero or empty serial becomes "0".
std::string upper_hex(std::string_view s) {
    std::string out;
    for (char c : s) out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::size_t first = out.find_first_not_of('0');
    return first == std::string::npos ? "0" : out.substr(first);
}

// The extension test ignores case, so "KEY.PFX" counts.
bool certificate_file(const std::filesystem::path& p) {
    std::string ext = p.extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".p12" || ext == ".pfx";
}

// Creates `dir` and the parents it needs, each private to the user.
bool make_private_directory(const std::string& dir) {
    // Creates each prefix in turn, ending at each slash after the first character: for "/a/b" it
    // tries "/a" and then "/a/b". An existing prefix (EEXIST) is passed over, and any other mkdir
    // failure stops the walk.
    std::string path;
    std::size_t from = 0;
    while (from != std::string::npos) {
        std::size_t slash = dir.find('/', from + 1);
        path = dir.substr(0, slash);
        from = slash;
        if (path.empty()) continue;
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    // EEXIST also covers an ordinary file with that name, so the final stat confirms that dir is a
    // directory.
    struct stat st {};
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string certificate_store_directory() {
    std::string dir;
    if (const char* set = std::getenv("TARVO_CERT_STORE"); set && *set) {
        dir = set;
    } else {
        const char* data = std::getenv("XDG_DATA_HOME");
        const char* home = std::getenv("HOME");
        if (data && *data) dir = std::string(data) + "/wintarvo/certificates";
        else if (home && *home) dir = std::string(home) + "/.local/share/wintarvo/certificates";
        else return {};
    }
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    // An empty result means there is no store: either no setting and no home directory, or a
    // directory that could not be made.
    return make_private_directory(dir) ? dir : std::string();
}

std::vector<StoredCertificate> signing_certificates(const std::string& directory, std::string_view password) {
    std::vector<std::string> files;
    std::error_code ec;
    // The error_code overload turns a missing or unreadable directory into an empty list instead
    // of an exception.
    for (const auto& e : std::filesystem::directory_iterator(directory, ec))
        if (e.is_regular_file(ec) && certificate_file(e.path())) files.push_back(e.path().string());
    // Sorting the full paths gives the file-name order callers rely on, since directory_iterator
    // order is unspecified.
    std::sort(files.begin(), files.end());
    std::vector<StoredCertificate> out;
    for (const std::string& f : files) {
        try {
            Signer signer(f, password);  // refuses a certificate outside its validity dates
            signer.sign_detached("a");   // proves the private key usable
            out.push_back({f, signer.subject(), signer.serial_hex()});
        } catch (const CryptoError&) {
            // not a candidate
        }
    }
    return out;
}

std::string pick_list_line(const StoredCertificate& certificate) {
    return certificate.subject + " Id:" + certificate.serial;
}

std::optional<std::size_t> select_certificate(const std::vector<StoredCertificate>& certificates,
                                              std::string_view choice) {
    if (certificates.empty() || choice.empty()) return std::nullopt;
    if (choice == "?") return 0;
    if (choice.front() == '!') {
        std::string wanted = upper_hex(choice.substr(1));
        for (std::size_t i = 0; i < certificates.size(); ++i)
            if (upper_hex(certificates[i].serial) == wanted) return i;
        return std::nullopt;
    }
    for (std::size_t i = 0; i < certificates.size(); ++i)
        if (certificates[i].subject.find(choice) != std::string::npos) return i;
    return std::nullopt;
}

}  // namespace tarvo::crypto
