// Compiler of selection expressions: reads the text into a small tree of
// groups and terms, then lays the terms out flat with their group flags and
// resolves AND, OR, groups and negation into jumps.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "language/expr/collation.h"
#include "platform/codepages/code_page.h"
#include "language/expr/expr_error.h"
#include "language/expr/literal.h"
#include "language/expr/selection.h"

namespace tarvo::expr {
namespace {

// A parse tree node: a leaf when `term` is 0 or more, otherwise a group whose kids are joined left
// to right; or_join[0] is never used for joining, because the first kid takes the join of the
// group itself.
struct Node {
    int term = -1;  // a leaf: index into the list's terms
    bool negated = false;
    std::vector<Node> kids;
    std::vector<bool> or_join;  // per kid: joined to the one before by OR
};

// One value as read: `to` is used only for a `from/to` range, and the marks are set only in
// value-marks mode.
struct RawValue {
    Literal from, to;
    bool range = false;
    bool exact = false;       // value mark `-`: no search inside the field
    bool diacritics = false;  // value mark `+`: letters with diacritics differ
};

// Powers of ten from 10^0 to 10^18, the largest that fits an int64; indexed by a scale difference,
// with scales capped at 18.
constexpr std::int64_t kPow10[19] = {1,
                                     10,
                                     100,
                                     1000,
                                     10000,
                                     100000,
                                     1000000,
                                     10000000,
                                     100000000,
                                     1000000000,
                                     10000000000LL,
                                     100000000000LL,
                                     1000000000000LL,
                                     10000000000000LL,
                                     100000000000000LL,
                                     1000000000000000LL,
                                     10000000000000000LL,
                                     100000000000000000LL,
                                     1000000000000000000LL};

// A one-shot compiler that holds the cursor and options by reference; run() moves the finished
// list out of out_, so it is called once per instance.
class Compiler {
public:
    // binary_ starts from the option and is also switched on later by a leading `~`, `.sb(` or
    // `.select_binary`.
    Compiler(LineCursor& in, const SelectionOptions& o) : in_(in), o_(o) { binary_ = o.binary_search; }

    // Steps in order: statement form, optional `~`, the empty-condition shortcuts, parsing, the
    // optional `.ifnot` wrap, the flat layout, then entry and jumps.
    ConditionList run() {
        bool negate_all = false, paren = false;
        in_.skip_blanks();
        if (o_.statement_forms) read_statement_form(negate_all, paren);
        in_.skip_blanks();
        if (in_.peek() == '~') {
            ++in_.pos;
            binary_ = true;
        }
        out_.binary_search = binary_;
        in_.skip_blanks();
        // An empty statement form has no terms; its entry accepts, or rejects for `.ifnot()`.
        if (paren && in_.peek() == ')') {  // `.se()`, `.if()`, `.ifnot()`
            ++in_.pos;
            out_.empty_holds = !negate_all;
            out_.entry = negate_all ? kReject : kAccept;
            return std::move(out_);
        }
        // Without a statement paren, an empty line or one that ends at `;` is an empty condition
        // that holds unless negated.
        if (!paren && (in_.at_end() || in_.peek() == ';')) {
            out_.empty_holds = !negate_all;
            out_.entry = negate_all ? kReject : kAccept;
            return std::move(out_);
        }
        Node root = parse_group(0, paren);
        if (paren) {
            // Peeks past the closing paren only to refuse a `))`, then restores the position so
            // the cursor stays just after the first paren.
            std::size_t after = in_.pos;
            in_.skip_blanks();
            if (in_.peek() == ')') throw ExprError(err::kDoubleClose, in_.pos, "))");
            in_.pos = after;
        }
        // The negated wrapper is put inside an extra top node because lay_out writes no open/close
        // flags for the top node; without it the negation would have no group flags on its leaves.
        if (negate_all) {
            if (binary_) throw ExprError(err::kBinaryNegated, in_.pos, "negated condition");
            Node wrap;
            wrap.negated = true;
            wrap.kids.push_back(std::move(root));
            wrap.or_join.push_back(false);
            Node top;
            top.kids.push_back(std::move(wrap));
            top.or_join.push_back(false);
            root = std::move(top);
        }
        // Top is true, so the outermost group gets no open/close flags.
        lay_out(root, false, true);
        // These fills only size the jump tables; jumps() below writes each leaf's entries.
        out_.on_true.assign(out_.terms.size(), kAccept);
        out_.on_false.assign(out_.terms.size(), kReject);
        // The first term in text order is where evaluation starts; with no terms at all,
        // empty_holds decides.
        out_.entry = out_.terms.empty() ? (out_.empty_holds ? kAccept : kReject) : first_leaf(root);
        jumps(root, kAccept, kReject);
        return std::move(out_);
    }

private:
    LineCursor& in_;
    const SelectionOptions& o_;
    ConditionList out_;
    bool binary_ = false;

