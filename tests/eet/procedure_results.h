#pragma once
// What the receipt and cryptographic procedures of the tests leave: values
// they wrote to "vysledky.txt" and the rows of their numbered errors.
#include <string>

#include "tests/support/program_run.h"

namespace tarvo::eet_tests {

// A value the procedure wrote to "vysledky.txt" (`.datax #9 LABEL 'value'`):
// the screen shows only a row's first 80 characters.
inline std::string written(const test_support::Workspace& dir, const std::string& label) {
    std::string text = dir.read("vysledky.txt");
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find("\r\n", at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (line.rfind(label, 0) == 0) return line.substr(label.size());
        at = end + 2;
    }
    return "<" + label + " not written>";
}

inline std::string error_row(int number) {
    std::string digits = std::to_string(number);
    return "Chyba číslo " + std::string(digits.size() < 3 ? 3 - digits.size() : 0, '0') + digits;
}

}  // namespace tarvo::eet_tests
