#pragma once
// The defined-symbol list that `#ifdef` and `#ifndef` test: at most 10000
// bytes of names, each counted as its length byte and its characters.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

class DefinedSymbols {
public:
    static constexpr std::size_t kCapacity = 10000;

    // The `.define` statement (the text after the keyword):
    //   `a b,c`    replaces the list by these names
    //   `+ a ...`  adds the names
    //   `- a ...`  removes the names
    // Names are separated by blanks or commas and end at `;` or the line's end.
    // A list that would pass 10000 bytes is error 32 and stays as it was.
    void define(std::string_view text);

    bool contains(std::string_view name) const;
    const std::vector<std::string>& names() const { return names_; }

private:
    std::vector<std::string> names_;  // lower-cased
};

}  // namespace tarvo
