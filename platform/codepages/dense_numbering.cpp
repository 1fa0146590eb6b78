/*
 * Builds, on first use, a sorted list of the distinct code points that the bytes of the eight
 * pages map to. Each character's number is its index in that list, and lookups by code point
 * binary-search the list.
 */
#include "platform/codepages/dense_numbering.h"

#include <algorithm>
#include <vector>

#include "platform/codepages/code_page.h"

namespace tarvo::codepage {
namespace {

const std::vector<char32_t>& numbered() {
    static const std::vector<char32_t> all = [] {
        std::vector<char32_t> v;
        for (int page = 0; page < 8; ++page)
            for (int b = 0; b < 256; ++b) v.push_back(to_unicode(b, page));
        std::sort(v.begin(), v.end());
        v.erase(std::unique(v.begin(), v.end()), v.end());
        return v;
    }();
    return all;
}

}  // namespace

int dense_character_number(char32_t cp) {
    const auto& v = numbered();
    auto it = std::lower_bound(v.begin(), v.end(), cp);
    // lower_bound lands on a larger value or on the end when the code point is missing, so the
    // equality test is what yields -1.
    return it != v.end() && *it == cp ? static_cast<int>(it - v.begin()) : -1;
}

std::size_t dense_character_count() { return numbered().size(); }

char32_t dense_character(std::size_t n) { return numbered().at(n); }

}  // namespace tarvo::codepage
