/*
 * Reads one condition from statement text and evaluates it in the same pass, without building a
 * list of terms. evaluate_statement_condition consumes an empty () itself and otherwise hands the
 * cursor to Reader, a recursive-descent parser. In Reader, any handles OR, all handles AND, and
 * term handles a parenthesised group, a bare truth operand, or a comparison of two operands.
 * Operands are quoted text, number literals, true or false, a ?name defined test, variables of
 * ConditionEnv, or fields of its current record. An eval flag passed down the recursion lets
 * parsing continue after the outcome is fixed, while operand fetches and comparisons are skipped.
 */
#include "language/expr/statement_condition.h"

#include <string>

#include "platform/codepages/code_page.h"
#include "language/expr/collation.h"
#include "language/expr/expr_error.h"
#include "language/expr/literal.h"
#include "language/vocabulary/vocabulary.h"

namespace tarvo::expr {
namespace {

// operand sets the kind, which decides how truth and compare treat the value. from_field marks
// text from a record field or a dotted name; compare drops its trailing blanks.
struct Value {
    enum Kind { None, Text, Num, Truth } kind = None;
    std::string text;
    Number number;
    bool truth = false;
    bool from_field = false;
};

// Comparison operators (vocabulary group 11, codes 0..7) and connectives
// (group 12: 1 OR, 2 AND), matched longest first at the cursor.
int match_vocabulary(LineCursor& in, int group) {
    // Every keyword of the group is tried, and a match replaces the current best only when
    // strictly longer. For example, a two-character spelling beats a one-character one that is
    // also its prefix.
    in.skip_blanks();
    std::size_t best_len = 0;
    int best_code = -1;
    for (const auto& k : vocabulary::keywords()) {
        if (k.group != group) continue;
        std::string_view s = vocabulary::written_form(k);
        bool word = !s.empty() && is_letter(static_cast<unsigned char>(s.front()));
        bool dotted = !s.empty() && s.front() == '.';
        while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
        if (s.empty() || s.size() <= best_len || in.pos + s.size() > in.text.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < s.size() && same; ++i)
            same = (in.text[in.pos + i] | 0x20) == (s[i] | 0x20) || in.text[in.pos + i] == s[i];
        if (!same) continue;
        unsigned char next = in.pos + s.size() < in.text.size() ? in.text[in.pos + s.size()] : 0;
        // Words (`eq`, `.and`) must stand alone; `.and.` ends in its own dot.
        if ((word || (dotted && s.back() != '.')) && (is_name_char(next))) continue;
        best_len = s.size();
        best_code = k.code;
    }
    // On no match, -1 is returned and the cursor stays after the blanks skipped above.
    if (best_code >= 0) in.pos += best_len;
    return best_code;
}

// Length without trailing blanks and NUL bytes, so padded fixed-width text compares by its
// content; an all-blank string gives 0.
std::size_t trimmed(const std::string& s) {
    std::size_t n = s.size();
    while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == 0)) --n;
    return n;
}

class Reader {
public:
    Reader(LineCursor& in, ConditionEnv& env) : in_(in), env_(env) {}

    // After the outermost OR, a further ) has no open group. The blanks skipped for that check are
    // given back, so the caller's cursor sits right after the condition.
    bool run() {
        bool v = any(true);
        std::size_t end = in_.pos;
        in_.skip_blanks();
        if (in_.peek() == ')') throw ExprError(err::kDoubleClose, in_.pos, ")");
        in_.pos = end;
        return v;
    }

private:
    LineCursor& in_;
    ConditionEnv& env_;
    int depth_ = 0;

    // If the vocabulary yields the other connective, the cursor is restored so the caller at the
    // other precedence level can match it. The single-character forms are then checked after
    // blanks.
    bool connective(int code) {
        std::size_t save = in_.pos;
        int c = match_vocabulary(in_, 12);
        if (c == code) return true;
        in_.pos = save;
        in_.skip_blanks();
        // The single characters: `&` AND, `|` OR.
        unsigned char ch = in_.peek();
        if ((code == 2 && ch == '&') || (code == 1 && ch == '|')) {
            ++in_.pos;
            return true;
        }
        in_.pos = save;
        return false;
    }

