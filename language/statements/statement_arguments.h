#pragma once
// Reading the arguments of settings, state and window statements: numbers
// (expressions, checked against their range), variable names and plain
// words. A missing or out-of-range argument is error 16, as for commands.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/messages/tarvo_error.h"
#include "language/interpreter/interpreter.h"

namespace tarvo::statements {

inline constexpr int kErrArguments = 16;

inline std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == ';')) s.remove_suffix(1);
    return s;
}

// The arguments split at commas outside double quotes and parentheses; a
// statement written with '(' has its closing ')' removed first.
inline std::vector<std::string> comma_arguments(std::string_view text) {
    text = trimmed(text);
    if (!text.empty() && text.back() == ')') text.remove_suffix(1);
    std::vector<std::string> out;
    if (trimmed(text).empty()) return out;
    std::string current;
    int depth = 0;
    bool quoted = false;
    for (char c : text) {
        if (c == '"') quoted = !quoted;
        if (!quoted && c == '(') ++depth;
        if (!quoted && c == ')') --depth;
        if (c == ',' && !quoted && depth == 0) {
            out.emplace_back(trimmed(current));
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    out.emplace_back(trimmed(current));
    return out;
}

// An integer expression within [low, high]; error 16 outside.
inline std::int64_t integer_argument(interp::Interpreter& in, std::string_view text, std::int64_t low,
                                     std::int64_t high) {
    if (trimmed(text).empty()) throw TarvoError(kErrArguments, "missing number");
    Value v = in.evaluate(trimmed(text));
    if (v.is_text()) throw TarvoError(kErrArguments, std::string(text));
    std::int64_t n = v.number.integer_part();
    if (n < low || n > high) throw TarvoError(kErrArguments, std::string(text));
    return n;
}

// A text expression ("literal", variable, concatenation).
inline std::string text_argument(interp::Interpreter& in, std::string_view text) {
    if (trimmed(text).empty()) throw TarvoError(kErrArguments, "missing text");
    Value v = in.evaluate(trimmed(text));
    return v.is_text() ? v.text : v.number.to_string();
}

// The name of the variable that receives a statement's answer.
inline std::string variable_argument(std::string_view text) {
    std::string name(trimmed(text));
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || static_cast<unsigned char>(c) >= 0xC0; };
    bool valid = !name.empty() && (letter(name[0]) || name[0] == '$');
    for (char c : name)
        valid = valid && (letter(c) || (c >= '0' && c <= '9') || c == '_' || c == '$' || c == '.');
    if (!valid) throw TarvoError(kErrArguments, name.empty() ? std::string("missing variable") : name);
    return name;
}

}  // namespace tarvo::statements
