#pragma once
// The standard security handler of PDF: the published revision 2 (40-bit RC4)
// that every reader opens, and revision 6 (AES-256) for documents that need
// real protection. A handler computes the keys when the document is opened and
// then encrypts each string and stream of an object.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tarvo::pdf {

class SecurityHandler {
public:
    virtual ~SecurityHandler() = default;
    // The encryption dictionary's entries (without the << >>).
    virtual std::string dictionary() const = 0;
    virtual std::string encrypt(std::string_view data, int object) const = 0;
    // The PDF version the handler needs in the header.
    virtual std::string_view version() const = 0;
};

// Passwords in the order the statement takes them; `file_id` is the document's
// 16-byte identifier (revision 2 mixes it into the key). Returns nullptr when
// both passwords are empty: the document is then written in the clear.
std::unique_ptr<SecurityHandler> make_security_handler(std::string_view owner, std::string_view user, bool aes256,
                                                       std::string_view file_id);

// RC4, as the revision-2 handler needs it (the crypto library keeps it out of
// its default set).
std::string rc4(std::string_view key, std::string_view data);

}  // namespace tarvo::pdf
