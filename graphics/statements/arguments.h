#pragma once
// The numeric arguments of a graphics statement: numbers or expressions
// separated by ',' or ':'. `+rN`/`-rN` moves origin x by N (`+sN`/`-sN`
// origin y) and stands for the moved origin's point, that is 0 (for
// `#origin`: the moved origin itself). A name may follow the last number
// after a separator.
#include <string>
#include <string_view>
#include <vector>

#include "graphics/statements/graphics_state.h"
#include "language/interpreter/interpreter.h"

namespace tarvo::graphics {

struct Arguments {
    std::vector<int> n;
    std::vector<bool> moved;  // written as +r/-r/+s/-s
    bool separator = false;  // the last number was followed by ',' or ':'
    std::string rest;        // what follows that separator

    // The i-th number, or `fallback` when fewer were written.
    int operator[](std::size_t i) const { return i < n.size() ? n[i] : 0; }
    int get(std::size_t i, int fallback) const { return i < n.size() ? n[i] : fallback; }
    std::size_t size() const { return n.size(); }
};

// Reads at most `most` numbers; fewer than `least` is error 213.
Arguments read_arguments(interp::Interpreter& in, std::string_view text, GraphicsState& state, std::size_t least,
                         std::size_t most, bool origin_statement = false);

// The file name or text after the numbers: error 213 when the separator or
// the name is missing.
std::string name_argument(interp::Interpreter& in, const Arguments& a);

}  // namespace tarvo::graphics
