#pragma once
// The user's certificates for signing. Linux has no system certificate store,
// so the store is a private directory of PKCS#12 files (".p12", ".pfx"): the
// setting TARVO_CERT_STORE names it, else the user's data directory holds it
// ($XDG_DATA_HOME or ~/.local/share, then "wintarvo/certificates"), created
// with mode 0700. Their password is never kept by us: the procedure gives it,
// else TARVO_CERT_PASSWORD of the run's environment, else the files have none.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::crypto {

struct StoredCertificate {
    std::string path;     // the PKCS#12 file
    std::string subject;  // one line, "/CN=..."
    std::string serial;   // hexadecimal, upper-case digits
};

// The store's directory, created (0700) when missing; empty when it cannot be.
std::string certificate_store_directory();

// The certificates of `directory` that can sign now, in file-name order:
// files that open with `password`, today within their validity dates, and a
// test signature of "a" made with them. Any other file is left out.
std::vector<StoredCertificate> signing_certificates(const std::string& directory, std::string_view password);

// Its line in the pick list: the subject, " Id:" and the serial number.
std::string pick_list_line(const StoredCertificate& certificate);

// Which of them `choice` selects: "!" and a hexadecimal serial number (case
// and leading zeros do not matter), "?" the first, any other text the first
// whose subject contains it. "*" (the pick list) is the caller's.
std::optional<std::size_t> select_certificate(const std::vector<StoredCertificate>& certificates,
                                              std::string_view choice);

}  // namespace tarvo::crypto