    // Longer forms are tried before their prefixes: `.ifnot(` before `.ifnot` before `.if(` before
    // `.if`, otherwise `.if` would match and leave `not` unread. If no form matches, nothing is
    // consumed.
    void read_statement_form(bool& negate_all, bool& paren) {
        if (in_.match(".ifnot(")) negate_all = paren = true;
        else if (in_.match(".ifnot")) negate_all = true;
        else if (in_.match(".if(")) paren = true;
        else if (in_.match(".if")) {
        } else if (in_.match(".se(")) paren = true;
        else if (in_.match(".sb(")) paren = binary_ = true;
        else if (in_.match(".select")) {
            // `.select_binary` turns on index search.
            if (in_.match("_binary")) binary_ = true;
        }
    }

    // ---- grammar ----

    // The next line of a continued expression; the read position stays valid
    // because the caller's buffer only grows at its end.
    bool more() {
        if (!o_.next_line) return false;
        std::string_view text = in_.text;
        // The callback must lengthen the text; a result that is no longer counts as no further
        // line, so a callback that returns true without appending cannot loop forever.
        if (!o_.next_line(text) || text.size() <= in_.text.size()) return false;
        in_.text = text;
        return true;
    }

    // Reads items until `)`, `;` or the end. At level 0 outside a statement paren, the end is
    // normal and `)` is an error; inside a group, the end is an error unless more() supplies
    // another line.
    Node parse_group(int level, bool statement_paren) {
        Node g;
        std::size_t open_pos = in_.pos;
        for (;;) {
            in_.skip_blanks();
            unsigned char c = in_.peek();
            // At the end of the line inside an open group, fetch the next line and look again.
            if (in_.at_end() && (level > 0 || statement_paren) && more()) continue;
            if (in_.at_end() || c == ';') {
                if (level > 0 || statement_paren) throw ExprError(err::kUnclosedGroup, open_pos, "(");
                break;
            }
            if (c == ')') {
                if (level == 0 && !statement_paren) throw ExprError(err::kDoubleClose, in_.pos, ")");
                ++in_.pos;
                break;
            }
            bool join_or = false;
            if (!g.kids.empty()) {
                // `&&` joins by AND, `||` by OR, a lone `&` by OR and a lone `|` is refused; with
                // no connective the next item is joined by AND.
                if (in_.match("&&")) {
                } else if (in_.match("||")) join_or = true;
                else if (c == '|') throw ExprError(err::kSingleBar, in_.pos, "|");
                else if (c == '&') ++in_.pos, join_or = true;
                in_.skip_blanks();
                // A line that ends right after a connective continues on the next line.
                if (in_.at_end() && more()) in_.skip_blanks();
                if (in_.at_end() || in_.peek() == ';' || in_.peek() == ')')
                    throw ExprError(err::kOperator, in_.pos, "term expected");
            }
            g.kids.push_back(parse_item(level));
            g.or_join.push_back(join_or);
        }
        // `()` and a group with nothing in it are refused.
        if (g.kids.empty()) throw ExprError(err::kOperator, in_.pos, "empty group");
        return g;
    }

    // Each `!` toggles, so `!!(A==1)` is not negated; `!=` is left for the operator reader.
    Node parse_item(int level) {
        bool negate = false;
        for (;;) {
            in_.skip_blanks();
            if (in_.peek() == '!' && in_.peek(1) != '=') {
                ++in_.pos;
                negate = !negate;
                continue;
            }
            break;
        }
        if (in_.peek() == '(') {
            ++in_.pos;
            Node g = parse_group(level + 1, false);
            // Index search refuses a negated group.
            if (negate && binary_) throw ExprError(err::kBinaryNegated, in_.pos, "!");
            g.negated = negate;
            return g;
        }
        return parse_term(negate);
    }

