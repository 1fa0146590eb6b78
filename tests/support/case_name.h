#pragma once
// Names for the cases of a parameterised suite: the case's number and the
// letters and digits of its description, so that a failure says which case
// failed ("3_close_1" for ".close #1"). Header only.
#include <cctype>
#include <cstddef>
#include <string>
#include <string_view>

namespace tarvo::test_support {

inline std::string case_name(std::size_t index, std::string_view description) {
    std::string name = std::to_string(index);
    bool gap = true;
    for (char c : description) {
        if (name.size() >= 48) break;
        if (std::isalnum(static_cast<unsigned char>(c)) && static_cast<unsigned char>(c) < 0x80) {
            if (gap) name += '_';
            name += c;
            gap = false;
        } else {
            gap = true;
        }
    }
    return name;
}

// The generator for INSTANTIATE_TEST_SUITE_P: `describe` gives a case's description.
template <class Describe>
auto case_names(Describe describe) {
    return [describe](const auto& info) { return case_name(info.index, describe(info.param)); };
}

}  // namespace tarvo::test_support
