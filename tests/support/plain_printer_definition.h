#pragma once
// A text printer's definition (type 1) that prints every code as itself, with
// its attributes and start sequences as ESC and a letter: what a print sends
// can be read back plainly from a file sink.
#include <string>

namespace tarvo::test_support {

inline std::string plain_printer_definition() {
    std::string out = "1,100,0,0.\n";
    for (int line = 0; line < 26; ++line) {
        int pairs = line < 25 ? 10 : 6;
        for (int p = 0; p < pairs; ++p) out += std::to_string(line * 10 + p) + ",0" + (p + 1 < pairs ? "," : ".\n");
    }
    for (int n = 0; n < 18; ++n) out += "27," + std::to_string('A' + n) + ".\n";
    for (int n = 1; n <= 12; ++n) out += "27,110," + std::to_string('0' + n % 10) + ".\n";
    return out + "0,0,0.\n";
}

}  // namespace tarvo::test_support
