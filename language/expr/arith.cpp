// The arithmetic block: a recursive-descent compiler that emits postfix
// code with every name, kind and scale resolved, and a stack machine that
// runs it on preallocated slots.
#include "language/expr/arith.h"

#include <algorithm>
#include <cstring>

#include "platform/codepages/code_page.h"
#include "language/expr/collation.h"
#include "language/expr/expr_error.h"
#include "language/expr/literal.h"
#include "language/values/value_error.h"

namespace tarvo::expr {

// The instructions of the postfix code. Loads and pushes add a slot, and Call replaces its b
// arguments with one result. StoreSubstr takes two slots. Substr, Neg, Truth and the fused
// constant ops work on the top slot in place. Every other op takes one slot, and
// compile_arithmetic sizes the stack by these counts.
enum class Op : std::uint8_t {
    PushNumber,  // a: constant
    PushText,    // a: constant
    LoadField,   // a: field
    LoadAux,     // a: aux number (1-based)
    LoadVar,     // a: variable id, b: kind
    Substr,      // a, b: positions; code bit 1: a counts from the end, bit 2: b counts from the end
    Add,
    Sub,
    Mul,         // a: decimals of the result, -1: exact
    Div,         // a: decimals of the result, -1: the larger of the operands'
    Neg,
    Concat,
    CmpNumber,   // code: 0 == 1 != 2 < 3 <= 4 >= 5 >
    CmpText,     // code: 0 == 1 != 6 ~= 7 ~~
    Truth,       // a number or text becomes 1 / 0
    Call,        // a: function id, b: argument count
    StoreField,  // a: field
    StoreAux,    // a: aux number
    StoreVar,    // a: variable id, b: kind
    StoreSubstr, // like Substr, then the store op follows in the next instruction's place (a2/b2)
    Test,        // pops a truth value; false ends the block for this run
    // A constant pushed and taken at once by the next operator (made from
    // PushNumber and Add, Sub or Mul when the block is compiled):
    AddConst,    // a: constant
    SubConst,    // a: constant
    MulConst,    // a: constant, b: decimals of the result as Mul's a
};

// One instruction. code holds comparison or substring flags, and a and b hold constant, slot, id
// or position operands. Call uses a for the function id, b for the argument count, c for the
// by-reference mask and d for the packed hints. StoreSubstr uses c for the store's Op and d for
// its index.
struct ArithOp {
    Op op;
    std::uint8_t code = 0;
    std::int32_t a = 0, b = 0;
    std::int32_t c = 0, d = 0;  // StoreSubstr: the store's target and kind
};

ArithBlock::ArithBlock() = default;
ArithBlock::~ArithBlock() = default;
ArithBlock::ArithBlock(ArithBlock&&) noexcept = default;
ArithBlock& ArithBlock::operator=(ArithBlock&&) noexcept = default;

// Resets n auxiliary slots to default numbers and empty texts, then marks as text the 1-based
// numbers listed. Numbers outside 1..n are ignored, and a duplicate changes nothing.
void AuxVariables::declare(int n, std::vector<int> text_numbers) {
    count = n;
    is_text.assign(static_cast<std::size_t>(n), false);
    numbers.assign(static_cast<std::size_t>(n), Number());
    texts.assign(static_cast<std::size_t>(n), std::string());
    for (int k : text_numbers)
        if (k >= 1 && k <= n) is_text[static_cast<std::size_t>(k - 1)] = true;
}

namespace {

// The deepest group nesting accepted; parentheses and the implicit groups opened by * or / after +
// or - both count toward it.
constexpr int kMaxDepth = 10;

// Its underlying value is stored in the b of LoadVar and StoreVar and compared against it at run
// time, so the order of the two members matters.
enum class Kind : std::uint8_t { Number, Text };

// What the compiler knows of an operand it has emitted.
struct Operand {
    Kind kind = Kind::Number;
    // A plain variable or field (assignable, and what prnt() needs).
    enum Where { None, Field, Aux, Var } where = None;
    // A slot in the block's fields, a 1-based aux number or a variable id, depending on where.
    int index = 0;
    int decimals = -1;  // declared places of a target, -1 when not fixed
    ValueHint hint = ValueHint::none;  // what a field or variable holds, for prnt()
};

// Day, month, date-time and flag fields are numbers to the block; prnt() is
// told which they are so that it formats them as such.
ValueHint hint_of(const FieldRef& f) {
    // Flag is tested first, then date-time. So a date-kind field whose calendar is date_time gets
    // date_time, not day.
    if (f.kind == ValueKind::Flag) return ValueHint::flag;
    if (f.calendar == FieldRef::Calendar::date_time) return ValueHint::date_time;
    if (f.kind == ValueKind::Date) return ValueHint::day;
    if (f.calendar == FieldRef::Calendar::month) return ValueHint::month;
    return ValueHint::none;
}

// Parses one block by recursive descent: comparison over additive over multiplicative over unary
// over primary. Each level emits its code after its operands' code, so the result is postfix. Each
// level returns an Operand describing the value. Constants, texts and fields go into the block's
// tables, and ops refer to them by index.
class ArithCompiler {
public:
    ArithCompiler(LineCursor& in, ArithMode mode, const ArithOptions& o, ArithBlock& b)
        : in_(in), mode_(mode), o_(o), b_(b) {}

    // In Statements mode it parses statements until the line ends and returns 0. Otherwise it
    // parses one expression and, in Condition mode, turns a non-comparison into a truth value. It
    // then returns the character that stopped parsing, consuming a closing ) in Parenthesized
    // mode.
    char run() {
        if (mode_ == ArithMode::Statements) {
            for (;;) {
                skip_separators();
                if (in_.at_end()) return 0;
                statement();
            }
        }
        Operand v = comparison(0);
        (void)v;
        if (mode_ == ArithMode::Condition && !last_was_compare_) emit({Op::Truth});
        in_.skip_blanks();
        if (mode_ == ArithMode::Parenthesized) {
            if (in_.peek() != ')') throw ExprError(err::kArgumentCount, in_.pos, ") expected");
            ++in_.pos;
            return ')';
        }
        return static_cast<char>(in_.peek());
    }

private:
    LineCursor& in_;
    ArithMode mode_;
    const ArithOptions& o_;
    ArithBlock& b_;
    // Set when the last expression parsed ended in a comparison, so callers know whether a Truth
    // op is still needed. It is saved around groups and call arguments so that their inner
    // comparisons do not count for the outer expression.
    bool last_was_compare_ = false;
    // Counts the text comparisons in this block; comparison() allows only one, and only in
    // Condition mode.
    int string_compares_ = 0;
    // Holds the decimals of the current assignment's target while its value is compiled. Each Mul
    // and Div gets it as the result places, and it is -1 outside an assignment.
    int target_decimals_ = -1;