    // Sorts out the left side: `?` for all text fields, a bracketed variable or foreign field, a
    // field or field list, or arithmetic. Arithmetic cases rewind to `start` so that arith_term
    // compiles the whole term.
    Node parse_term(bool negate) {
        in_.skip_blanks();
        std::size_t start = in_.pos;
        unsigned char c = in_.peek();
        // A leading `+` forces an arithmetic term; `+.` is refused.
        if (c == '+') {
            ++in_.pos;
            if (in_.peek() == '.') throw ExprError(err::kDotAfterPlus, in_.pos, "+.");
            return arith_term(negate);
        }
        std::vector<FieldRef> fields;
        VariableSource::RelationField foreign;
        int variable = -1;
        ValueKind var_kind = ValueKind::Number;
        bool all_text = false;
        // `?` compares every text field of the relation; below this becomes an OR group of one
        // term per field.
        if (c == '?') {
            ++in_.pos;
            all_text = true;
            if (!o_.relation) throw ExprError(err::kUnknownName, start, "?");
            for (std::size_t i = 0; i < o_.relation->field_count(); ++i) {
                FieldRef f = o_.relation->field(i);
                if (is_text(f.kind)) fields.push_back(std::move(f));
            }
            if (fields.empty()) throw ExprError(err::kUnknownName, start, "?");
        } else if (c == '[') {
            // The bracketed name runs up to the first `]` and is case-folded through kFoldCase
            // before lookup.
            std::size_t close = in_.text.find(']', in_.pos);
            if (close == std::string_view::npos) throw ExprError(err::kBadOperand, start, "[");
            std::string name(in_.text.substr(in_.pos + 1, close - in_.pos - 1));
            for (auto& ch : name) ch = static_cast<char>(kFoldCase[static_cast<unsigned char>(ch)]);
            in_.pos = close + 1;
            // `[rel.field]` names a field of another open relation, found through the variable
            // source.
            if (std::size_t dot = name.find('.'); dot != std::string::npos) {
                // A field of another open relation.
                auto rf = o_.variables ? o_.variables->find_relation_field(name.substr(0, dot), name.substr(dot + 1))
                                       : std::nullopt;
                if (!rf) throw ExprError(err::kUnknownName, start, name);
                if (next_is_arith_operator()) {
                    in_.pos = start;
                    return arith_term(negate);
                }
                foreign = *rf;
                fields.push_back(rf->field);
            }
            // A found foreign field passes with an empty VariableRef; otherwise the bracketed name
            // must be a defined variable.
            std::optional<VariableRef> v = foreign.source || !fields.empty() ? std::optional<VariableRef>(VariableRef{})
                                           : o_.variables ? o_.variables->find(name) : std::nullopt;
            if (!v) throw ExprError(err::kMessage, start, from_utf8(kUndefinedVariable) + " " + name);
            // `[limit]*2>3` goes to arithmetic; a bracketed name followed by a comparison becomes
            // a variable term.
            if (next_is_arith_operator()) {
                in_.pos = start;
                return arith_term(negate);
            }
            if (fields.empty()) {
                variable = v->id;
                var_kind = v->kind;
            }
        } else if (is_name_char(c) && !is_digit(c)) {
            std::string name = read_name();
            // A name followed by `(` is a function call and is compiled as arithmetic.
            if (in_.peek() == '(') {  // a function call
                in_.pos = start;
                return arith_term(negate);
            }
            std::optional<FieldRef> f = o_.relation ? o_.relation->find_field(name) : std::nullopt;
            if (!f) {
                // An unknown name longer than the relation allows gets its own error before the
                // aux and arithmetic fallbacks.
                if (o_.relation && name.size() > o_.relation->max_name_length())
                    throw ExprError(err::kNameTooLong, start, name);
                // Two-character names of `q` plus a letter, such as `qa` or `QB`, are aux
                // variables; they and unknown names followed by an arithmetic operator go to
                // arithmetic.
                if (is_aux_name(name) || next_is_arith_operator()) {
                    in_.pos = start;
                    return arith_term(negate);
                }
                throw ExprError(err::kUnknownName, start, name);
            }
            fields.push_back(*f);
            // Further fields of a list: `A,B,C == ...`.
            for (;;) {
                // A comma not followed by a name is not part of the list; the position is restored
                // to before it.
                std::size_t save = in_.pos;
                in_.skip_blanks();
                if (in_.peek() != ',') break;
                ++in_.pos;
                in_.skip_blanks();
                std::size_t at = in_.pos;
                if (!is_name_char(in_.peek()) || is_digit(in_.peek())) {
                    in_.pos = save;
                    break;
                }
                std::string more = read_name();
                std::optional<FieldRef> g = o_.relation->find_field(more);
                if (!g) throw ExprError(err::kUnknownName, at, more);
                // All fields of a list share one value list, so they must all be text or all
                // numeric.
                if (is_text(g->kind) != is_text(fields[0].kind)) throw ExprError(err::kMixedFieldList, at, more);
                fields.push_back(*g);
            }
            // Only a single field can start arithmetic such as `A*2`; a list cannot.
            if (fields.size() == 1 && next_is_arith_operator()) {
                in_.pos = start;
                return arith_term(negate);
            }
        } else if (is_digit(c) || c == '-' || c == '$') {
            in_.pos = start;
            return arith_term(negate);
        } else {
            throw ExprError(err::kBadOperand, start, "operand expected");
        }

        in_.skip_blanks();
        bool hash = false;
        // A `#` between the left side and the operator marks the term with kTermHash.
        if (in_.peek() == '#') {
            ++in_.pos;
            hash = true;
        }
        std::uint8_t code = 0;
        // The two negations combine by XOR for a single term: `!A!=1` ends up not negated.
        bool prefix_negate = negate;  // `!` before the term
        negate = false;               // `!=` or `-`: per comparison
        read_operator(code, negate);
        // The low five bits hold the comparison; index search refuses ordering comparisons and any
        // negation.
        if (binary_) {
            std::uint8_t base = code & 0x1F;
            if (base >= kCmpLessEqual && base <= kCmpGreater) throw ExprError(err::kBinaryOrdering, in_.pos, "");
            if (negate || prefix_negate) throw ExprError(err::kBinaryNegated, in_.pos, "");
        }
        // A variable's kind decides text or number, otherwise the first field's; the list check
        // keeps the other fields the same.
        bool text = variable >= 0 ? is_text(var_kind) : is_text(fields[0].kind);
        std::vector<RawValue> values = read_values(text, code);

        std::uint16_t extra = hash ? kTermHash : 0;
        if (binary_) extra |= kTermIndexed;
        if (variable >= 0) {
            Node leaf;
            leaf.term = make_variable_term(variable, var_kind, code, negate != prefix_negate, values, extra);
            return leaf;
        }
        if (fields.size() == 1 && !all_text) {
            Node leaf;
            leaf.term = make_field_term(fields[0], code, negate != prefix_negate, values, extra);
            // A foreign field reads the other relation's record, so direct text evaluation cannot
            // read it in place from the record passed in.
            if (foreign.source) {
                Term& t = out_.terms[static_cast<std::size_t>(leaf.term)];
                t.relation = foreign.relation;
                t.source = foreign.source;
                if (t.eval == TermEval::TextDirect || t.eval == TermEval::TextEqual) {
                    t.eval = TermEval::TextDecoded;  // read from the other record through scratch
                    out_.scratch_size = std::max<std::size_t>(out_.scratch_size, t.field.length + 4);
                }
            }
            return leaf;
        }
        // Several fields: an OR group, one term per field.
        Node g;
        // Each field term gets only the per-comparison negation; the `!` goes on the group, so
        // `!A,B==1` means neither A nor B equals 1.
        for (const FieldRef& f : fields) {
            Node leaf;
            leaf.term = make_field_term(f, code, negate, values, extra);
            g.or_join.push_back(!g.kids.empty());
            g.kids.push_back(std::move(leaf));
        }
        g.negated = prefix_negate;  // `!` negates the whole list, not each field
        return g;
    }