    bool any(bool eval) {
        bool v = all(eval);
        while (connective(1)) {
            // Once v is true, the remaining AND chains are still parsed but with eval off. So yes
            // || [nobody] == 1 holds without looking up nobody.
            bool r = all(eval && !v);
            v = v || r;
        }
        return v;
    }

    bool all(bool eval) {
        bool v = term(eval);
        while (connective(2)) {
            // Once v is false, the remaining terms are parsed with eval off. So no && bad never
            // reaches truth() and raises no flag error.
            bool r = term(eval && v);
            v = v && r;
        }
        return v;
    }

    bool term(bool eval) {
        in_.skip_blanks();
        bool v;
        if (in_.peek() == '(') {
            std::size_t open = in_.pos;
            ++in_.pos;
            ++depth_;
            v = any(eval);
            in_.skip_blanks();
            // The error points at the opening parenthesis, not at where reading stopped.
            if (in_.peek() != ')') throw ExprError(err::kUnclosedGroup, open, "(");
            ++in_.pos;
            --depth_;
        } else {
            std::size_t at = in_.pos;
            Value a = operand(eval);
            std::size_t op_at = in_.pos;
            int code = match_vocabulary(in_, 11);
            if (code < 0) {
                // With no operator, the cursor returns before the blanks match_vocabulary skipped,
                // and the operand itself must be a truth value. When eval is off, the false
                // returned is ignored by the caller's || or &&.
                in_.pos = op_at;
                v = eval ? truth(a, at) : false;
            } else {
                Value b = operand(eval);
                v = eval ? compare(a, b, code, op_at) : false;
            }
        }
        std::size_t end = in_.pos;
        // A = or ! left after a complete term is neither an operator nor a connective, as in n ==
        // 5 = 3. A ! directly before = is not reported here. The cursor is restored so connective
        // sees its own blanks.
        in_.skip_blanks();
        if (in_.peek() == '=' || (in_.peek() == '!' && in_.peek(1) != '='))
            throw ExprError(err::kLoneSign, in_.pos, std::string(1, static_cast<char>(in_.peek())));
        in_.pos = end;
        return v;
    }

    bool truth(const Value& a, std::size_t at) {
        if (a.kind == Value::Truth) return a.truth;
        // Text counts as a flag only when it comes from a variable or a quoted literal and trims
        // to y or n in either case. Field text and any number raise kFlagValue, with the value in
        // the message.
        if (a.kind == Value::Text && !a.from_field) {
            std::string_view t(a.text.data(), trimmed(a.text));
            if (t == "y" || t == "Y") return true;
            if (t == "n" || t == "N") return false;
        }
        throw ExprError(err::kFlagValue, at, a.kind == Value::Text ? a.text : a.number.to_string());
    }