    void emit(ArithOp op) { b_.code.push_back(op); }

    // Blanks, tabs and semicolons separate statements.
    void skip_separators() {
        while (!in_.at_end() && (in_.peek() == ' ' || in_.peek() == '\t' || in_.peek() == ';')) ++in_.pos;
    }

    // ---- statements ----

    void statement() {
        // mark is where the target's code begins, so that code can be dropped again. A plain =
        // needs no load of the old value. A compound form keeps that load as its left operand.
        std::size_t start = in_.pos;
        const std::size_t mark = b_.code.size();
        Operand target = primary(0, /*as_target=*/true);
        if (target.where == Operand::None) throw ExprError(err::kAssignOperator, start, "target expected");
        std::int32_t sub_a = 0, sub_b = 0;
        std::uint8_t sub_code = 0;
        bool sub = false;
        // A substring target: its positions were emitted as a Substr op; take them back.
        if (!b_.code.empty() && b_.code.back().op == Op::Substr) {
            sub = true;
            sub_a = b_.code.back().a;
            sub_b = b_.code.back().b;
            sub_code = b_.code.back().code;
        }
        in_.skip_blanks();
        // An == after the target makes the statement a test. The target's code is dropped and the
        // text is reparsed from start as a comparison. The Test op then stops the run when the
        // comparison is false.
        if (in_.peek() == '=' && in_.peek(1) == '=') {
            // A test: the rest of the block runs only when it holds.
            b_.code.resize(mark);
            in_.pos = start;
            Operand v = comparison(0);
            if (!last_was_compare_) emit({Op::Truth});
            (void)v;
            emit({Op::Test});
            return;
        }
        // The load of the target stays only for a compound assignment.
        char op = 0;
        // A lone = counts as :=, and the comma expression moves past it only when it matched.
        if (in_.match(":=") || (in_.peek() == '=' && (++in_.pos, true))) op = '=';
        else if (in_.match("+=")) op = '+';
        else if (in_.match("-=")) op = '-';
        else if (in_.match("*=")) op = '*';
        else if (in_.match("/=")) op = '/';
        else if (in_.match("++")) op = 'i';
        else if (in_.match("--")) op = 'd';
        else throw ExprError(err::kAssignOperator, in_.pos, "assignment operator expected");
        if (sub && op != '=') throw ExprError(err::kAssignOperator, in_.pos, "a substring takes only =");
        if (op == '=') {
            b_.code.resize(mark);
        }
        target_decimals_ = target.decimals;
        Operand v;
        // ++ and -- compile as += 1 and -= 1, with the constant 1 of no places pushed as the right
        // operand.
        if (op == 'i' || op == 'd') {
            b_.numbers.push_back(Number(1, 0));
            emit({Op::PushNumber, 0, static_cast<std::int32_t>(b_.numbers.size() - 1)});
            v.kind = Kind::Number;
        } else {
            v = additive(0);
        }
        if (op != '=') {
            // With a text on either side, only text += text is allowed, and it becomes Concat.
            if (target.kind == Kind::Text || v.kind == Kind::Text) {
                if (op != '+' || target.kind != Kind::Text || v.kind != Kind::Text)
                    throw ExprError(err::kOperandKind, in_.pos, "number and text mixed");
                emit({Op::Concat});
            } else {
                switch (op) {
                    case '+': case 'i': emit({Op::Add}); break;
                    case '-': case 'd': emit({Op::Sub}); break;
                    // The target's declared places become the result places, so x *= y rounds to
                    // x's places; the value is -1 when x has none fixed.
                    case '*': emit({Op::Mul, 0, target.decimals}); break;
                    case '/': emit({Op::Div, 0, target.decimals}); break;
                }
            }
        } else if (v.kind != target.kind) {
            if (target.where == Operand::Aux && v.kind == Kind::Text)
                throw ExprError(err::kMessage, start, from_utf8(kAuxTextUndeclared));
            throw ExprError(err::kOperandKind, in_.pos, "number and text mixed");
        }
        target_decimals_ = -1;
        ArithOp store{Op::StoreField};
        switch (target.where) {
            case Operand::Field: store = {Op::StoreField, 0, target.index}; break;
            case Operand::Aux: store = {Op::StoreAux, 0, target.index}; break;
            default: store = {Op::StoreVar, 0, target.index, static_cast<std::int32_t>(target.kind)}; break;
        }
        // For t[2:3] = "xy" the code becomes LoadVar t, PushText "xy", StoreSubstr. The load is
        // inserted at mark, below the value's code. The machine splices the new part into the old
        // text and then stores the whole.
        if (sub) {
            // The target's whole text is loaded below the new part; the machine splices.
            ArithOp s{Op::StoreSubstr, sub_code, sub_a, sub_b, static_cast<std::int32_t>(store.op), store.a};
            if (op == '=') {
                // Reload the target so the splice has the old text.
                b_.code.insert(b_.code.begin() + static_cast<std::ptrdiff_t>(mark), load_of(target));
            }
            emit(s);
        } else {
            emit(store);
        }
    }

    // Builds the load that matches a target. A b of -1 on LoadField means the block's own record,
    // not another relation's.
    ArithOp load_of(const Operand& t) {
        switch (t.where) {
            case Operand::Field: return {Op::LoadField, 0, t.index, -1};
            case Operand::Aux: return {Op::LoadAux, 0, t.index};
            default: return {Op::LoadVar, 0, t.index, static_cast<std::int32_t>(t.kind)};
        }
    }

    // ---- expressions ----

    Operand comparison(int depth) {
        last_was_compare_ = false;
        Operand l = additive(depth);
        in_.skip_blanks();
        struct C {
            const char* s;
            std::uint8_t code;
        };
        static constexpr C kOps[] = {{"==", 0}, {"!=", 1}, {"<>", 1}, {"<=", 3}, {">=", 4}, {"=~", 6},
                                     {"~=", 6}, {"~~", 7}, {"<", 2},  {">", 5}};
        std::size_t at = in_.pos;
        for (const C& c : kOps) {
            if (!in_.match(c.s)) continue;
            Operand r = additive(depth);
            if (l.kind != r.kind) throw ExprError(err::kOperandKind, at, "number compared with text");
            if (l.kind == Kind::Text) {
                if (c.code != 0 && c.code != 1 && c.code != 6 && c.code != 7)
                    throw ExprError(err::kStringOperator, at, c.s);
                if (mode_ != ArithMode::Condition || ++string_compares_ > 1)
                    throw ExprError(err::kStringCompare, at, c.s);
                emit({Op::CmpText, c.code});
            } else {
                if (c.code >= 6) throw ExprError(err::kOperandKind, at, c.s);
                emit({Op::CmpNumber, c.code});
            }
            last_was_compare_ = true;
            return Operand{Kind::Number};
        }
        return l;
    }