    std::string read_name() {
        std::string name;
        while (is_name_char(in_.peek())) name += static_cast<char>(in_.peek()), ++in_.pos;
        return name;
    }

    // For example `qa` and `QB`, but not `q1` or `qab`.
    static bool is_aux_name(const std::string& n) {
        return n.size() == 2 && (n[0] | 0x20) == 'q' && is_letter(static_cast<unsigned char>(n[1]));
    }

    // Peeks past blanks and restores the position. A `-` counts only when a non-blank follows,
    // because `- ` is the negated comparison in read_operator; a `[` counts as the start of a
    // substring.
    bool next_is_arith_operator() {
        std::size_t save = in_.pos;
        in_.skip_blanks();
        unsigned char c = in_.peek(), d = in_.peek(1);
        in_.pos = save;
        return c == '*' || c == '/' || c == '+' || c == '[' || (c == '-' && d != ' ' && d != '\t' && d != 0);
    }

    // Compiles from the current position in Condition mode, leaving the cursor where
    // compile_arithmetic stops; the block goes into out_.arith and the term refers to it by index.
    Node arith_term(bool negate) {
        if (binary_) throw ExprError(err::kBinaryOrdering, in_.pos, "expression in binary-search mode");
        ArithOptions ao;
        ao.relation = o_.relation;
        ao.variables = o_.variables;
        ao.aux = o_.aux;
        ao.functions = o_.functions;
        ao.wide = o_.wide;
        auto block = compile_arithmetic(in_, ArithMode::Condition, ao);
        Term t;
        t.flags = kTermArith | (negate ? kTermNegate : 0);
        t.eval = TermEval::Arith;
        t.arith = static_cast<int>(out_.arith.size());
        out_.arith.push_back(std::move(block));
        out_.terms.push_back(std::move(t));
        Node leaf;
        leaf.term = static_cast<int>(out_.terms.size()) - 1;
        return leaf;
    }

