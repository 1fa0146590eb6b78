#pragma once
// Shared by the compiler tests: byte strings and compiling a source in memory.
#include <initializer_list>
#include <string>
#include <vector>

#include "language/compiler/internal_text.h"
#include "language/compiler/line_source.h"
#include "language/compiler/procedure_compiler.h"

namespace tarvo::compiled::testing {

inline std::string B(std::initializer_list<int> v) {
    std::string s;
    for (int b : v) s.push_back(static_cast<char>(b));
    return s;
}

struct Compiled {
    CompileResult result;
    std::vector<std::string> messages;
};

inline Compiled compile_text(const std::string& source) {
    Compiled c;
    auto lines = text_source(source);
    c.result = compile_procedure(*lines, [&c](std::string_view m) { c.messages.emplace_back(m); });
    return c;
}

// A file without labels holding the given compiled lines.
inline std::string file_of(const std::string& lines) { return B({0, 0, 0, 0}) + lines; }

inline std::string I(const std::string& utf8) { return internal_text(utf8); }

}  // namespace tarvo::compiled::testing