    // Consumes op only when it is a binary operator here. It must not be followed by =, which
    // would be a compound assignment or a comparison. For + and - it must not be doubled, which
    // would be ++ or --. When there is no match, the position is restored, blanks included.
    bool at_binary(char op) {
        std::size_t save = in_.pos;
        in_.skip_blanks();
        unsigned char c = in_.peek(), n = in_.peek(1);
        bool yes = c == static_cast<unsigned char>(op) && n != '=' &&
                   !((op == '+' || op == '-') && n == static_cast<unsigned char>(op));
        // Inside a selection expression ` +X` after a blank starts the next term.
        if (yes && op == '+' && mode_ == ArithMode::Condition && in_.pos > save && n != ' ' && n != '\t') yes = false;
        if (yes) {
            ++in_.pos;
        } else {
            in_.pos = save;
        }
        return yes;
    }

    // Left-associative. Text + text becomes Concat, and any other mix with text is an error. The
    // result is rebuilt as a plain Operand, so it is neither assignable nor hinted.
    Operand additive(int depth) {
        Operand l = multiplicative(depth, false);
        for (;;) {
            char op = at_binary('+') ? '+' : at_binary('-') ? '-' : 0;
            if (!op) return l;
            Operand r = multiplicative(depth, true);
            if (l.kind == Kind::Text || r.kind == Kind::Text) {
                if (op != '+' || l.kind != r.kind) throw ExprError(err::kOperandKind, in_.pos, "number and text mixed");
                emit({Op::Concat});
            } else {
                emit({op == '+' ? Op::Add : Op::Sub});
            }
            l = Operand{l.kind};
        }
    }

    // After a `+` or `-`, a `*` or `/` opens an implicit group: one level deeper.
    Operand multiplicative(int depth, bool after_additive) {
        Operand l = unary(depth);
        bool opened = false;
        for (;;) {
            char op = at_binary('*') ? '*' : at_binary('/') ? '/' : 0;
            if (!op) return l;
            // Only the first * or / after an additive operator raises the depth, so a + b*c*d
            // counts as one level.
            if (after_additive && !opened) {
                opened = true;
                if (depth + 1 > kMaxDepth) throw ExprError(err::kNesting, in_.pos, "groups nested too deep");
            }
            Operand r = unary(depth + (opened ? 1 : 0));
            if (l.kind == Kind::Text || r.kind == Kind::Text)
                throw ExprError(err::kOperandKind, in_.pos, "text in * or /");
            // Mul and Div take the target's places, or -1 outside an assignment.
            emit({op == '*' ? Op::Mul : Op::Div, 0, target_decimals_});
            l = Operand{Kind::Number};
        }
    }

    Operand unary(int depth) {
        in_.skip_blanks();
        // A - not followed by a digit or a dot is negation. A minus before a digit is left to the
        // number literal in primary.
        if (in_.peek() == '-' && !is_digit(in_.peek(1)) && in_.peek(1) != '.') {
            ++in_.pos;
            Operand v = unary(depth);
            if (v.kind == Kind::Text) throw ExprError(err::kOperandKind, in_.pos, "- before text");
            emit({Op::Neg});
            return Operand{Kind::Number};
        }
        return primary(depth, false);
    }

    // With as_target, only names, [name], $name and relation.field are accepted. Groups, quotes,
    // literals and calls fall through to "operand expected".
    Operand primary(int depth, bool as_target) {
        in_.skip_blanks();
        std::size_t start = in_.pos;
        unsigned char c = in_.peek();
        Operand v;
        if (c == '(' && !as_target) {
            if (depth + 1 > kMaxDepth) throw ExprError(err::kNesting, start, "groups nested too deep");
            ++in_.pos;
            // The group's own comparison must not count as the enclosing expression's.
            bool saved = last_was_compare_;
            v = comparison(depth + 1);
            last_was_compare_ = saved;
            in_.skip_blanks();
            if (in_.peek() != ')') throw ExprError(err::kBadOperand, in_.pos, ") expected");
            ++in_.pos;
            // A group is never assignable.
            v.where = Operand::None;
        } else if (!as_target && is_quote(c)) {
            b_.texts.push_back(read_quoted(in_));
            emit({Op::PushText, 0, static_cast<std::int32_t>(b_.texts.size() - 1)});
            v.kind = Kind::Text;
        } else if (!as_target && (is_digit(c) || c == '-' || c == '.' || c == '{')) {
            Literal lit;
            if (!read_number_literal(in_, lit)) throw ExprError(err::kBadOperand, start, "number expected");
            b_.numbers.push_back(lit.number);
            emit({Op::PushNumber, 0, static_cast<std::int32_t>(b_.numbers.size() - 1)});
        } else if (c == '[') {
            // [name] is folded with kFoldCase. With a dot, a target is looked up as the variable
            // of that whole name, while an operand is a read-only field of another open relation.
            std::size_t close = in_.text.find(']', in_.pos);
            if (close == std::string_view::npos) throw ExprError(err::kBadOperand, start, "[");
            std::string name(in_.text.substr(in_.pos + 1, close - in_.pos - 1));
            for (auto& ch : name) ch = static_cast<char>(kFoldCase[static_cast<unsigned char>(ch)]);
            in_.pos = close + 1;
            if (name.find('.') != std::string::npos && as_target) {
                v = variable(name, start);  // a field of a relation variable's record, written
            } else if (std::size_t dot = name.find('.'); dot != std::string::npos) {
                // A field of another open relation: read only.
                auto rf = o_.variables ? o_.variables->find_relation_field(name.substr(0, dot), name.substr(dot + 1))
                                       : std::nullopt;
                if (!rf) throw ExprError(err::kUnknownName, start, name);
                v = relation_field(*rf);
            } else {
                v = variable(name, start);
            }
        } else if (c == '$') {
            ++in_.pos;
            std::string name = "$";
            while (is_name_char(in_.peek())) name += static_cast<char>(kFoldCase[in_.peek()]), ++in_.pos;
            v = variable(name, start);
        } else if (is_name_char(c)) {
            std::string name;
            while (is_name_char(in_.peek())) name += static_cast<char>(in_.peek()), ++in_.pos;
            if (in_.peek() == '(' && !as_target) return call(name, start, depth);
            // dotted_name_end reports a position past .field when one follows. If no relation
            // field matches, the cursor stays before the dot and the plain name goes on to
            // named().
            if (std::size_t end = dotted_name_end(in_.text, in_.pos); end != in_.pos && o_.variables) {
                // `relation.field`: a field of the current record of a relation variable.
                std::string relation = name;
                std::string field(in_.text.substr(in_.pos + 1, end - in_.pos - 1));
                for (auto& ch : relation) ch = static_cast<char>(kFoldCase[static_cast<unsigned char>(ch)]);
                for (auto& ch : field) ch = static_cast<char>(kFoldCase[static_cast<unsigned char>(ch)]);
                if (auto rf = o_.variables->find_relation_field(relation, field)) {
                    in_.pos = end;
                    if (as_target) {
                        v = variable(relation + "." + field, start);
                    } else {
                        v = relation_field(*rf);
                    }
                    if (in_.peek() == '[' && v.kind == Kind::Text) substring(v);
                    return v;
                }
            }
            v = named(name, start);
        } else {
            throw ExprError(err::kBadOperand, start, "operand expected");
        }
        // A [ after a text operand opens a substring; after a number it is left for the caller.
        if (in_.peek() == '[' && v.kind == Kind::Text) substring(v);
        return v;
    }

