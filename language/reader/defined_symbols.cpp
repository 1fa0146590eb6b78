/*
 * Maintains the lower-cased list of defined names that #ifdef and #ifndef test. define() builds
 * the new list in a copy, so a name that is too long or a list over capacity throws before names_
 * changes. contains() lower-cases its argument before a linear search.
 */
#include "language/reader/defined_symbols.h"

#include <algorithm>

#include "host/messages/tarvo_error.h"
#include "language/reader/macro_store.h"

namespace tarvo {

namespace {
// Splits at blanks, commas and tabs and stops at the first `;`; runs of separators give no empty
// names, so `a,, b;c` yields `a` and `b`.
std::vector<std::string> split_names(std::string_view text) {
    std::vector<std::string> out;
    std::string current;
    for (char c : text) {
        if (c == ';') break;
        if (c == ' ' || c == ',' || c == '\t') {
            if (!current.empty()) out.push_back(lower_name(current));
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty()) out.push_back(lower_name(current));
    return out;
}

// Each name counts as a length byte plus its characters: `ab` and `c` take 3 + 2 = 5 bytes.
std::size_t stored_size(const std::vector<std::string>& names) {
    std::size_t n = 0;
    for (const auto& s : names) n += 1 + s.size();
    return n;
}
}  // namespace

void DefinedSymbols::define(std::string_view text) {
    std::size_t i = text.find_first_not_of(" \t");
    text = i == std::string_view::npos ? std::string_view{} : text.substr(i);
    char mode = 0;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        mode = text[0];
        text.remove_prefix(1);
    }
    std::vector<std::string> given = split_names(text);
    // Without a sign the list starts empty, so the given names replace it, and a name given twice
    // is kept once.
    std::vector<std::string> result = mode == 0 ? std::vector<std::string>{} : names_;
    for (auto& name : given) {
        // The error text carries only the name's first 32 characters.
        if (name.size() > 255) throw TarvoError(32, name.substr(0, 32));
        auto it = std::find(result.begin(), result.end(), name);
        if (mode == '-') {
            if (it != result.end()) result.erase(it);
        } else if (it == result.end()) {
            result.push_back(std::move(name));
        }
    }
    if (stored_size(result) > kCapacity) throw TarvoError(32, ".define");
    names_ = std::move(result);
}

bool DefinedSymbols::contains(std::string_view name) const {
    std::string key = lower_name(name);
    return std::find(names_.begin(), names_.end(), key) != names_.end();
}

}  // namespace tarvo
