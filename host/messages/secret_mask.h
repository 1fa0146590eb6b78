#pragma once
// Secrets never reach a file in the clear: before a command line is stored in
// the error log, the most-recently-used lists, the run file or a history, the
// passwords and keys in the arguments of the statements that take them are
// replaced by asterisks (always the same number, so not even the length shows).
#include <string>
#include <string_view>

namespace tarvo {

inline constexpr std::string_view kSecretMask = "********";

// The line with its secrets masked: passwords of the FTP, SFTP, HTTP, mail,
// PDF encryption, PKCS#12 and signing statements, the password of an ODBC
// relation specification `{{[source;user;password]...}}` or of `_connect`, `PWD=` of a
// connection string and the password of a URL `scheme://user:password@host`.
std::string mask_secrets(std::string_view line);

}  // namespace tarvo
