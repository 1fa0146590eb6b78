/*
 * Compiles print and count blocks from text lines into a flat vector of 16-bit words, plus side
 * tables of compiled arithmetic, selection conditions and print-line texts. split_line cuts each
 * line into keyword items and plain text, and collect gathers lines up to a block's matching end
 * keyword. The Compiler walks the items with the cursor at and emits segments. Statement and print
 * segments are three words (length, kind, table index); condition segments are four, their last
 * word a body length patched once the body is emitted. Else, loop, break and continue words carry
 * lengths or distances back to the loop head.
 */
#include "language/blocks/block_compiler.h"

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

#include "host/messages/tarvo_error.h"
#include "language/expr/arith.h"
#include "language/expr/expr_error.h"
#include "language/expr/line_cursor.h"
#include "language/expr/selection.h"

namespace tarvo::blocks {

namespace {

// none marks plain text: statements, a condition or print items.
enum class Kw {
    none, begin_print, end_print, begin_count, end_count, print, count, select, then, else_, begin, end,
    do_, end_do, break_, continue_,
};

struct Spelling {
    std::string_view text;  // ends in '(' for the parenthesised forms
    Kw kw;
};

// Every spelling is lowercase, because match_keyword lowers only the input. Several spellings
// share a kind, such as ".bpr" and ".begin_print".
constexpr std::array<Spelling, 29> kSpellings = {{
    {".begin_print", Kw::begin_print}, {".bpr", Kw::begin_print},
    {".end_print", Kw::end_print},     {".epr", Kw::end_print},
    {".begin_count", Kw::begin_count}, {".bco", Kw::begin_count},   {".bpco", Kw::begin_count},
    {".end_count", Kw::end_count},     {".eco", Kw::end_count},     {".epco", Kw::end_count},
    {".print(", Kw::print},            {".pr(", Kw::print},         {".gpr(", Kw::print},
    {".count(", Kw::count},            {".co(", Kw::count},         {".pco(", Kw::count},
    {".select(", Kw::select},          {".se(", Kw::select},        {".sb(", Kw::select},
    {".select", Kw::select},           {".then", Kw::then},         {".else", Kw::else_},
    {".begin", Kw::begin},             {".end", Kw::end},           {".do(", Kw::do_},
    {".do", Kw::do_},                  {".end_do", Kw::end_do},     {".break", Kw::break_},
    {".continue", Kw::continue_},
}};

bool is_name_char(unsigned char c) {
    // Any byte at 0x80 or above continues a name, so non-ASCII letters are part of names.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c >= 0x80;
}

// Lowers ASCII only, whatever the C locale.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

struct KwMatch {
    Kw kw = Kw::none;
    std::size_t end = 0;  // after the keyword (after '(' for the parenthesised forms)
    bool paren = false;
};

// The block keyword at the start of `t`, longest spelling first.
KwMatch match_keyword(std::string_view t) {
    KwMatch best;
    for (const Spelling& s : kSpellings) {
        // Spellings no longer than the best match so far are skipped, so the longest wins whatever
        // the table order. On ".select(a)", ".select(" (8) matches first, and ".select" (7) is
        // then skipped.
        if (s.text.size() > t.size() || s.text.size() <= best.end) continue;
        bool same = true;
        for (std::size_t i = 0; i < s.text.size() && same; ++i) same = lower(t[i]) == s.text[i];
        if (!same) continue;
        bool paren = s.text.back() == '(';
        // A word form must not run on into a name character, so ".endx" is not ".end".
        // Parenthesised forms end in '(' and need no such check.
        if (!paren && s.text.size() < t.size() && is_name_char(static_cast<unsigned char>(t[s.text.size()])))
            continue;
        best = {s.kw, s.text.size(), paren};
    }
    return best;
}

// Each of these three bytes opens a quoted run that only the same byte closes.
bool is_quote(char c) { return c == '"' || c == '@' || c == static_cast<char>(0xAC); }

// Position of the `)` that closes the `(` at `open`, npos when none.
std::size_t closing_parenthesis(std::string_view t, std::size_t open) {
    int depth = 0;
    char quote = 0;
    // Depth counts from the '(' at open, and parentheses inside quotes are ignored. For "(a(b)c)"
    // with open 0 the result is 6.
    for (std::size_t i = open; i < t.size(); ++i) {
        char c = t[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (is_quote(c)) {
            quote = c;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')' && --depth == 0) {
            return i;
        }
    }
    return std::string_view::npos;
}

std::string_view trim(std::string_view t) {
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    // Trailing CR and LF are trimmed as well, but at the front only blanks and tabs.
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\r' || t.back() == '\n'))
        t.remove_suffix(1);
    return t;
}

struct Item {
    std::string text;
    Kw kw = Kw::none;
    // Empty for word forms and plain text; for a plain print line it is set to the whole line.
    std::string args;  // inside the parentheses of a parenthesised form
};

// One line as its statements: a parenthesised form ends at its `)`, a word
// form after its word; plain text takes the rest of the line. Blanks and
// `;` between statements are skipped.
void split_line(std::string_view line, std::vector<Item>& out) {
    std::string_view t = trim(line);
    while (!t.empty()) {
        KwMatch m = match_keyword(t);
        Item item;
        item.kw = m.kw;
        std::size_t used;
        // Plain text swallows the rest of the line, so keywords that follow it on the same line
        // stay inside its text.
        if (m.kw == Kw::none) {
            used = t.size();
        } else if (m.paren) {
            // m.end - 1 is the position of the '(' that ends the spelling.
            std::size_t close = closing_parenthesis(t, m.end - 1);
            if (close == std::string_view::npos) throw expr::ExprError(expr::err::kUnclosedGroup, t.size(), ") expected");
            item.args = std::string(trim(t.substr(m.end, close - m.end)));
            used = close + 1;
        } else {
            used = m.end;
        }
        // The text keeps the whole form, keyword and parentheses included; it is used in error
        // messages and condition detection.
        item.text = std::string(t.substr(0, used));
        out.push_back(std::move(item));
        t.remove_prefix(used);
        while (!t.empty() && (t.front() == ' ' || t.front() == '\t' || t.front() == ';')) t.remove_prefix(1);
    }
}

bool starts_with_dollar(std::string_view line) {
    line = trim(line);
    return !line.empty() && line.front() == '$';
}

// Whether a count-block line is a condition: its first operand is followed
// by a comparison, not by an assignment; or it starts with `(`, `!` or `+`.
bool looks_like_condition(std::string_view t) {
    t = trim(t);
    if (t.empty()) return false;
    if (t[0] == '(' || t[0] == '!' || t[0] == '+') return true;
    std::size_t i = 0;
    auto skip_blanks = [&] {
        while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
    };
    // Operands: names, [name], a list of names separated by ',', substrings.
    for (;;) {
        // A bracketed name is skipped up to its ']'.
        if (i < t.size() && t[i] == '[') {
            while (i < t.size() && t[i] != ']') ++i;
            if (i < t.size()) ++i;
        } else {
            while (i < t.size() && (is_name_char(static_cast<unsigned char>(t[i])) || t[i] == '.' || t[i] == '#' ||
                                    t[i] == '$' || t[i] == '?'))
                ++i;
        }
        // A '[' right after an operand is a substring, as in "name[1,3] == x"; its comma is inside
        // the brackets and is skipped with them.
        if (i < t.size() && t[i] == '[') continue;  // substring of the operand
        skip_blanks();
        // A comma list of operands, as in "a, b == x", is still a condition.
        if (i < t.size() && t[i] == ',') {
            ++i;
            skip_blanks();
            continue;
        }
        break;
    }
    // The two characters after the operands decide; fewer than two means a statement.
    if (i + 1 >= t.size()) return false;
    char a = t[i], b = t[i + 1];
    if (a == '=' && b == '=') return true;
    if (a == '!' && b == '=') return true;
    // "x = 1" gives a '=' and b ' ', which is an assignment and false. "x =~ y" gives '=' then
    // '~', which is true.
    if ((a == '~' || b == '~') && (a == '=' || a == '~')) return true;  // ~= ~~ =~
    // Any '<' or '>' counts, including "<=" and ">=".
    if (a == '<' || a == '>') return true;
    return false;
}

// The deepest .do() nesting allowed.
constexpr std::size_t kMaxLoops = 50;

// Holds the emitted words and the stack of open loop heads. items and at are public so the entry
// functions can load the items and skip an opening keyword. out_.words is cleared at construction
// and filled only by finish, while the side tables are pushed straight into out_.
class Compiler {
public:
    Compiler(const BlockOptions& options, CompiledBlock& out) : o_(options), out_(out) { out_.words.clear(); }

    std::vector<Item> items;
    std::size_t at = 0;

    void finish() {
        // Refuses more than 32765 words before the end word is appended.
        if (code_.size() > static_cast<std::size_t>(std::numeric_limits<std::int16_t>::max() - 2))
            throw TarvoError(err::kTooLong, "block too long");
        out_.words = std::move(code_);
        out_.words.push_back(kEndWord);
    }

    // Count-block units up to an item `end` (used up); Kw::none: to the end.
    void count_sequence(Kw end) {
        while (at < items.size()) {
            if (end != Kw::none && items[at].kw == end) {
                ++at;
                return;
            }
            count_unit();
        }
        // Kw::none runs to the end of the items; with any other end, running out is an error.
        if (end != Kw::none) throw TarvoError(err::kBlockEnd, "block not closed");
    }

    // Bare statement lines: a condition guards the statements that follow it
    // up to the next condition.
    void bare_sequence() {
        while (at < items.size()) {
            const Item& it = items[at];
            // Lines starting with ')' are left to count_unit, which reports them.
            if (it.kw == Kw::none && !is_closing(it) && looks_like_condition(it.text)) {
                std::size_t cond = condition(it.text, /*statement_form=*/false);
                // A bare condition guards every following unit up to an .else or the next
                // condition-like plain item. guarded runs this same loop again for the .else
                // alternative.
                guarded(cond, [this] {
                    while (at < items.size() && items[at].kw != Kw::else_ &&
                           !(items[at].kw == Kw::none && looks_like_condition(items[at].text)))
                        count_unit();
                });
            } else {
                count_unit();
            }
        }
    }

    void print_sequence(Kw end) {
        while (at < items.size()) {
            if (items[at].kw == end) {
                ++at;
                return;
            }
            print_unit();
        }
        // A print block must always reach its end keyword.
        throw TarvoError(err::kBlockEnd, "block not closed");
    }

    void print_unit() {
        if (at >= items.size()) throw TarvoError(err::kBlockEnd, "statement expected");
        Item& it = items[at];
        switch (it.kw) {
        case Kw::select: {
            // A select in a print block is compiled in statement form and guards just the next
            // print unit.
            std::size_t cond = condition(it.text, /*statement_form=*/true);
            guarded(cond, [this] { print_unit(); });
            return;
        }
        case Kw::print:
            print_line(it.args);
            ++at;
            // .then chains further print lines into the same unit, so one select can guard several
            // lines.
            while (at < items.size() && items[at].kw == Kw::then) {
                ++at;
                if (at >= items.size() || items[at].kw != Kw::print)
                    throw TarvoError(err::kNotInPrintBlock, ".then takes a print line");
                print_line(items[at].args);
                ++at;
            }
            return;
        case Kw::count:
            statements(it.args);
            ++at;
            return;
        case Kw::begin_count:
            ++at;
            count_sequence(Kw::end_count);
            return;
        case Kw::begin:
            ++at;
            while (at < items.size() && items[at].kw != Kw::end) print_unit();
            if (at >= items.size()) throw TarvoError(err::kBlockEnd, ".end expected");
            ++at;
            return;
        case Kw::else_: throw TarvoError(err::kSecondElse, ".else without its group");
        case Kw::end_print:
        case Kw::end_count: throw TarvoError(err::kBlockEnd, "the block ends inside an open group");
        default: throw TarvoError(err::kNotInPrintBlock, it.text);
        }
    }

    void count_unit() {
        if (at >= items.size()) throw TarvoError(err::kBlockEnd, "statement expected");
        Item& it = items[at];
        switch (it.kw) {
        case Kw::begin:
            ++at;
            while (at < items.size() && items[at].kw != Kw::end) count_unit();
            if (at >= items.size()) throw TarvoError(err::kBlockEnd, ".end expected");
            ++at;
            return;
        // loop moves at itself, past .do and its .end_do.
        case Kw::do_: loop(it.args); return;
        case Kw::break_:
        case Kw::continue_: {
            if (loops_.empty()) throw TarvoError(err::kBreakOutside, it.text);
            // The word after break or continue is its distance back to the innermost loop head. A
            // break at word 18 in a loop whose head is at 10 gets 8.
            std::size_t here = code_.size();
            emit(it.kw == Kw::break_ ? kBreakWord : kContinueWord);
            emit(offset(here - loops_.back()));
            ++at;
            return;
        }
        case Kw::end_do: throw TarvoError(err::kBreakOutside, ".end_do without .do()");
        case Kw::end: throw TarvoError(err::kBlockEnd, ".end without .begin");
        case Kw::else_: throw TarvoError(err::kSecondElse, ".else without its group");
        case Kw::select: throw TarvoError(err::kStatementForm, it.text);
        case Kw::count:
            statements(it.args);
            ++at;
            return;
        case Kw::begin_count:
            ++at;
            count_sequence(Kw::end_count);
            return;
        // Plain text is handled after the switch.
        case Kw::none: break;
        case Kw::end_print:
        case Kw::end_count: throw TarvoError(err::kBlockEnd, "the block ends inside an open group or loop");
        default: throw TarvoError(err::kNotInPrintBlock, it.text);
        }
        if (is_closing(it)) throw TarvoError(err::kCloseParenthesis, it.text);
        // Any other dot word is not a count statement.
        if (!it.text.empty() && it.text[0] == '.') throw TarvoError(err::kNotInPrintBlock, it.text);
        if (looks_like_condition(it.text)) {
            std::string rest;
            // rest gets the statements written after the condition on the same line, after a ';'.
            std::size_t cond = condition(it.text, /*statement_form=*/false, &rest);
            if (!rest.empty()) {
                // The statements on the rest of the line are the guarded unit.
                std::vector<Item> tail;
                split_line(rest, tail);
                // They are inserted at at, which condition has already moved past the condition
                // item, so the guarded count_unit below starts on them.
                items.insert(items.begin() + static_cast<std::ptrdiff_t>(at), tail.begin(), tail.end());
            }
            guarded(cond, [this] { count_unit(); });
            return;
        }
        statements(it.text);
        ++at;
    }

private:
    static bool is_closing(const Item& it) { return it.kw == Kw::none && !it.text.empty() && it.text[0] == ')'; }

    void emit(std::int16_t w) { code_.push_back(w); }
    // Distances and table indices must fit an int16; index applies the same limit.
    static std::int16_t offset(std::size_t n) {
        if (n > static_cast<std::size_t>(std::numeric_limits<std::int16_t>::max()))
            throw TarvoError(err::kTooLong, "block too long");
        return static_cast<std::int16_t>(n);
    }
    static std::int16_t index(std::size_t n) { return offset(n); }

    expr::ArithOptions arith_options() const {
        expr::ArithOptions a;
        a.relation = o_.relation;
        a.variables = o_.variables;
        a.aux = o_.aux;
        a.functions = o_.functions;
        a.wide = o_.wide;
        return a;
    }

    // Statement segment: length 3, kStatements, then the index into out_.arithmetic.
    void statements(std::string_view text) {
        text = trim(text);
        if (text.empty()) return;
        if (text[0] == ')') throw TarvoError(err::kCloseParenthesis, std::string(text));
        std::string source(text);
        expr::LineCursor in{source};
        out_.arithmetic.push_back(expr::compile_arithmetic(in, expr::ArithMode::Statements, arith_options()));
        emit(3);
        emit(kStatements);
        emit(index(out_.arithmetic.size() - 1));
    }

    void print_line(std::string_view items_text) {
        // Print items stay as text; the segment points to them by index.
        out_.print_lines.emplace_back(items_text);
        emit(3);
        emit(kPrintLine);
        emit(index(out_.print_lines.size() - 1));
    }

    // Emits a condition segment (its body length still 0); `rest` gets the text
    // after the condition (after a `;`). Returns the segment's position; `at`
    // is moved past the item.
    std::size_t condition(std::string_view text, bool statement_form, std::string* rest = nullptr) {
        // at moves past the condition item first, even if compiling throws.
        std::string source(trim(text));
        ++at;
        std::size_t end = 0;
        std::int16_t kind = kSelectionCondition;
        std::size_t idx = 0;
        // A selection over the fields is tried first.
        try {
            expr::LineCursor in{source};
            expr::SelectionOptions so;
            so.relation = o_.relation;
            so.variables = o_.variables;
            so.aux = o_.aux;
            so.functions = o_.functions;
            so.old_syntax = o_.old_syntax;
            so.search_inside = o_.search_inside;
            so.binary_search = o_.binary_search;
            so.statement_forms = statement_form;
            so.wide = o_.wide;
            expr::ConditionList list = expr::compile_selection(in, so);
            if (list.terms.empty()) throw TarvoError(err::kEmptyCondition, source);
            out_.selections.push_back(std::move(list));
            idx = out_.selections.size() - 1;
            end = in.pos;
        } catch (const expr::ExprError& first) {
            // Statement forms (.select) get no arithmetic fallback; the selection error is
            // rethrown.
            if (statement_form) throw;
            // Not a selection over the fields: a test of the arithmetic language
            // (auxiliary and named variables).
            try {
                expr::LineCursor in{source};
                out_.arithmetic.push_back(expr::compile_arithmetic(in, expr::ArithMode::Condition, arith_options()));
                idx = out_.arithmetic.size() - 1;
                kind = kArithmeticCondition;
                end = in.pos;
            } catch (const TarvoError&) {
                // When the arithmetic attempt also throws a TarvoError, the selection's error is
                // the one reported.
                throw first;
            }
        }
        if (rest) {
            // The cursor position marks where the condition ended; blanks, tabs and ';' after it
            // are dropped.
            std::string_view r = end < source.size() ? std::string_view(source).substr(end) : std::string_view();
            while (!r.empty() && (r.front() == ' ' || r.front() == ';' || r.front() == '\t')) r.remove_prefix(1);
            *rest = std::string(trim(r));
        }
        // Condition segment: length 4, kind, table index, and a body length that guarded patches
        // later.
        std::size_t pos = code_.size();
        emit(4);
        emit(kind);
        emit(index(idx));
        emit(0);
        return pos;
    }

    // The body of the condition at `cond` and its `.else` alternative.
    template <class Body>
    void guarded(std::size_t cond, Body body) {
        std::size_t start = code_.size();
        body();
        // cond + 3 is the body-length word. A body of one statements segment gives 3.
        code_[cond + 3] = offset(code_.size() - start);
        if (at < items.size() && items[at].kw == Kw::else_) {
            ++at;
            // An else segment is kElseWord plus the length of the alternative, patched at alt - 1
            // once the alternative is emitted.
            emit(kElseWord);
            emit(0);
            std::size_t alt = code_.size();
            body();
            code_[alt - 1] = offset(code_.size() - alt);
            // A second .else after the alternative is refused.
            if (at < items.size() && items[at].kw == Kw::else_)
                throw TarvoError(err::kSecondElse, "second .else");
        }
    }

    // Loop layout: kLoopWord and the loop length, an optional condition, the body, then
    // kContinueWord with its distance back to the head.
    void loop(std::string_view args) {
        ++at;
        if (loops_.size() >= kMaxLoops) throw TarvoError(err::kLoopNesting, ".do() nested too deep");
        std::size_t head = code_.size();
        emit(kLoopWord);
        emit(0);
        loops_.push_back(head);
        if (!trim(args).empty()) {
            // `.do(condition)`: the loop ends when the condition fails.
            std::vector<Item> one;
            one.push_back(Item{std::string(args), Kw::none, {}});
            // condition reads items[at], so the list is swapped for a one-item list with at 0,
            // then both are restored.
            std::swap(one, items);
            std::size_t saved = at;
            at = 0;
            std::size_t cond = condition(items[0].text, false);
            std::swap(one, items);
            at = saved;
            // Body length 0 means the condition guards nothing; only its else branch, a break, has
            // effect.
            code_[cond + 3] = 0;
            emit(kElseWord);
            // With the head at 0, the condition takes words 2-5, the else words 6-7 and the break
            // word 8, so the break's distance is 8.
            emit(2);
            std::size_t here = code_.size();
            emit(kBreakWord);
            emit(offset(here - head));
        }
        while (at < items.size() && items[at].kw != Kw::end_do) count_unit();
        if (at >= items.size()) throw TarvoError(err::kBlockEnd, ".end_do expected");
        ++at;
        std::size_t here = code_.size();
        emit(kContinueWord);
        emit(offset(here - head));
        loops_.pop_back();
        // The length counts the words after the head's two words, up to and including the
        // continue. A loop with a condition and one statement segment ends at 15, which gives 13.
        code_[head + 1] = offset(code_.size() - (head + 2));
    }

    const BlockOptions& o_;
    CompiledBlock& out_;
    std::vector<std::int16_t> code_;
    std::vector<std::size_t> loops_;
};

// Lines from `first` on up to the line that holds `end` (nested `begin` /
// `end` pairs counted), split into items. Text after the end keyword is refused.
std::vector<Item> collect(std::string_view first, const LineSupplier& more, Kw begin, Kw end) {
    // depth counts nested begin keywords, so only the matching end stops the collecting.
    std::vector<Item> items;
    int depth = 0;
    std::optional<std::string> line(std::string{first});
    bool first_line = true;
    for (;;) {
        if (!line) throw TarvoError(err::kBlockEnd, "the answers end inside the block");
        // The first line is always split; later lines starting with '$' are skipped.
        if (first_line || !starts_with_dollar(*line)) {
            std::size_t from = items.size();
            split_line(*line, items);
            for (std::size_t i = from; i < items.size(); ++i) {
                if (items[i].kw == begin) ++depth;
                if (items[i].kw == end && --depth == 0) {
                    // Items after the end keyword on the same line are refused.
                    if (i + 1 != items.size()) throw TarvoError(err::kNotInPrintBlock, items[i + 1].text);
                    return items;
                }
            }
        }
        first_line = false;
        // A null supplier counts as running out of lines.
        line = more ? more() : std::nullopt;
    }
}

}  // namespace

CompiledBlock compile_block_lines(const std::vector<std::string>& lines, bool print, const BlockOptions& options) {
    // An empty or blank first line gives a block with no words, not even the end word. Only spaces
    // count as blank here.
    if (lines.empty() || lines.front().find_first_not_of(' ') == std::string::npos) return {};
    std::size_t next = 1;
    // Feeds the lines after the first; it captures next by reference and is used only during this
    // call.
    LineSupplier more = [&]() -> std::optional<std::string> {
        if (next >= lines.size()) return std::nullopt;
        return lines[next++];
    };
    return print ? compile_print_block(lines.front(), more, options)
                 : compile_count_block(lines.front(), more, options);
}

std::vector<std::string> split_block_lines(std::string_view text) {
    std::vector<std::string> lines;
    // "a\nb\n" gives "a", "b" and "", and empty text gives one empty line.
    for (std::size_t i = 0; i <= text.size();) {
        std::size_t e = std::min(text.find('\n', i), text.size());
        lines.emplace_back(text.substr(i, e - i));
        i = e + 1;
    }
    return lines;
}

CompiledBlock compile_count_block(std::string_view first_line, const LineSupplier& more, const BlockOptions& options) {
    CompiledBlock out;
    Compiler c(options, out);
    std::vector<Item> first;
    split_line(first_line, first);
    Kw kw = first.empty() ? Kw::none : first.front().kw;
    if (kw == Kw::begin_count) {
        c.items = collect(first_line, more, Kw::begin_count, Kw::end_count);
        // at 1 skips the opening keyword item.
        c.at = 1;
        c.count_sequence(Kw::end_count);
    } else if (kw == Kw::count) {
        // The .count( form compiles the first line's items only and never calls more.
        c.items = std::move(first);
        c.count_sequence(Kw::none);
    } else if (kw == Kw::select) {
        // A select cannot start a count block.
        throw TarvoError(err::kStatementForm, first.front().text);
    } else {
        // Bare statement lines up to a `$` or `/` line.
        c.items = std::move(first);
        while (more) {
            std::optional<std::string> line = more();
            if (!line) break;
            std::string_view t = trim(*line);
            // The ending '$' or '/' line has already been taken from the supplier and is dropped.
            if (!t.empty() && (t.front() == '$' || t.front() == '/')) break;
            split_line(t, c.items);
        }
        c.bare_sequence();
    }
    c.finish();
    return out;
}

CompiledBlock compile_print_block(std::string_view first_line, const LineSupplier& more, const BlockOptions& options) {
    std::string line(first_line);
    // Leading '$' lines are skipped; running out of lines gives an empty block with no words.
    while (starts_with_dollar(line)) {
        std::optional<std::string> next = more ? more() : std::nullopt;
        if (!next) return CompiledBlock{};
        line = std::move(*next);
    }
    std::vector<Item> first;
    split_line(line, first);
    Kw kw = first.empty() ? Kw::none : first.front().kw;
    // A count form at the start hands over the current line and the same supplier.
    if (kw == Kw::count || kw == Kw::begin_count) return compile_count_block(line, more, options);
    CompiledBlock out;
    Compiler c(options, out);
    if (kw == Kw::begin_print) {
        c.items = collect(line, more, Kw::begin_print, Kw::end_print);
        c.at = 1;
        c.print_sequence(Kw::end_print);
    } else if (kw == Kw::print) {
        // `.pr()` alone is the empty block.
        if (!(first.size() == 1 && first.front().args.empty())) {
            c.items = std::move(first);
            while (c.at < c.items.size()) c.print_unit();
        }
    } else if (!trim(line).empty()) {
        // Plain print items.
        c.items.push_back(Item{std::string(trim(line)), Kw::print, std::string(trim(line))});
        c.print_unit();
    }
    c.finish();
    return out;
}

}  // namespace tarvo::blocks
