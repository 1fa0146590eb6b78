// Evaluation of condition lists: the comparison of one term, the fast
// evaluator that follows the compiled jumps, and the plain walk.
#include <algorithm>
#include <cstring>
#include <vector>

#include "language/expr/collation.h"
#include "language/expr/selection.h"

namespace tarvo::expr {
namespace {

// Reads a little-endian signed integer of `bytes` bytes and sign-extends anything narrower than 8;
// e.g. bytes = 2 and {0xFE, 0xFF} give 0xFFFE, whose top bit is set, so -2.
inline std::int64_t read_le(const std::uint8_t* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    if (bytes < 8 && (v >> (bytes * 8 - 1)) & 1) v |= ~std::uint64_t(0) << (bytes * 8);
    return static_cast<std::int64_t>(v);
}

// Spaces and NUL bytes both count as blank; an empty field is blank.
inline bool all_blank(const std::uint8_t* f, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (f[i] != ' ' && f[i] != 0) return false;
    return true;
}

// Uses the low five bits of the code; any code that is not one of the four orderings tests
// equality.
inline bool order_holds(std::uint8_t code, int c) {
    switch (code & 0x1F) {
        case kCmpLessEqual: return c <= 0;
        case kCmpLess: return c < 0;
        case kCmpGreaterEqual: return c >= 0;
        case kCmpGreater: return c > 0;
        default: return c == 0;
    }
}

// Tests one value of a term against a text field. A blank value compares as 0 on a blank field and
// as 1 otherwise, so `==` holds only on blank fields and `>` only on non-blank ones.
bool text_value_holds(const ConditionList& list, const Term& t, const TermValue& v, const std::uint8_t* f,
                      std::size_t flen) {
    const std::uint8_t code = t.code & 0x1F;
    const bool wild = t.flags & kTermWildcards;
    const auto* pool = reinterpret_cast<const std::uint8_t*>(list.text_pool.data());
    if (v.blank) return order_holds(code, all_blank(f, flen) ? 0 : 1);
    const std::uint8_t* a = pool + v.from_at;
    // A range holds when the field collates at or after `from` and at or before `to` by prefix,
    // both ends inclusive.
    if (v.range) {
        const std::uint8_t* b = pool + v.to_at;
        return collate_prefix(f, flen, a, v.from_len, wild) >= 0 && collate_prefix(f, flen, b, v.to_len, wild) <= 0;
    }
    const std::uint8_t* fold = nullptr;
    // The equality codes pick a fold table (case, plain, or none); every other code is an ordering
    // decided by collate_prefix.
    switch (code) {
        case kCmpEqualCase: fold = kFoldCase.data(); break;
        case kCmpEqualPlain: fold = kFoldPlain.data(); break;
        case kCmpEqual: break;
        default: return order_holds(code, collate_prefix(f, flen, a, v.from_len, wild));
    }
    // A contains search runs only with kTermContains and a value longer than one byte; shorter
    // values fall back to prefix equality.
    if ((t.flags & kTermContains) && v.from_len > 1) return contains(f, flen, a, v.from_len, fold, wild);
    return equal_prefix(f, flen, a, v.from_len, fold, wild);
}

// A term's values lie at first_value..first_value+value_count-1 in list.values, and any one match
// makes the term hold; with no values it fails.
bool text_holds(const ConditionList& list, const Term& t, const std::uint8_t* f, std::size_t flen) {
    const TermValue* v = list.values.data() + t.first_value;
    for (std::uint32_t k = 0; k < t.value_count; ++k)
        if (text_value_holds(list, t, v[k], f, flen)) return true;
    return false;
}

// Each numeric value is an inclusive lo..hi range.
inline bool number_holds(const ConditionList& list, const Term& t, std::int64_t x) {
    const TermValue* v = list.values.data() + t.first_value;
    for (std::uint32_t k = 0; k < t.value_count; ++k)
        if (x >= v[k].lo && x <= v[k].hi) return true;
    return false;
}

// Decodes a text field that is not stored in the internal page into scratch.
std::size_t decode_text(const Term& t, const std::uint8_t* record, SelectionContext& ctx) {
    // Writes at most scratch.size() bytes into ctx.scratch and returns the length written.
    const FieldRef& f = t.field;
    const std::uint8_t* p = record + f.offset;
    std::uint8_t* out = ctx.scratch.data();
    std::size_t cap = ctx.scratch.size(), n = 0;
    // Characters past the capacity are dropped, NUL becomes a space, and non-ASCII goes through
    // from_unicode or becomes '?'.
    auto put = [&](char32_t u) {
        if (n >= cap) return;
        if (u == 0) u = ' ';
        out[n++] = u < 0x80 ? static_cast<std::uint8_t>(u) : f.from_unicode ? f.from_unicode(u) : '?';
    };
    switch (f.storage) {
        case FieldStorage::Text8:
            if (t.relation >= 0 && !f.to_internal) {
                n = std::min<std::size_t>(cap, f.length);
                std::memcpy(out, p, n);
                break;
            }
            for (std::uint32_t i = 0; i < f.length && n < cap; ++i) out[n++] = f.to_internal ? f.to_internal[p[i]] : p[i];
            break;
        case FieldStorage::Text16:
            // Text16 reads little-endian 16-bit units; an odd trailing byte is ignored.
            for (std::uint32_t i = 0; i + 1 < f.length; i += 2) put(static_cast<char32_t>(p[i] | (p[i + 1] << 8)));
            break;
        case FieldStorage::TextUtf8:
            for (std::uint32_t i = 0; i < f.length;) {
                std::uint8_t c = p[i];
                // `extra` is the number of continuation bytes the lead byte announces, or -1 for a
                // byte that cannot start a sequence.
                int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
                // A bad lead byte, or a sequence whose last byte would lie past the field, yields
                // '?' and advances one byte; e.g. length 3, i = 1, extra = 2 gives 3 >= 3.
                if (extra < 0 || i + extra >= f.length + (extra == 0 ? 1u : 0u)) {
                    put('?');
                    ++i;
                    continue;
                }
                // The lead payload mask is 0x1F, 0x0F or 0x07 for 1, 2 or 3 continuation bytes.
                char32_t u = extra == 0 ? c : c & (0x3F >> extra);
                for (int k = 1; k <= extra; ++k) u = (u << 6) | (p[i + k] & 0x3F);
                put(u);
                i += 1 + extra;
            }
            break;
        default:
            if (t.relation >= 0 && f.storage == FieldStorage::Text8) {
                n = std::min<std::size_t>(cap, f.length);
                for (std::size_t i = 0; i < n; ++i) out[i] = f.to_internal ? f.to_internal[p[i]] : p[i];
            } else {
                // Without a source the decoded text is empty.
                n = t.source ? t.source->read_text(record, f, out, cap) : 0;
            }
            break;
    }
    return n;
}

}  // namespace

// A term on a relation reads the related record from the variables; with no variables or no such
// record it fails before any negation, which the caller applies.
bool term_holds(const ConditionList& list, const Term& t, const std::uint8_t* record, SelectionContext& ctx) {
    if (t.relation >= 0) {
        record = ctx.variables ? ctx.variables->relation_record(t.relation) : nullptr;
        if (!record) return false;
    }
    switch (t.eval) {
        case TermEval::TextEqual: {
            const TermValue& v = list.values[t.first_value];
            const std::uint8_t* f = record + t.field.offset;
            const auto* a = reinterpret_cast<const std::uint8_t*>(list.text_pool.data()) + v.from_at;
            // The fast equality compares raw bytes as a prefix of the field, and the match also
            // requires that splits_ch reports false.
            return v.from_len <= t.field.length && std::memcmp(f, a, v.from_len) == 0 &&
                   !splits_ch(f, t.field.length, a, v.from_len);
        }
        case TermEval::TextDirect: return text_holds(list, t, record + t.field.offset, t.field.length);
        case TermEval::TextDecoded: {
            std::size_t n = decode_text(t, record, ctx);
            return text_holds(list, t, ctx.scratch.data(), n);
        }
        // The stored integer times field_factor is compared with the values' lo..hi.
        case TermEval::NumberInt16: return number_holds(list, t, read_le(record + t.field.offset, 2) * t.field_factor);
        case TermEval::NumberInt32: return number_holds(list, t, read_le(record + t.field.offset, 4) * t.field_factor);
        case TermEval::NumberInt64: return number_holds(list, t, read_le(record + t.field.offset, 8) * t.field_factor);
        case TermEval::NumberCustom:
            return number_holds(list, t, t.source->read_number(record, t.field) * t.field_factor);
        case TermEval::VariableText: {
            std::string_view s = ctx.variables->get_text(t.variable);
            return text_holds(list, t, reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
        }
        case TermEval::VariableNumber: {
            Number n = ctx.variables->get_number(t.variable);
            // Variable numbers are rescaled to the term's scale before comparison.
            return number_holds(list, t, n.rescaled(t.scale, true).scaled());
        }
        case TermEval::Arith:
            // The arithmetic program runs on the record and its result is the term's value.
            return ctx.arith->run(*list.arith[t.arith], const_cast<std::uint8_t*>(record));
    }
    return false;
}

// Follows the compiled jumps: each term index has an on_true and an on_false target, a negative
// target ends the loop, and only kAccept means true. kTermNegate is not read here, so for
// agreement with the walk the compiled targets must carry negation.
bool evaluate_selection(const ConditionList& list, const std::uint8_t* record, SelectionContext& ctx) {
    std::int32_t pc = list.entry;
    if (list.terms.empty()) return list.empty_holds;
    const Term* terms = list.terms.data();
    const std::int32_t* jt = list.on_true.data();
    const std::int32_t* jf = list.on_false.data();
    while (pc >= 0) pc = term_holds(list, terms[pc], record, ctx) ? jt[pc] : jf[pc];
    return pc == kAccept;
}

namespace {

// The walk keeps, per open group, the running value of the enclosing group,
// how the group was joined to it, and whether the group is negated.
struct Walk {
    // `saved` is the enclosing group's running value before this group opened, and `join_or` says
    // whether the group joins it by OR.
    struct Frame {
        bool saved;
        bool first;    // the group began its enclosing group
        bool join_or;
        bool negated;
    };
    const ConditionList& list;
    const std::uint8_t* record;
    SelectionContext& ctx;
    std::vector<Frame> stack;
    // `running` is the value of the current group so far; `first` is true until a term or group
    // has been placed in it.
    bool running = true;
    bool first = true;
    const std::function<void(std::string_view)>* trace = nullptr;

    // Pops up to `count` frames, negating each closed group's value when marked and combining it
    // with the saved value; e.g. saved = true, AND, group false gives running = false.
    void close(int count) {
        for (int k = 0; k < count && !stack.empty(); ++k) {
            if (trace) (*trace)("Log )");
            Frame f = stack.back();
            stack.pop_back();
            bool g = f.negated ? !running : running;
            running = f.first ? g : f.join_or ? (f.saved || g) : (f.saved && g);
        }
        first = false;
    }

    // Skips terms from i while the nesting stays at or above `floor` (0: the
    // item that starts at i; -1: the rest of the current group); closes that
    // go below the level where the skip started are performed.
    std::size_t skip(std::size_t i, bool rest_of_group) {
        const auto& t = list.terms;
        int depth = 0;
        for (std::size_t j = i; j < t.size(); ++j) {
            depth += t[j].opens;
            depth -= t[j].closes;
            // For the rest of a group, the skip stops when depth drops below zero; for one item,
            // when depth returns to zero. E.g. a term that opens 1 and a later one that closes 1
            // end the item there, and skipping resumes after it. Closes below the start level are
            // replayed so their frames pop, and running keeps the value that decided the skip.
            if (depth < 0 || (!rest_of_group && depth == 0)) {
                close(depth < 0 ? -depth : 0);
                first = false;
                return j + 1;
            }
        }
        first = false;
        return t.size();
    }

    bool run() {
        const auto& t = list.terms;
        if (t.empty()) return list.empty_holds;
        std::size_t i = 0;
        while (i < t.size()) {
            const Term& term = t[i];
            bool join_or = term.flags & kTermOr;
            if (!first) {
                // A true chain decides its group, also before an OR that opens
                // a group: a restarted running value would be ANDed into the
                // chains that follow the group.
                if (join_or && running) {
                    i = skip(i, true);
                    continue;
                }
                if (!join_or && !running) {
                    // A false AND chain skips only the next item, since a later OR can still make
                    // the group true.
                    i = skip(i, false);  // the AND chain is false
                    continue;
                }
            }
            if (trace && !first) (*trace)(join_or ? "Or" : "And");
            for (int k = 0; k < term.opens; ++k) {
                if (trace) (*trace)("Log (");
                // Only the outermost of several opens on one term joins the enclosing group; inner
                // ones begin the group just opened, and bit k of open_negate negates level k.
                stack.push_back({running, first || k > 0, k == 0 && join_or, bool((term.open_negate >> k) & 1)});
                first = true;
            }
            bool r = term_holds(list, term, record, ctx);
            if (term.flags & kTermNegate) r = !r;
            if (trace) (*trace)(describe_term(list, term));
            // An OR reaching here always finds running false, because a true running value was
            // skipped above.
            if (first || !join_or) running = first ? r : (running && r);
            else running = running || r;
            first = false;
            close(term.closes);
            ++i;
        }
        return running;
    }
};

}  // namespace

bool evaluate_selection_walk(const ConditionList& list, const std::uint8_t* record, SelectionContext& ctx) {
    Walk w{list, record, ctx, {}};
    return w.run();
}

// Runs the same walk, sending each step's text to `sink`, and ends with "TRUE " or "FALSE".
bool evaluate_selection_traced(const ConditionList& list, const std::uint8_t* record, SelectionContext& ctx,
                               const std::function<void(std::string_view)>& sink) {
    Walk w{list, record, ctx, {}};
    w.trace = &sink;
    bool r = w.run();
    sink(r ? "TRUE " : "FALSE");
    return r;
}

std::string describe_term(const ConditionList& list, const Term& t) {
    std::string s;
    // Arithmetic terms are shown only as a placeholder, negated or not.
    if (t.flags & kTermArith) return (t.flags & kTermNegate) ? "!(+...)" : "(+...)";
    if (t.flags & kTermVariable) {
        s += '[';
        s += std::to_string(t.variable);
        s += ']';
    } else {
        s += t.field.name;
    }
    static const char* const kSymbols[8] = {"==", "==", "<=", "<", ">=", ">", "~=", "~~"};
    const int code = t.code & 7;
    // Only the low three code bits select the symbol, and negated equality is shown as `!=`.
    s += (code == kCmpEqual && (t.flags & kTermNegate)) ? "!=" : kSymbols[code];
    s += "(";
    // Evaluation kinds ordered at or before TextDecoded, and variable text, print quoted pool
    // text; the rest print numbers at the term's scale.
    bool text = t.eval <= TermEval::TextDecoded || t.eval == TermEval::VariableText;
    auto one = [&](std::uint32_t at, std::uint32_t len, std::int64_t num) {
        if (text) {
            s += '"';
            s.append(list.text_pool, at, len);
            s += '"';
        }
        else s += Number(num, t.scale).to_string();
    };
    for (std::uint32_t k = 0; k < t.value_count; ++k) {
        const TermValue& v = list.values[t.first_value + k];
        if (k) s += ",";
        // A blank value prints as "?" and a range as "from/to".
        if (v.blank) {
            s += "?";
            continue;
        }
        one(v.from_at, v.from_len, v.from);
        if (v.range) s += "/", one(v.to_at, v.to_len, v.to);
    }
    s += ")";
    return s;
}

}  // namespace tarvo::expr
