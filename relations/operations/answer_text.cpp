/*
 * Small helpers for operation answers: trimming, looking up a field by its name, and reading a
 * whole file, with failures raised as numbered TarvoErrors.
 */
#include "relations/operations/answer_text.h"

#include <fstream>
#include <iterator>

#include "host/messages/tarvo_error.h"
#include "relations/operations/record_flow.h"

namespace tarvo::ops {

namespace {

// Keeps the text from the first to the last character not in `blanks`; empty or all-blank input
// gives "". For example, "  ab c " gives "ab c".
std::string trim_of(std::string_view s, const char* blanks) {
    std::size_t b = s.find_first_not_of(blanks);
    if (b == std::string_view::npos) return {};
    std::size_t e = s.find_last_not_of(blanks);
    return std::string(s.substr(b, e - b + 1));
}

}  // namespace

std::string trim_spaces(std::string_view s) { return trim_of(s, " "); }
std::string trim_white(std::string_view s) { return trim_of(s, " \t\r\n"); }

const rel::FieldDescriptor& field_named(const rel::RelationStructure& s, const std::string& name) {
    const rel::FieldDescriptor* f = s.find(name);
    if (!f) throw TarvoError(69, name);
    return *f;
}

std::string read_whole_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw TarvoError(kErrorOpen, path);
    // Read in binary mode: the bytes come back as stored, with no line-end translation.
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace tarvo::ops