    // A field of another open relation's current record: read only here.
    Operand relation_field(const VariableSource::RelationField& rf) {
        Operand v;
        v.kind = is_text(rf.field.kind) ? Kind::Text : Kind::Number;
        v.hint = hint_of(rf.field);
        int index = static_cast<int>(b_.fields.size());
        b_.fields.push_back(rf.field);
        b_.field_sources.resize(b_.fields.size(), nullptr);
        b_.field_sources.back() = rf.source;
        emit({Op::LoadField, 0, index, rf.relation});
        return v;
    }

    Operand variable(const std::string& name, std::size_t at) {
        std::optional<VariableRef> r = o_.variables ? o_.variables->find(name) : std::nullopt;
        if (!r) throw ExprError(err::kMessage, at, from_utf8(kUndefinedVariable) + " " + name);
        Operand v;
        // Flag variables are handled as texts inside the block; date variables carry the day hint
        // for prnt().
        v.kind = is_text(r->kind) || r->kind == ValueKind::Flag ? Kind::Text : Kind::Number;
        v.where = Operand::Var;
        v.index = r->id;
        v.decimals = r->decimals;
        v.hint = r->kind == ValueKind::Date ? ValueHint::day : r->kind == ValueKind::Flag ? ValueHint::flag : ValueHint::none;
        emit({Op::LoadVar, 0, r->id, static_cast<std::int32_t>(v.kind)});
        return v;
    }

    // A bare name is first looked up as a field of the block's relation. Otherwise it must be an
    // aux: qX with a letter X gives X's place in the alphabet (qc is 3, case ignored), and q[n]
    // gives n (q[12] is 12). The number must not exceed the declared count.
    Operand named(const std::string& name, std::size_t at) {
        if (o_.relation) {
            if (auto f = o_.relation->find_field(name)) {
                Operand v;
                v.kind = is_text(f->kind) ? Kind::Text : Kind::Number;
                v.where = Operand::Field;
                v.index = static_cast<int>(b_.fields.size());
                v.decimals = f->decimals;
                v.hint = hint_of(*f);
                b_.fields.push_back(*f);
                b_.field_sources.resize(b_.fields.size(), nullptr);
                b_.field_sources.back() = o_.relation;
                emit({Op::LoadField, 0, v.index, -1});
                return v;
            }
        }
        int n = 0;
        if (name.size() == 2 && (name[0] | 0x20) == 'q' && is_letter(static_cast<unsigned char>(name[1]))) {
            n = (name[1] | 0x20) - 'a' + 1;
        } else if (name.size() == 1 && (name[0] | 0x20) == 'q' && in_.peek() == '[') {
            std::size_t p = in_.pos + 1;
            while (p < in_.text.size() && is_digit(in_.text[p])) n = n * 10 + (in_.text[p] - '0'), ++p;
            if (p >= in_.text.size() || in_.text[p] != ']' || n == 0) throw ExprError(err::kBadOperand, at, "q[");
            in_.pos = p + 1;
        }
        if (n == 0) throw ExprError(err::kUnknownName, at, name);
        int declared = o_.aux ? o_.aux->count : 0;
        if (n > declared) throw ExprError(err::kMessage, at, from_utf8(kAuxCountTooSmall) + " " + std::to_string(n));
        Operand v;
        v.kind = o_.aux->is_text[static_cast<std::size_t>(n - 1)] ? Kind::Text : Kind::Number;
        v.where = Operand::Aux;
        v.index = n;
        emit({Op::LoadAux, 0, n});
        return v;
    }

    // `[from:to]`; a position followed by `*` counts from the end (0* the last).
    void substring(Operand& v) {
        std::size_t at = in_.pos;
        ++in_.pos;
        auto pos = [&](std::int32_t& p, bool& star) {
            in_.skip_blanks();
            bool neg = false;
            if (in_.peek() == '-') neg = true, ++in_.pos;
            if (!is_digit(in_.peek())) throw ExprError(err::kBadSubstring, at, "substring position");
            p = 0;
            while (is_digit(in_.peek())) p = p * 10 + (in_.peek() - '0'), ++in_.pos;
            if (neg) p = -p;
            star = in_.peek() == '*';
            if (star) ++in_.pos;
            in_.skip_blanks();
        };
        std::int32_t a, b;
        bool sa, sb;
        pos(a, sa);
        if (in_.peek() != ':') throw ExprError(err::kBadSubstring, at, "substring position");
        ++in_.pos;
        pos(b, sb);
        if (in_.peek() != ']') throw ExprError(err::kBadSubstring, at, "substring position");
        ++in_.pos;
        // The accepted forms are: both plain with 1 <= a <= b, both starred with a <= b <= 0, or a
        // plain a with a starred b. For example, [2:0*] runs from the second character to the
        // last, and [-2*:0*] gives the last three.
        if ((sa && !sb) || (sa && a > 0) || (sb && b > 0) || (!sa && a < 1) || (!sb && b < 1) ||
            (!sa && !sb && b < a) || (sa && sb && b < a))
            throw ExprError(err::kBadSubstring, at, "substring position");
        emit({Op::Substr, static_cast<std::uint8_t>((sa ? 1 : 0) | (sb ? 2 : 0)), a, b});
    }

