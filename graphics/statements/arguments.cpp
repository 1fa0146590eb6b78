/*
 * Splits a graphics statement's argument text into numbers, evaluating each through the
 * interpreter, and keeps what follows as a possible name for name_argument. Tokens written as +r,
 * -r, +s or -s change the shared GraphicsState origin while they are read, so the move stays even
 * if a later argument fails.
 */
#include "graphics/statements/arguments.h"

#include "host/messages/tarvo_error.h"
#include "language/statements/statement_arguments.h"

namespace tarvo::graphics {
namespace {

// End of the argument that starts at `from`: the first ',' or ':' outside
// quotes and parentheses.
std::size_t argument_end(std::string_view text, std::size_t from) {
    // Quotes switch splitting off. A stray ')' can drop depth below zero, and separators at depth
    // 0 or below still split.
    int depth = 0;
    bool quoted = false;
    for (std::size_t i = from; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        if (c == '(') ++depth;
        if (c == ')') --depth;
        if ((c == ',' || c == ':') && depth <= 0) return i;
    }
    return text.size();
}

int number_of(interp::Interpreter& in, std::string_view token) {
    Value v = in.evaluate(token);
    if (v.is_text()) throw TarvoError(kErrArguments, std::string(token));
    // The value is cut to its integer part; a text value is refused with the token as message.
    return static_cast<int>(v.number.integer_part());
}

}  // namespace

Arguments read_arguments(interp::Interpreter& in, std::string_view text, GraphicsState& state, std::size_t least,
                         std::size_t most, bool origin_statement) {
    Arguments a;
    text = statements::trimmed(text);
    std::size_t pos = 0;
    while (a.n.size() < most && pos < text.size()) {
        std::size_t end = argument_end(text, pos);
        std::string_view token = statements::trimmed(text.substr(pos, end - pos));
        if (token.empty()) break;
        // OR-ing 0x20 lowercases an ASCII letter, so +R equals +r. Example: with origin_x 10,
        // "+r5" leaves origin_x at 15 and pushes 15 for #origin, 0 otherwise.
        char axis = token.size() > 1 ? char(token[1] | 0x20) : 0;
        if ((token[0] == '+' || token[0] == '-') && (axis == 'r' || axis == 's')) {
            int amount = number_of(in, token.substr(2)) * (token[0] == '-' ? -1 : 1);
            int& origin = axis == 'r' ? state.origin_x : state.origin_y;
            origin += amount;
            a.n.push_back(origin_statement ? origin : 0);
            a.moved.push_back(true);
        } else {
            a.n.push_back(number_of(in, token));
            a.moved.push_back(false);
        }
        // separator tells only whether the last token read was followed by ',' or ':'. Reading
        // also stops after most numbers, leaving the remaining text in rest.
        a.separator = end < text.size();
        pos = end < text.size() ? end + 1 : end;
    }
    a.rest = std::string(statements::trimmed(text.substr(std::min(pos, text.size()))));
    if (a.n.size() < least) throw TarvoError(kErrArguments, std::string(text));
    return a;
}

std::string name_argument(interp::Interpreter& in, const Arguments& a) {
    if (!a.separator || a.rest.empty()) throw TarvoError(kErrArguments, "missing name");
    // A quoted name, or one containing '+', is evaluated as a text expression; otherwise the text
    // is used as written.
    if (a.rest.front() == '"' || a.rest.find('+') != std::string::npos) return statements::text_argument(in, a.rest);
    return a.rest;
}

}  // namespace tarvo::graphics