    // A minus followed by a blank negates, and the operator after it is optional, defaulting to
    // equality: `A - 5` means A is not 5.
    void read_operator(std::uint8_t& code, bool& negate) {
        in_.skip_blanks();
        std::size_t at = in_.pos;
        if (in_.peek() == '-' && (in_.peek(1) == ' ' || in_.peek(1) == '\t')) {
            ++in_.pos;
            negate = !negate;
            in_.skip_blanks();
            if (!try_operator(code, negate)) code = kCmpEqual;
            return;
        }
        if (try_operator(code, negate)) return;
        // The condition builder writes equality as the value alone after the name.
        if (o_.value_marks && starts_value()) {
            code = kCmpEqual;
            return;
        }
        throw ExprError(err::kOperator, at, "comparison operator expected");
    }

    bool starts_value() {
        unsigned char c = in_.peek(), d = in_.peek(1);
        return is_quote(c) || is_digit(c) || c == '?' || c == '{' || ((c == '-' || c == '.') && is_digit(d));
    }

    // Each table is scanned in order, so two-character operators are matched before their
    // one-character prefixes. In the old table a single `<` or `>` takes the code the new table
    // gives `<=` or `>=`, with bit 32 added, and `<=` and `>=` are absent.
    bool try_operator(std::uint8_t& code, bool& negate) {
        struct Op {
            const char* s;
            std::uint8_t code;
            bool negate;
        };
        static constexpr Op kNew[] = {{"==", 0, false}, {"!=", 0, true},  {"<=", 2, false}, {">=", 4, false},
                                      {"<<", 3 | 32, false}, {">>", 5 | 32, false}, {"~=", 6, false},
                                      {"~~", 7, false}, {"<", 3, false}, {">", 5, false}};
        static constexpr Op kOld[] = {{"==", 0, false},      {"!=", 0, true},       {"<<", 3 | 32, false},
                                      {">>", 5 | 32, false}, {"~=", 6, false},      {"~~", 7, false},
                                      {"<", 2 | 32, false},  {">", 4 | 32, false}};
        auto scan = [&](const Op* ops, std::size_t n) {
            for (std::size_t i = 0; i < n; ++i)
                if (in_.match(ops[i].s)) {
                    code = ops[i].code;
                    if (ops[i].negate) negate = !negate;
                    return true;
                }
            return false;
        };
        return o_.old_syntax ? scan(kOld, std::size(kOld)) : scan(kNew, std::size(kNew));
    }

    // Tried in order: quoted text, a lone `?` as the blank value (a `?` followed by a name
    // character is not), the special values, then numbers.
    bool read_literal(Literal& lit, bool text_side) {
        in_.skip_blanks();
        unsigned char c = in_.peek();
        if (is_quote(c)) {
            lit.kind = Literal::Text;
            lit.text = read_quoted(in_);
            return true;
        }
        if (c == '?' && !is_name_char(in_.peek(1))) {
            ++in_.pos;
            lit.kind = Literal::Blank;
            return true;
        }
        if (read_special_literal(in_, lit)) return true;
        if (read_number_literal(in_, lit)) return true;
        return false;
    }