    // Arguments are parsed as additive expressions, so a comparison needs parentheses. For the
    // first 32 arguments, a variable, field or aux sets its bit in reference_mask. An argument
    // whose either_args bit is clear must match string_args. An either-kind argument among the
    // first ten packs its hint in three bits. The argument count must equal arity.
    Operand call(const std::string& name, std::size_t at, int depth) {
        const FunctionTable& table = o_.functions ? *o_.functions : builtin_functions();
        const FunctionInfo* f = table.find(name);
        if (!f) throw ExprError(err::kUnknownName, at, name);
        ++in_.pos;  // (
        int argc = 0;
        std::uint32_t reference_mask = 0;
        std::int32_t hints = 0;  // three bits per either-kind argument, the first ten
        in_.skip_blanks();
        if (in_.peek() != ')') {
            for (;;) {
                std::size_t arg_at = in_.pos;
                bool saved = last_was_compare_;
                Operand a = additive(depth);
                last_was_compare_ = saved;
                if (argc < 32 && a.where != Operand::None) reference_mask |= 1u << argc;
                if (argc < 10 && a.where != Operand::None && ((f->either_args >> argc) & 1))
                    hints |= static_cast<std::int32_t>(a.hint) << (3 * argc);
                if (argc < 32 && !((f->either_args >> argc) & 1)) {
                    bool want_text = (f->string_args >> argc) & 1;
                    if (want_text && a.kind != Kind::Text) throw ExprError(err::kOperandKind, arg_at, name);
                    if (!want_text && a.kind == Kind::Text) throw ExprError(err::kOperandKind, arg_at, name);
                }
                ++argc;
                in_.skip_blanks();
                if (in_.peek() == ',') {
                    ++in_.pos;
                    continue;
                }
                break;
            }
        }
        if (in_.peek() != ')') throw ExprError(err::kArgumentCount, in_.pos, name);
        ++in_.pos;
        if (argc != f->arity) throw ExprError(err::kArgumentCount, at, name);
        emit({Op::Call, 0, f->id, argc, static_cast<std::int32_t>(reference_mask), hints});
        Operand v;
        v.kind = f->returns_text ? Kind::Text : Kind::Number;
        return v;
    }
};

}  // namespace

// Compiles a block, then computes its stack need, fuses constants into their operators and flags
// two shapes the machine runs without the stack. end_char, when given, receives what run()
// returned.
std::shared_ptr<ArithBlock> compile_arithmetic(LineCursor& in, ArithMode mode, const ArithOptions& options,
                                               char* end_char) {
    auto block = std::make_shared<ArithBlock>();
    block->mode = mode;
    block->wide = options.wide;
    block->relation = options.relation;
    block->variables = options.variables;
    // With no table given, the built-in functions are used, so a Call always has a table at run
    // time.
    block->functions = options.functions ? options.functions : &builtin_functions();
    ArithCompiler c(in, mode, options, *block);
    char end = c.run();
    // The machine's stack depth, from the code as emitted.
    std::ptrdiff_t depth = 0, most = 0;
    // For x := a + 2 the code is LoadVar, PushNumber, Add, StoreVar, with depths 1, 2, 1, 0. So
    // most is 2 and max_stack is 3. Sizing happens before fusion, and fused ops need fewer slots,
    // never more.
    for (const ArithOp& op : block->code) {
        switch (op.op) {
            case Op::PushNumber: case Op::PushText: case Op::LoadField: case Op::LoadAux: case Op::LoadVar: ++depth; break;
            case Op::Call: depth += 1 - op.b; break;
            case Op::StoreSubstr: depth -= 2; break;
            case Op::Substr: case Op::Neg: case Op::Truth: break;
            default: --depth; break;  // binary operators, comparisons, stores, tests
        }
        most = std::max(most, depth);
    }
    block->max_stack = static_cast<std::size_t>(most) + 1;
    // A constant and the operator that takes it become one instruction (the
    // code runs straight through: nothing jumps between the two).
    std::vector<ArithOp> fused;
    fused.reserve(block->code.size());
    // PushNumber 2 followed by Add becomes AddConst with a as the constant's index. Mul's result
    // places move into MulConst's b. Div is never fused.
    for (std::size_t i = 0; i < block->code.size(); ++i) {
        const ArithOp& op = block->code[i];
        if (op.op == Op::PushNumber && i + 1 < block->code.size()) {
            const ArithOp& next = block->code[i + 1];
            if (next.op == Op::Add || next.op == Op::Sub || next.op == Op::Mul) {
                ArithOp f{next.op == Op::Add ? Op::AddConst : next.op == Op::Sub ? Op::SubConst : Op::MulConst, 0, op.a, next.a};
                fused.push_back(f);
                ++i;
                continue;
            }
        }
        fused.push_back(op);
    }
    block->code = std::move(fused);
    const auto& code = block->code;
    // number_chain means the code is a number-variable load, then only fused constant ops, then
    // StoreVar. x += 1 and y := x * 2 + 1 qualify, and run() computes them on one Number without
    // the stack.
    bool chain = mode == ArithMode::Statements && block->variables && code.size() >= 2 && code.front().op == Op::LoadVar &&
                 code.front().b == static_cast<int>(Kind::Number) && code.back().op == Op::StoreVar;
    for (std::size_t i = 1; chain && i + 1 < code.size(); ++i)
        chain = code[i].op == Op::AddConst || code[i].op == Op::SubConst || code[i].op == Op::MulConst;
    block->number_chain = chain;
    // text_part means the code is exactly LoadVar of a text, Substr and StoreVar, as t := s[2:4]
    // compiles; run() copies just the part.
    block->text_part = mode == ArithMode::Statements && block->variables && code.size() == 3 && code[0].op == Op::LoadVar &&
                       code[0].b == static_cast<int>(Kind::Text) && code[1].op == Op::Substr && code[2].op == Op::StoreVar;
    if (end_char) *end_char = end;
    return block;
}

// Returns false on any call, aux or variable load or store, or a substring store into anything but
// a field. Field loads, including those from other relations, pass.
bool touches_only_the_record(const ArithBlock& block) {
    for (const ArithOp& op : block.code) {
        switch (op.op) {
        case Op::Call: case Op::LoadAux: case Op::LoadVar: case Op::StoreAux: case Op::StoreVar: return false;
        case Op::StoreSubstr:
            if (static_cast<Op>(op.c) != Op::StoreField) return false;
            break;
        default: break;
        }
    }
    return true;
}

// Matches a Condition block of two number operands and one CmpNumber, each operand a constant or a
// number variable. For example, n >= 7 gives relation 4, left variable n and right constant 7. Any
// other shape, including fused or computed operands, gives nullopt.
std::optional<NumberComparison> plain_number_comparison(const ArithBlock& block) {
    if (block.mode != ArithMode::Condition || block.code.size() != 3 || block.code[2].op != Op::CmpNumber)
        return std::nullopt;
    NumberComparison c;
    c.relation = block.code[2].code;
    NumberComparison::Side* sides[2] = {&c.left, &c.right};
    for (int k = 0; k < 2; ++k) {
        const ArithOp& op = block.code[static_cast<std::size_t>(k)];
        if (op.op == Op::PushNumber) {
            sides[k]->constant = block.numbers[static_cast<std::size_t>(op.a)];
        } else if (op.op == Op::LoadVar && op.b == static_cast<int>(Kind::Number)) {
            sides[k]->variable = op.a;
        } else {
            return std::nullopt;
        }
    }
    return c;
}

// ---- the machine ----

namespace {

// A stack entry, where text tells whether number or s holds the value. The stack only grows, so
// these strings keep their capacity between runs.
struct Slot {
    bool text = false;
    Number number;
    std::string s;
};

// Reads a little-endian signed integer of bytes bytes and sign-extends from the top bit, so FE FF
// read as two bytes gives -2. The bytes < 8 test avoids a 64-bit shift.
std::int64_t read_le(const std::uint8_t* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    if (bytes < 8 && (v >> (bytes * 8 - 1)) & 1) v |= ~std::uint64_t(0) << (bytes * 8);
    return static_cast<std::int64_t>(v);
}

// Writes the low bytes of v and drops the rest; field stores range-check 2- and 4-byte storages
// before calling it.
void write_le(std::uint8_t* p, int bytes, std::int64_t v) {
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * i));
}