    Value operand(bool eval) {
        in_.skip_blanks();
        std::size_t at = in_.pos;
        unsigned char c = in_.peek();
        Value v;
        if (is_quote(c)) {
            v.kind = Value::Text;
            v.text = read_quoted(in_);
            return v;
        }
        Literal lit;
        // A digit, - or . is first tried as a number; if read_number_literal declines, reading
        // falls through to the name rules.
        if ((is_digit(c) || c == '-' || c == '.') && read_number_literal(in_, lit)) {
            v.kind = Value::Num;
            v.number = lit.number;
            return v;
        }
        bool defined_test = false;
        // ?name yields a Truth telling whether the variable exists. It looks up nothing else and
        // runs even when eval is off.
        if (c == '?') {
            defined_test = true;
            ++in_.pos;
        }
        std::string name;
        bool relation_field = false;  // `relation.field`: compared without trailing blanks
        if (in_.peek() == '[') {
            // Everything up to the next ] is taken as the name, including dots; a missing ] is
            // kBadOperand.
            std::size_t close = in_.text.find(']', in_.pos);
            if (close == std::string_view::npos) throw ExprError(err::kBadOperand, at, "[");
            name = std::string(in_.text.substr(in_.pos + 1, close - in_.pos - 1));
            in_.pos = close + 1;
        } else {
            if (in_.peek() == '$') name += '$', ++in_.pos;
            while (is_name_char(in_.peek())) name += static_cast<char>(in_.peek()), ++in_.pos;
            // `relation.field` when the variables know it (not `x.and.` connectives).
            if (std::size_t end = dotted_name_end(in_.text, in_.pos); end != in_.pos && env_.variables) {
                std::string dotted = name + std::string(in_.text.substr(in_.pos, end - in_.pos));
                for (auto& ch : dotted) ch = static_cast<char>(kFoldCase[static_cast<unsigned char>(ch)]);
                if (env_.variables->find(dotted)) name = std::move(dotted), in_.pos = end, relation_field = true;
            }
        }
        if (name.empty()) throw ExprError(err::kBadOperand, at, "operand expected");
        // Names are folded with kFoldCase before lookup, so NAME, Name and name find the same
        // thing and TRUE is recognised as true.
        for (auto& ch : name) ch = static_cast<char>(kFoldCase[static_cast<unsigned char>(ch)]);
        if (defined_test) {
            v.kind = Value::Truth;
            v.truth = env_.variables && env_.variables->find(name).has_value();
            return v;
        }
        if (name == "true" || name == "false") {
            v.kind = Value::Truth;
            v.truth = name == "true";
            return v;
        }
        // The Value stays None; term returns false without calling truth or compare on it.
        if (!eval) return v;  // the outcome is fixed: nothing is fetched
        if (env_.variables) {
            // Variables are looked up before record fields, so a variable hides a field of the
            // same name. Flag variables are read as text, which truth() then accepts as y or n.
            if (auto r = env_.variables->find(name)) {
                v.from_field = relation_field || name.find('.') != std::string::npos;
                if (r->kind == ValueKind::Text || r->kind == ValueKind::Flag) {
                    v.kind = Value::Text;
                    v.text = std::string(env_.variables->get_text(r->id));
                } else {
                    v.kind = Value::Num;
                    v.number = env_.variables->get_number(r->id);
                }
                return v;
            }
        }
        if (env_.relation && env_.record) {
            if (auto f = env_.relation->find_field(name)) {
                v.from_field = true;
                if (is_text(f->kind)) {
                    v.kind = Value::Text;
                    // Single-byte text without conversion is copied raw. Other storage goes
                    // through read_text into a buffer of twice the field length plus four bytes,
                    // then shrinks to the length it returns.
                    if (f->storage == FieldStorage::Text8 && !f->to_internal) {
                        v.text.assign(reinterpret_cast<const char*>(env_.record + f->offset), f->length);
                    } else {
                        v.text.resize(f->length * 2 + 4);
                        v.text.resize(env_.relation->read_text(env_.record, *f,
                                                               reinterpret_cast<std::uint8_t*>(v.text.data()),
                                                               v.text.size()));
                    }
                    v.text.resize(trimmed(v.text));
                } else {
                    std::int64_t raw = 0;
                    // Int16 and Int32 read two and four bytes, and other non-Custom storage reads
                    // eight. Bytes are gathered from the highest offset down (little-endian) and
                    // then sign-extended. For example, the bytes FE FF give u = 0xFFFE; bit 15 is
                    // set, so raw becomes -2.
                    int bytes = f->storage == FieldStorage::Int16 ? 2 : f->storage == FieldStorage::Int32 ? 4 : 8;
                    if (f->storage == FieldStorage::Custom) {
                        raw = env_.relation->read_number(env_.record, *f);
                    } else {
                        std::uint64_t u = 0;
                        for (int i = bytes - 1; i >= 0; --i) u = (u << 8) | env_.record[f->offset + i];
                        if (bytes < 8 && (u >> (bytes * 8 - 1)) & 1) u |= ~std::uint64_t(0) << (bytes * 8);
                        raw = static_cast<std::int64_t>(u);
                    }
                    v.kind = Value::Num;
                    // raw is scaled by the field's decimals: raw 1250 with two decimals is 12.5.
                    v.number = Number(raw, f->decimals);
                }
                return v;
            }
        }
        throw ExprError(err::kMessage, at, from_utf8(kUndefinedVariable) + " " + name);
    }