    // Reads a comma list, where each value may be a range `from/to`, allowed only with equality
    // codes; `A==1/9,20` gives two values, the first a range.
    std::vector<RawValue> read_values(bool text, std::uint8_t code) {
        std::vector<RawValue> list;
        for (;;) {
            RawValue v;
            std::size_t at = in_.pos;
            if (!read_literal(v.from, text)) throw ExprError(text ? err::kOperator : err::kBadValue, at, "value expected");
            check_kind(v.from, text, at);
            // Marks are read only from text values.
            if (o_.value_marks && v.from.kind == Literal::Text) read_marks(v);
            in_.skip_blanks();
            if (in_.peek() == '/') {
                ++in_.pos;
                std::uint8_t base = code & 0x1F;
                if (base != kCmpEqual && base != kCmpEqualCase && base != kCmpEqualPlain)
                    throw ExprError(err::kOperator, in_.pos, "a range needs equality");
                at = in_.pos;
                if (!read_literal(v.to, text)) throw ExprError(text ? err::kOperator : err::kBadValue, at, "value expected");
                check_kind(v.to, text, at);
                v.range = true;
            }
            list.push_back(std::move(v));
            in_.skip_blanks();
            if (in_.peek() != ',') break;
            ++in_.pos;
        }
        return list;
    }

    // On the text side numbers and dates must be quoted, and on the number side quoted text is
    // refused; blank, high and low pass on both sides.
    void check_kind(const Literal& l, bool text, std::size_t at) {
        if (text && (l.kind == Literal::Number || l.kind == Literal::Date))
            throw ExprError(err::kOperator, at, "text value must be quoted");
        if (!text && l.kind == Literal::Text) throw ExprError(err::kOperandKind, at, "number expected");
    }

    // Strips leading `-` and `+` marks while each is followed by a non-blank character: `"-+Nov"`
    // sets exact and diacritics and leaves `Nov`, while a lone `"-"` or `"- x"` is kept as it
    // stands.
    void read_marks(RawValue& v) {
        std::string& s = v.from.text;
        std::size_t k = 0;
        while (k + 1 < s.size() && (s[k] == '-' || s[k] == '+') && s[k + 1] != ' ') {
            (s[k] == '-' ? v.exact : v.diacritics) = true;
            ++k;
        }
        s.erase(0, k);
    }

    // ---- terms ----

    std::uint32_t pool_text(const std::string& s, std::uint8_t code) {
        std::uint32_t at = static_cast<std::uint32_t>(out_.text_pool.size());
        const std::uint8_t* fold = code == kCmpEqualCase ? kFoldCase.data() : code == kCmpEqualPlain ? kFoldPlain.data() : nullptr;
        for (unsigned char ch : s) out_.text_pool += static_cast<char>(fold && ch != '?' ? fold[ch] : ch);
        return at;
    }

    // Blank sets only the flag; high is a run of 0xFF bytes as long as the field (at least one);
    // low is empty text; any other value is pooled with the comparison's folding.
    void text_value(TermValue& tv, const RawValue& v, std::uint8_t code, std::size_t field_len) {
        auto put = [&](const Literal& l, std::uint32_t& at, std::uint32_t& len) {
            switch (l.kind) {
                case Literal::Blank: tv.blank = true; break;
                case Literal::High: {
                    std::string hi(std::max<std::size_t>(field_len, 1), '\xFF');
                    at = pool_text(hi, kCmpEqual);
                    len = static_cast<std::uint32_t>(hi.size());
                    break;
                }
                case Literal::Low: at = pool_text("", kCmpEqual), len = 0; break;
                default: at = pool_text(l.text, code), len = static_cast<std::uint32_t>(l.text.size()); break;
            }
        };
        put(v.from, tv.from_at, tv.from_len);
        if (v.range) {
            // A range is never blank, even when its lower end is `?`.
            tv.blank = false;
            put(v.to, tv.to_at, tv.to_len);
            tv.range = true;
        }
    }

    // The closed interval of numbers that satisfy `code` against one value.
    static void interval(TermValue& tv, std::uint8_t code) {
        if (tv.range) {
            tv.lo = tv.from, tv.hi = tv.to;
            return;
        }
        const std::int64_t v = tv.from;
        tv.lo = INT64_MIN, tv.hi = INT64_MAX;
        switch (code & 0x1F) {
            case kCmpLessEqual: tv.hi = v; break;
            // `< 5` gives [MIN, 4]; at INT64_MIN nothing is smaller, so lo is set above hi, which
            // leaves an empty interval.
            case kCmpLess: tv.hi = v == INT64_MIN ? v : v - 1, tv.lo = v == INT64_MIN ? INT64_MAX : INT64_MIN; break;
            case kCmpGreaterEqual: tv.lo = v; break;
            // `> 5` gives [6, MAX]; at INT64_MAX the interval is made empty the same way.
            case kCmpGreater: tv.lo = v == INT64_MAX ? v : v + 1, tv.hi = v == INT64_MAX ? INT64_MIN : INT64_MAX; break;
            // Equality and the other codes match a single point [v, v]; negation is not applied
            // here but through the term flag.
            default: tv.lo = tv.hi = v; break;
        }
    }