// A text is true when it holds any character other than a blank or NUL; an empty text is false.
bool text_truth(const std::string& s) {
    for (char c : s)
        if (c != ' ' && c != 0) return true;
    return false;
}

// 0-based inclusive range of a substring over a text of length n; empty when b < a.
void substring_range(std::size_t n, const ArithOp& op, std::int64_t& a, std::int64_t& b) {
    // With n = 5, [2:3] gives 1..2, [-1*:0*] gives 3..4 and [4:9] clamps to 3..4. [7:9] gives
    // 6..4, which is empty, and n = 0 always gives an empty range.
    std::int64_t len = static_cast<std::int64_t>(n);
    a = (op.code & 1) ? len - 1 + op.a : op.a - 1;
    b = (op.code & 2) ? len - 1 + op.b : op.b - 1;
    if (a < 0) a = 0;
    if (b >= len) b = len - 1;
}

}  // namespace

// Buffers kept across runs so that repeated runs reuse their storage: the stack, the text_part
// copy, the call arguments, the call result text and the top value of the last run.
struct ArithMachine::Impl {
    std::vector<Slot> stack;
    std::string part;  // the copy of a text_part block
    std::vector<FunctionValue> args;
    std::string call_text;
    Slot last;
};

ArithMachine::ArithMachine() : impl_(std::make_unique<Impl>()) {}
ArithMachine::~ArithMachine() = default;

// These read the top value left by the last run. A run that ends with an empty stack, or stops on
// a false Test, leaves them as they were.
bool ArithMachine::last_is_text() const { return impl_->last.text; }
Number ArithMachine::last_number() const { return impl_->last.number; }
std::string_view ArithMachine::last_text() const { return impl_->last.s; }

namespace {

// AddConst, SubConst, MulConst on `x`.
inline Number with_constant(const ArithBlock& blk, const ArithOp& op, Number x, bool wide) {
    const Number y = blk.numbers[static_cast<std::size_t>(op.a)];
    std::int64_t r;
    if (op.op == Op::MulConst) {
        int d = op.b >= 0 ? op.b : std::min(x.decimals() + y.decimals(), Number::kMaxDecimals);
        if (d == x.decimals() + y.decimals() && !__builtin_mul_overflow(x.scaled(), y.scaled(), &r) &&
            r <= number_limit(wide) && r >= -number_limit(wide) - 1)
            return Number(r, d);
        return multiply(x, y, d, wide);
    }
    const bool sum = op.op == Op::AddConst;
    if (x.decimals() == y.decimals() &&
        !(sum ? __builtin_add_overflow(x.scaled(), y.scaled(), &r) : __builtin_sub_overflow(x.scaled(), y.scaled(), &r)) &&
        r <= number_limit(wide) && r >= -number_limit(wide) - 1)
        return Number(r, x.decimals());
    return sum ? add(x, y, wide) : subtract(x, y, wide);
}

}  // namespace