    static int collate_whole(const std::string& a, const std::string& b) {
        std::size_t n = std::max(a.size(), b.size());
        std::string x = a, y = b;
        x.resize(n, ' ');
        y.resize(n, ' ');
        return collate_prefix(reinterpret_cast<const std::uint8_t*>(x.data()), n,
                              reinterpret_cast<const std::uint8_t*>(y.data()), n, false);
    }

    bool compare(const Value& a, const Value& b, int code, std::size_t at) {
        // Text against a number is an error unless either side is a truth value.
        if ((a.kind == Value::Text) != (b.kind == Value::Text) && a.kind != Value::Truth && b.kind != Value::Truth)
            throw ExprError(err::kStringVsNumber, at, "");
        int c;
        if (a.kind == Value::Text && b.kind == Value::Text) {
            std::string x = a.text, y = b.text;
            // Trailing blanks are dropped for the folding codes 6 and 7 and whenever a side came
            // from a field. Otherwise literal and variable text compares with its blanks.
            if (code == 6 || code == 7 || a.from_field || b.from_field) {
                x.resize(trimmed(x));
                y.resize(trimmed(y));
            }
            if (code == 6 || code == 7) {
                const auto& fold = code == 6 ? kFoldCase : kFoldPlain;
                for (auto& ch : x) ch = static_cast<char>(fold[static_cast<unsigned char>(ch)]);
                for (auto& ch : y) ch = static_cast<char>(fold[static_cast<unsigned char>(ch)]);
                return x == y;
            }
            // Codes 0 and 1 need exact bytes; orderings go through collate_whole, which pads the
            // shorter string with blanks to the common length.
            c = (code <= 1) ? (x == y ? 0 : 1) : collate_whole(x, y);
        } else if (a.kind == Value::Truth || b.kind == Value::Truth) {
            // A Text or Num side keeps truth false here, so true == 5 gives c = 1 and fails.
            c = (a.truth == b.truth) ? 0 : 1;
        } else {
            auto o = a.number <=> b.number;
            c = o < 0 ? -1 : o > 0 ? 1 : 0;
        }
        // Codes 0 and 6/7 test equality, 1 inequality, 2 less, 3 less-or-equal and 4
        // greater-or-equal; any other code, 5 among them, tests greater.
        switch (code) {
            case 0: case 6: case 7: return c == 0;
            case 1: return c != 0;
            case 2: return c < 0;
            case 3: return c <= 0;
            case 4: return c >= 0;
            default: return c > 0;
        }
    }
};

}  // namespace

bool evaluate_statement_condition(LineCursor& in, ConditionEnv& env) {
    // `()`: the empty condition holds (so `.ifnot()` never does).
    std::size_t start = in.pos;
    in.skip_blanks();
    if (in.peek() == '(') {
        // Only blanks and tabs may sit between the parentheses. Any other text, including a ( with
        // content, restores the cursor to start and is parsed by Reader.
        std::size_t close = in.pos + 1;
        while (close < in.text.size() && (in.text[close] == ' ' || in.text[close] == '\t')) ++close;
        if (close < in.text.size() && in.text[close] == ')') {
            in.pos = close + 1;
            return true;
        }
    }
    in.pos = start;
    Reader r(in, env);
    return r.run();
}

}  // namespace tarvo::expr