    // Blank is 0, and high and low take the int64 extremes; any other value is rescaled to the
    // term's scale.
    static std::int64_t number_value(const Literal& l, int scale) {
        switch (l.kind) {
            case Literal::Blank: return 0;
            case Literal::High: return INT64_MAX;
            case Literal::Low: return INT64_MIN;
            default: return l.number.rescaled(scale, true).scaled();
        }
    }

    // Fills a term and appends its values to out_.values; the term's values are the slice of
    // value_count entries starting at first_value. The field's type bits go into the flags through
    // kTermTypeMask.
    int make_field_term(const FieldRef& f, std::uint8_t code, bool negate, const std::vector<RawValue>& values,
                        std::uint16_t extra) {
        Term t;
        t.field = f;
        t.source = o_.relation;
        t.code = code;
        t.flags = static_cast<std::uint16_t>((f.type_code & kTermTypeMask) | extra | (negate ? kTermNegate : 0));
        t.first_value = static_cast<std::uint32_t>(out_.values.size());
        t.value_count = static_cast<std::uint32_t>(values.size());
        if (is_text(f.kind)) {
            // Wildcards are on in both wildcard and value-marks modes.
            bool wild = o_.wildcards || o_.value_marks;
            if (wild) t.flags |= kTermWildcards;
            std::uint8_t base = code & 0x1F;
            bool eq = base == kCmpEqual || base == kCmpEqualCase || base == kCmpEqualPlain;
            bool inside = o_.search_inside;
            // The first value's marks decide for the whole term: `-` turns off search inside, and
            // a plain `==` becomes kCmpEqualCase with `+` or kCmpEqualPlain without it.
            if (o_.value_marks && eq && !values.empty()) {
                const RawValue& v = values[0];
                inside = !v.exact;
                if (base == kCmpEqual) t.code = code = v.diacritics ? kCmpEqualCase : kCmpEqualPlain;
            }
            if (inside && eq) t.flags |= kTermContains;
            for (const RawValue& v : values) {
                TermValue tv;
                text_value(tv, v, t.code & 0x1F, f.length);
                out_.values.push_back(tv);
            }
            // Text8 storage with no to_internal conversion is read in place; anything else is
            // decoded into scratch, which grows to the field length plus 4.
            bool internal = f.storage == FieldStorage::Text8 && !f.to_internal;
            t.eval = internal ? TermEval::TextDirect : TermEval::TextDecoded;
            if (!internal) out_.scratch_size = std::max<std::size_t>(out_.scratch_size, f.length + 4);
            // The TextEqual fast path is taken only for one exact, non-blank, non-range `==` value
            // on in-place text, with neither contains nor wildcards.
            if (internal && values.size() == 1 && t.code == kCmpEqual && !(t.flags & (kTermContains | kTermWildcards)) &&
                !out_.values.back().blank && !out_.values.back().range)
                t.eval = TermEval::TextEqual;
        } else {
            // The common scale is the largest of the field's and the values' decimals, capped at
            // 18; field_factor lifts stored values to it, so a 2-decimal field against 1.125 gets
            // scale 3 and factor 10.
            t.scale = f.decimals;
            for (const RawValue& v : values) {
                t.scale = std::max(t.scale, v.from.number.decimals());
                if (v.range) t.scale = std::max(t.scale, v.to.number.decimals());
            }
            if (t.scale > 18) t.scale = 18;
            t.field_factor = kPow10[t.scale - f.decimals];
            for (const RawValue& v : values) {
                TermValue tv;
                tv.from = number_value(v.from, t.scale);
                if (v.range) tv.range = true, tv.to = number_value(v.to, t.scale);
                interval(tv, code);
                out_.values.push_back(tv);
            }
            // The storage width chooses the number evaluator; other storages take the general one.
            switch (f.storage) {
                case FieldStorage::Int16: t.eval = TermEval::NumberInt16; break;
                case FieldStorage::Int32: t.eval = TermEval::NumberInt32; break;
                case FieldStorage::Int64: t.eval = TermEval::NumberInt64; break;
                default: t.eval = TermEval::NumberCustom; break;
            }
        }
        out_.terms.push_back(std::move(t));
        return static_cast<int>(out_.terms.size()) - 1;
    }