// Runs a block on record, which field loads read and field stores write. It returns false when a
// Test fails, or in Condition mode when the final top value is false; otherwise it returns true.
bool ArithMachine::run(const ArithBlock& blk, std::uint8_t* record) {
    if (blk.number_chain) {
        // Loads the variable, applies each fused constant in order and stores the result in the
        // last op's variable.
        const std::size_t last = blk.code.size() - 1;
        Number x = blk.variables->get_number(blk.code.front().a);
        for (std::size_t pc = 1; pc < last; ++pc) x = with_constant(blk, blk.code[pc], x, blk.wide);
        blk.variables->set_number(blk.code[last].a, x);
        return true;
    }
    if (blk.text_part) {
        const std::string_view t = blk.variables->get_text(blk.code[0].a);
        std::int64_t a, b;
        substring_range(t.size(), blk.code[1], a, b);
        // Copied first: the part may lie in the target's own text.
        std::string& part = impl_->part;
        part.clear();
        if (b >= a) part.append(t.data() + a, static_cast<std::size_t>(b - a + 1));
        blk.variables->set_text(blk.code[2].a, part);
        return true;
    }
    auto& st = impl_->stack;
    // The stack only grows, so a block needing fewer slots reuses the existing ones.
    if (st.size() < blk.max_stack) st.resize(blk.max_stack);
    std::size_t sp = 0;  // next free slot
    const bool wide = blk.wide;
    auto push_number = [&](Number n) {
        Slot& s = st[sp++];
        s.text = false;
        s.number = n;
    };
    auto push_text = [&](std::string_view t) -> Slot& {
        Slot& s = st[sp++];
        s.text = true;
        s.s.clear();  // never a part of a slot: no overlap to allow for
        s.s.append(t.data(), t.size());
        return s;
    };
    const ArithOp* const code = blk.code.data();
    const std::size_t code_size = blk.code.size();
    for (std::size_t pc = 0; pc < code_size; ++pc) {
        const ArithOp& op = code[pc];
        switch (op.op) {
            case Op::PushNumber: push_number(blk.numbers[static_cast<std::size_t>(op.a)]); break;
            case Op::PushText: push_text(blk.texts[static_cast<std::size_t>(op.a)]); break;
            case Op::LoadField: {
                const FieldRef& f = blk.fields[static_cast<std::size_t>(op.a)];
                const FieldSource* source = blk.field_sources[static_cast<std::size_t>(op.a)];
                const std::uint8_t* rec = record;
                // A b of at least 0 names another relation. Without a current record there, a
                // field reads as an empty text or as zero with the field's places.
                if (op.b >= 0) {  // the current record of another open relation
                    rec = blk.variables ? blk.variables->relation_record(op.b) : nullptr;
                    if (!rec) {
                        if (is_text(f.kind)) push_text({});
                        else push_number(Number(0, f.decimals));
                        break;
                    }
                }
                if (is_text(f.kind)) {
                    // Plain 8-bit text fields are copied straight from the record, trailing blanks
                    // included. Others are converted by the field's source into a buffer of twice
                    // the length plus four, then cut to the size it reports.
                    if (f.storage == FieldStorage::Text8 && !f.to_internal) {
                        push_text({reinterpret_cast<const char*>(rec + f.offset), f.length});
                    } else {
                        Slot& s = push_text({});
                        s.s.resize(f.length * 2 + 4);
                        std::size_t n = source->read_text(rec, f, reinterpret_cast<std::uint8_t*>(s.s.data()),
                                                          s.s.size());
                        s.s.resize(n);
                    }
                } else {
                    std::int64_t v;
                    // Two-, four- and eight-byte integers are decoded here; every other storage is
                    // left to the field's source.
                    switch (f.storage) {
                        case FieldStorage::Int16: v = read_le(rec + f.offset, 2); break;
                        case FieldStorage::Int32: v = read_le(rec + f.offset, 4); break;
                        case FieldStorage::Int64: v = read_le(rec + f.offset, 8); break;
                        default: v = source->read_number(rec, f); break;
                    }
                    push_number(Number(v, f.decimals));
                }
                break;
            }
            case Op::LoadAux: {
                std::size_t k = static_cast<std::size_t>(op.a - 1);
                // Checked again at run time: with no aux values attached, or fewer than the op's
                // number, the run fails with the compile-time message.
                if (!aux_ || k >= aux_->numbers.size())
                    throw TarvoError(err::kMessage, from_utf8(kAuxCountTooSmall) + " " + std::to_string(op.a));
                if (aux_->is_text[k]) push_text(aux_->texts[k]);
                else push_number(aux_->numbers[k]);
                break;
            }
            case Op::LoadVar:
                if (op.b == static_cast<int>(Kind::Text)) {
                    std::string_view t = blk.variables->get_text(op.a);
                    // The LoadVar and Substr pair is handled together, copying only the part, and
                    // pc skips past the Substr.
                    if (pc + 1 < code_size && code[pc + 1].op == Op::Substr) {
                        // A substring of a variable: only the part is copied.
                        std::int64_t a, b;
                        substring_range(t.size(), code[++pc], a, b);
                        push_text(b < a ? std::string_view() : t.substr(static_cast<std::size_t>(a),
                                                                        static_cast<std::size_t>(b - a + 1)));
                    } else {
                        push_text(t);
                    }
                } else {
                    push_number(blk.variables->get_number(op.a));
                }
                break;
            case Op::Substr: {
                Slot& s = st[sp - 1];
                std::int64_t a, b;
                substring_range(s.s.size(), op, a, b);
                if (b < a) {
                    s.s.clear();
                } else {  // in place: no allocation per record
                    // For "abcdef" with [2:4] the range is 1..3. Resizing to 4 gives "abcd", and
                    // erasing 1 character gives "bcd".
                    s.s.resize(static_cast<std::size_t>(b + 1));
                    s.s.erase(0, static_cast<std::size_t>(a));
                }
                break;
            }
            // Numbers of the same places whose result fits 64 bits and the
            // limit are added, subtracted and multiplied here; the rest (and
            // every overflow, for its message) goes through the 128-bit path.
            case Op::Add: {
                --sp;
                Number x = st[sp - 1].number, y = st[sp].number;
                std::int64_t r;
                if (x.decimals() == y.decimals() && !__builtin_add_overflow(x.scaled(), y.scaled(), &r) &&
                    r <= number_limit(wide) && r >= -number_limit(wide) - 1)
                    st[sp - 1].number = Number(r, x.decimals());
                else
                    st[sp - 1].number = add(x, y, wide);
                break;
            }
            case Op::Sub: {
                --sp;
                Number x = st[sp - 1].number, y = st[sp].number;
                std::int64_t r;
                if (x.decimals() == y.decimals() && !__builtin_sub_overflow(x.scaled(), y.scaled(), &r) &&
                    r <= number_limit(wide) && r >= -number_limit(wide) - 1)
                    st[sp - 1].number = Number(r, x.decimals());
                else
                    st[sp - 1].number = subtract(x, y, wide);
                break;
            }
            case Op::Mul: {
                --sp;
                Number x = st[sp - 1].number, y = st[sp].number;
                // The result places are op.a (the target's places) or else the sum of the
                // operands' places, capped at kMaxDecimals.
                int d = op.a >= 0 ? op.a : std::min(x.decimals() + y.decimals(), Number::kMaxDecimals);
                std::int64_t r;
                if (d == x.decimals() + y.decimals() && !__builtin_mul_overflow(x.scaled(), y.scaled(), &r) &&
                    r <= number_limit(wide) && r >= -number_limit(wide) - 1)
                    st[sp - 1].number = Number(r, d);
                else
                    st[sp - 1].number = multiply(x, y, d, wide);
                break;
            }
            case Op::AddConst: case Op::SubConst: case Op::MulConst:
                st[sp - 1].number = with_constant(blk, op, st[sp - 1].number, wide);
                break;
            case Op::Div: {
                --sp;
                Number x = st[sp - 1].number, y = st[sp].number;
                // The result places are the target's, else the larger of the two operands'. Every
                // division goes through divide().
                int d = op.a >= 0 ? op.a : std::max(x.decimals(), y.decimals());
                st[sp - 1].number = divide(x, y, d, wide);
                break;
            }
            case Op::Neg: st[sp - 1].number = negate(st[sp - 1].number, wide); break;
            // Appends the top text to the text below it and drops the top.
            case Op::Concat: --sp, st[sp - 1].s += st[sp].s; break;
            case Op::CmpNumber: {
                --sp;
                // The result replaces the left operand as 1 or 0 with no places, and the slot is
                // marked as a number for later ops.
                auto c = st[sp - 1].number <=> st[sp].number;
                bool r = false;
                switch (op.code) {
                    case 0: r = c == 0; break;
                    case 1: r = c != 0; break;
                    case 2: r = c < 0; break;
                    case 3: r = c <= 0; break;
                    case 4: r = c >= 0; break;
                    case 5: r = c > 0; break;
                }
                st[sp - 1].text = false;
                st[sp - 1].number = Number(r ? 1 : 0, 0);
                break;
            }
            case Op::CmpText: {
                --sp;
                std::string& a = st[sp - 1].s;
                const std::string& b = st[sp].s;
                // Trailing blanks do not count; folding per operator.
                auto trimmed = [](const std::string& s) {
                    std::size_t n = s.size();
                    while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == 0)) --n;
                    return n;
                };
                // "abc  " equals "abc". Code 6 folds both sides through kFoldCase and code 7
                // through kFoldPlain, while 0 and 1 compare the bytes as they are; code 1 inverts
                // the result.
                std::size_t na = trimmed(a), nb = trimmed(b);
                bool eq = na == nb;
                const std::uint8_t* fold = op.code == 6 ? kFoldCase.data() : op.code == 7 ? kFoldPlain.data() : nullptr;
                for (std::size_t i = 0; eq && i < na; ++i) {
                    std::uint8_t x = static_cast<std::uint8_t>(a[i]), y = static_cast<std::uint8_t>(b[i]);
                    if (fold) x = fold[x], y = fold[y];
                    eq = x == y;
                }
                st[sp - 1].text = false;
                st[sp - 1].number = Number((op.code == 1 ? !eq : eq) ? 1 : 0, 0);
                break;
            }
            case Op::Truth: {
                Slot& s = st[sp - 1];
                bool r = s.text ? text_truth(s.s) : !s.number.is_zero();
                s.text = false;
                s.number = Number(r ? 1 : 0, 0);
                break;
            }
            case Op::Call: {
                // Arguments are copied from their slots into args, with hints unpacked three bits
                // each. sp drops to the first argument before the result is pushed, so the result
                // takes that slot.
                auto& args = impl_->args;
                std::size_t n = static_cast<std::size_t>(op.b);
                if (args.size() < n) args.resize(n);
                std::size_t base = sp - n;
                for (std::size_t k = 0; k < n; ++k) {
                    args[k].is_text = st[base + k].text;
                    args[k].hint = k < 10 ? static_cast<ValueHint>((op.d >> (3 * k)) & 7) : ValueHint::none;
                    args[k].number = st[base + k].number;
                    args[k].text = st[base + k].s;
                }
                FunctionValue r;
                blk.functions->call(op.a, std::span<const FunctionValue>(args.data(), n),
                                    static_cast<std::uint32_t>(op.c), r, impl_->call_text, wide);
                sp = base;
                if (r.is_text) {
                    // The result may point into an argument slot: copy via the call buffer.
                    if (r.text.data() != impl_->call_text.data()) impl_->call_text.assign(r.text);
                    push_text(impl_->call_text);
                } else {
                    push_number(r.number);
                }
                break;
            }
            case Op::StoreField: case Op::StoreAux: case Op::StoreVar: {
                // Pops the value. A field store writes into record through the block's relation,
                // an aux store into the attached aux values, and a variable store through the
                // block's variable source.
                Slot& v = st[--sp];
                if (op.op == Op::StoreAux) {
                    std::size_t k = static_cast<std::size_t>(op.a - 1);
                    if (!aux_ || k >= aux_->numbers.size())
                        throw TarvoError(err::kMessage, from_utf8(kAuxCountTooSmall) + " " + std::to_string(op.a));
                    if (aux_->is_text[k]) aux_->texts[k] = v.s;
                    else aux_->numbers[k] = v.number;
                } else if (op.op == Op::StoreVar) {
                    if (v.text) blk.variables->set_text(op.a, v.s);
                    else blk.variables->set_number(op.a, v.number);
                } else {
                    const FieldRef& f = blk.fields[static_cast<std::size_t>(op.a)];
                    if (is_text(f.kind)) {
                        // The text is copied and padded with blanks to the field length, or cut
                        // when longer: "ab" into a 4-byte field writes "ab  ".
                        if (f.storage == FieldStorage::Text8 && !f.to_internal) {
                            std::size_t n = std::min<std::size_t>(v.s.size(), f.length);
                            std::memcpy(record + f.offset, v.s.data(), n);
                            std::memset(record + f.offset + n, ' ', f.length - n);
                        } else {
                            blk.relation->write_text(record, f, v.s);
                        }
                    } else {
                        // The value is rescaled to the field's places. Two- and four-byte storages
                        // are range-checked and report kOverflowAdd; eight-byte ones are not.
                        Number n = v.number.rescaled(f.decimals, true);
                        switch (f.storage) {
                            case FieldStorage::Int16:
                                if (n.scaled() > INT16_MAX || n.scaled() < INT16_MIN)
                                    throw_message_error(kOverflowAdd);
                                write_le(record + f.offset, 2, n.scaled());
                                break;
                            case FieldStorage::Int32:
                                if (n.scaled() > INT32_MAX || n.scaled() < INT32_MIN)
                                    throw_message_error(kOverflowAdd);
                                write_le(record + f.offset, 4, n.scaled());
                                break;
                            case FieldStorage::Int64: write_le(record + f.offset, 8, n.scaled()); break;
                            default: blk.relation->write_number(record, f, n.scaled()); break;
                        }
                    }
                }
                break;
            }
            case Op::StoreSubstr: {
                // Stack: old text, new part. Splice, then store like the target's op.
                Slot& part = st[sp - 1];
                Slot& whole = st[sp - 2];
                std::int64_t a, b;
                substring_range(whole.s.size(), op, a, b);
                if (b >= a) {
                    std::size_t len = static_cast<std::size_t>(b - a + 1);
                    // A shorter part is padded with blanks to the range length and a longer one is
                    // cut. So "abcdef" with [2:4] = "x" gives "ax  ef", and an empty range stores
                    // the old text unchanged.
                    if (part.s.size() < len) part.s.resize(len, ' ');
                    whole.s.replace(static_cast<std::size_t>(a), len, part.s, 0, len);
                }
                --sp;
                // The store's op and index come from c and d; a variable store is given the text
                // kind here.
                ArithOp store{static_cast<Op>(op.c), 0, op.d, 0};
                if (store.op == Op::StoreVar) store.b = static_cast<std::int32_t>(Kind::Text);
                // Reuse the store code path on the spliced text.
                Slot& v = st[--sp];
                if (store.op == Op::StoreAux) {
                    aux_->texts[static_cast<std::size_t>(store.a - 1)] = v.s;
                } else if (store.op == Op::StoreVar) {
                    blk.variables->set_text(store.a, v.s);
                } else {
                    const FieldRef& f = blk.fields[static_cast<std::size_t>(store.a)];
                    if (f.storage == FieldStorage::Text8 && !f.to_internal) {
                        std::size_t n = std::min<std::size_t>(v.s.size(), f.length);
                        std::memcpy(record + f.offset, v.s.data(), n);
                        std::memset(record + f.offset + n, ' ', f.length - n);
                    } else {
                        blk.relation->write_text(record, f, v.s);
                    }
                }
                break;
            }
            // A false test ends the run at once and returns false, so the block's later statements
            // do not run.
            case Op::Test:
                if (st[--sp].number.is_zero()) return false;
                break;
        }
    }
    // Whatever is left on top is kept as the last value. In Condition mode it also gives the
    // result, a text being true when it has a non-blank character.
    if (sp > 0) {
        Slot& top = st[sp - 1];
        impl_->last.text = top.text;
        impl_->last.number = top.number;
        if (top.text) impl_->last.s = top.s;
        if (blk.mode == ArithMode::Condition) return top.text ? text_truth(top.s) : !top.number.is_zero();
    }
    return true;
}

}  // namespace tarvo::expr