    // Like a field term without a field: text values use a length of 1, so high is a single 0xFF
    // byte; the scale comes from the values only, and the value marks are not applied.
    int make_variable_term(int id, ValueKind kind, std::uint8_t code, bool negate, const std::vector<RawValue>& values,
                           std::uint16_t extra) {
        Term t;
        t.variable = id;
        t.code = code;
        t.flags = static_cast<std::uint16_t>(kTermVariable | extra | (negate ? kTermNegate : 0));
        t.first_value = static_cast<std::uint32_t>(out_.values.size());
        t.value_count = static_cast<std::uint32_t>(values.size());
        if (is_text(kind)) {
            if (o_.wildcards) t.flags |= kTermWildcards;
            t.eval = TermEval::VariableText;
            for (const RawValue& v : values) {
                TermValue tv;
                text_value(tv, v, code & 0x1F, 1);
                out_.values.push_back(tv);
            }
        } else {
            t.eval = TermEval::VariableNumber;
            for (const RawValue& v : values) {
                t.scale = std::max(t.scale, v.from.number.decimals());
                if (v.range) t.scale = std::max(t.scale, v.to.number.decimals());
            }
            for (const RawValue& v : values) {
                TermValue tv;
                tv.from = number_value(v.from, t.scale);
                if (v.range) tv.range = true, tv.to = number_value(v.to, t.scale);
                interval(tv, code);
                out_.values.push_back(tv);
            }
        }
        out_.terms.push_back(std::move(t));
        return static_cast<int>(out_.terms.size()) - 1;
    }

    // ---- layout and jumps ----

    static int first_leaf(const Node& n) { return n.term >= 0 ? n.term : first_leaf(n.kids.front()); }
    // Both recursions rely on every group having a kid, which parse_group and the field-list path
    // ensure.
    static int last_leaf(const Node& n) { return n.term >= 0 ? n.term : last_leaf(n.kids.back()); }

    // Flattens the tree. Each leaf gets kTermOr when it is joined by OR to what precedes it, and
    // each group counts an open on its first leaf and a close on its last. Bit k of open_negate
    // marks the k-th group opened at that leaf as negated, outermost first. The first kid takes
    // its group's join, so in `X || (A && B)` the OR lands on A.
    void lay_out(const Node& n, bool join_or, bool top) {
        if (n.term >= 0) {
            if (join_or) out_.terms[n.term].flags |= kTermOr;
            return;
        }
        if (!top) {
            Term& f = out_.terms[first_leaf(n)];
            if (n.negated) f.open_negate |= static_cast<std::uint16_t>(1u << f.opens);
            ++f.opens;
            f.flags |= kTermOpen;
            Term& l = out_.terms[last_leaf(n)];
            ++l.closes;
            l.flags |= kTermClose;
        }
        for (std::size_t k = 0; k < n.kids.size(); ++k) lay_out(n.kids[k], k == 0 ? join_or : n.or_join[k], false);
    }

    // A group is an OR of AND chains; T and F are where to go when the node
    // holds or fails.
    void jumps(const Node& n, std::int32_t t, std::int32_t f) {
        if (n.term >= 0) {
            // A negated term swaps its targets, so its failure leads where truth would.
            if (out_.terms[n.term].flags & kTermNegate) std::swap(t, f);
            out_.on_true[n.term] = t;
            out_.on_false[n.term] = f;
            return;
        }
        // A negated group swaps the targets for every kid inside it.
        if (n.negated) std::swap(t, f);
        // Kids form AND chains split at each OR. A member that holds goes to the next member's
        // first leaf, or to t at the chain's end; any failure goes to the next chain's first leaf,
        // or to f. For `A && B || C`: A true→B, A false→C, B true→t, B false→C, C true→t, C
        // false→f.
        std::size_t k = 0;
        while (k < n.kids.size()) {
            std::size_t end = k + 1;  // the chain is kids[k, end)
            while (end < n.kids.size() && !n.or_join[end]) ++end;
            std::int32_t chain_false = end < n.kids.size() ? first_leaf(n.kids[end]) : f;
            for (std::size_t j = k; j < end; ++j) {
                std::int32_t next = j + 1 < end ? first_leaf(n.kids[j + 1]) : t;
                jumps(n.kids[j], next, chain_false);
            }
            k = end;
        }
    }
};

}  // namespace

// A fresh Compiler per call, because run() moves its result out.
ConditionList compile_selection(LineCursor& in, const SelectionOptions& options) {
    Compiler c(in, options);
    return c.run();
}

}  // namespace tarvo::expr
