// Control statements: conditions and blocks, loops, jumps, subroutines and
// calls, variables, settings.
#include <algorithm>
#include <cstdio>
#include <cstdint>

#include "platform/codepages/code_page.h"
#include "host/runtime/runtime_state.h"
#include "host/runtime/session.h"
#include "language/compiler/compiled_procedure.h"
#include "host/port/host_port.h"
#include "language/expr/expr_error.h"
#include "language/format/format_context.h"
#include "language/interpreter/interpreter.h"
#include "language/interpreter/arith_cache.h"
#include "language/interpreter/levels.h"
#include "language/interpreter/loop_program.h"
#include "language/interpreter/procedure_source.h"
#include "language/reader/line_reader.h"
#include "language/reader/reader_state.h"
#include "language/vocabulary/vocabulary.h"

namespace tarvo::interp {

namespace voc = vocabulary;

// The parts of Proc and Level this file needs (defined in interpreter.cpp).


namespace {

// Only a space and a tab count as blank here, so trim and the list splitters keep any other
// whitespace, such as a carriage return, as part of the text.
bool is_blank(char c) { return c == ' ' || c == '\t'; }
// Converting to unsigned char makes bytes from 0x80 up compare as 128 to 255 in is_name_char,
// rather than as negative values where char is signed.
unsigned char ub(char c) { return static_cast<unsigned char>(c); }

// Returns a view into the same buffer rather than a copy, so callers can still compute offsets
// into line_ from the result's data().
std::string_view trim(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

// Besides ASCII letters, digits, '$' and '_', every byte from 0x80 up counts as a name character,
// so the bytes of non-ASCII letters stay inside a name.
bool is_name_char(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '$' || c == '_' ||
           c >= 0x80;
}

// Takes the longest prefix of name characters. For example, "x1=5" gives "x1", and "(a)" gives an
// empty view.
std::string_view leading_name(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && is_name_char(ub(s[i]))) ++i;
    return s.substr(0, i);
}

// Splits at commas that lie outside quotes and at parenthesis depth zero, and trims each piece.
// For example, a, f(b,c), "x,y" gives a, f(b,c) and "x,y"; the commas inside the parentheses and
// inside the quotes do not split.
std::vector<std::string_view> split_list(std::string_view s) {
    std::vector<std::string_view> out;
    int depth = 0;
    bool quoted = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '"') quoted = !quoted;
        else if (quoted) continue;
        else if (c == '(') ++depth;
        else if (c == ')') --depth;
        else if (c == ',' && depth == 0) {
            out.push_back(trim(s.substr(start, i - start)));
            start = i + 1;
        }
    }
    std::string_view last = trim(s.substr(start));
    // A final empty piece is kept only when an earlier piece exists. So blank input yields no
    // items, while "a," yields "a" and an empty item, which callers skip.
    if (!last.empty() || !out.empty()) out.push_back(last);
    return out;
}

// `open` must index the '(' itself, because depth is counted from there. Parentheses inside quotes
// are ignored. For "(a,(b))x" with open 0 the result is 6, and it is npos when the group never
// closes.
std::size_t closing_paren(std::string_view s, std::size_t open) {
    int depth = 0;
    bool quoted = false;
    for (std::size_t i = open; i < s.size(); ++i) {
        char c = s[i];
        if (c == '"') quoted = !quoted;
        else if (quoted) continue;
        else if (c == '(') ++depth;
        else if (c == ')' && --depth == 0) return i;
    }
    return std::string_view::npos;
}

// Position of " .else " (or " .else" at the end) outside quotes, npos when none.
std::size_t find_else(std::string_view line, std::size_t from) {
    // Quote state flips at every '"', so an .else written inside a string literal is never
    // matched.
    bool quoted = false;
    for (std::size_t i = from; i < line.size(); ++i) {
        char c = line[i];
        if (c == '"') quoted = !quoted;
        // Only a blank outside quotes can start a match, and the returned position is that blank,
        // so the text before it ends without the separator.
        if (quoted || !is_blank(c)) continue;
        // The match needs a blank, '.', then "else" or "ELSE" exactly, then the end of the line or
        // another blank; "x .elsewhere" does not match. The size check keeps i+1 to i+5 in range.
        if (line.size() - i >= 6 && line[i + 1] == '.' && (line.substr(i + 2, 4) == "else" || line.substr(i + 2, 4) == "ELSE") &&
            (i + 6 == line.size() || is_blank(line[i + 6])))
            return i;
    }
    return std::string_view::npos;
}

}  // namespace

void Interpreter::execute_control(const Statement& st) {
    const std::size_t base = static_cast<std::size_t>(st.args.data() - line_.data());
    // In the line-marker group, code 2 starts the procedure named by the arguments; any other code
    // drops the rest of the line by moving pos_ to end_.
    if (st.group == voc::kLineMarkers) {
        if (st.code == 2) start_procedure(st.args);  // @name
        else pos_ = end_;                            // comments
        return;
    }
    // Raw statements are read until control code 47, the statement that ends a kind-2 level, so
    // flow that falls into a subroutine body continues after it. Running out of input first throws
    // kBlockEnd.
    if (st.group == compiled::kSubroutineStart) {
        // Flow reached a subroutine body: it runs only when called.
        Raw r;
        for (;;) {
            if (!next_raw(r)) throw TarvoError(err::kBlockEnd);
            if (r.group == voc::kControl && r.code == 47) return;
        }
    }
    // A resolved jump carries its target byte offset in st.code, so no label lookup is needed.
    if (st.group == compiled::kResolvedGoto) return goto_offset(static_cast<std::uint32_t>(st.code));
    // The kind-1 level pushed before the jump is what st_return later pops to come back to the
    // caller's place.
    if (st.group == compiled::kResolvedGosub) {
        push_level(1, levels_.back()->proc);
        return goto_offset(static_cast<std::uint32_t>(st.code));
    }
    // Passing the offset makes st_call skip the name lookup and the search for a subroutine entry.
    if (st.group == compiled::kResolvedCall) return st_call(st, static_cast<std::uint32_t>(st.code));
    if (st.group == voc::kBlockWords) {
        switch (st.code) {
        case 1:  // .begin / {: the block runs
            return enter_block();
        case 3:  // .end / }: a following .else block is passed over
            // The depth is never allowed to fall below zero, even for an end that had no matching
            // open.
            if (block_depth_ > 0) --block_depth_;
            // peek_else_block enters a following .else block and so raises the depth. skip_block
            // then passes over that block, and the second decrement takes that depth back.
            if (peek_else_block()) {
                skip_block();
                if (block_depth_ > 0) --block_depth_;
            }
            return;
        case 2: {        // .else met while running: the other branch ran
            std::size_t save = pos_;
            Raw r;
            // When text follows .else on the same line, a block open there means the whole block
            // is skipped; anything else is the single statement of the branch not taken, and the
            // rest of the line is dropped.
            if (pos_ < end_) {
                if (next_raw(r) && r.group == voc::kBlockWords && r.code == 1) return skip_block();
                pos_ = end_;
                (void)save;
                return;
            }
            // An .else that ends its line must be followed by a block open, or kNoBegin is thrown.
            if (!next_raw(r) || !(r.group == voc::kBlockWords && r.code == 1)) throw TarvoError(err::kNoBegin);
            return skip_block();
        }
        default: break;
        }
    }
    if (st.group == voc::kControl) {
        switch (st.code) {
        // From st_if: codes 16 and 46 evaluate a condition expression, and 46 negates it. Codes 17
        // and 19 test whether a variable exists. Codes 18 and 20 test a y/n flag variable.
        case 16: case 46: case 17: case 18: case 19: case 20: return st_if(st, st.code);
        case 55: return st_do(st, false);
        case 60: return st_do(st, true);
        case 56: return st_end_do(false);
        case 58: return st_end_do(true);
        case 57: return st_break(st);
        // Only the leading name of the arguments is used as the label; any text after it is
        // ignored.
        case 15: return goto_label(leading_name(st.args));
        case 14:
            // Like the resolved form, this pushes a kind-1 level on the same procedure before
            // jumping, so a return can come back here.
            push_level(1, levels_.back()->proc);
            return goto_label(leading_name(st.args));
        case 45: return st_call(st, std::nullopt);
        case 28: return st_return(st);
        case 47:
            // Only a kind-2 level, which is the kind st_call pushes, can be ended by this
            // statement.
            if (levels_.empty() || levels_.back()->kind != 2) throw TarvoError(err::kEndCallOutside);
            pop_level();
            return;
        case 13: return exit_file_level();
        case 4: {
            // The extension order is the chaining level's, taken before it ends.
            std::string target(trim(st.args));
            // st.args points into line_, which may be replaced when the file level ends. The name
            // and the compiled state are therefore taken first.
            const bool compiled = current_compiled();
            exit_file_level();
            return start_procedure(target, 0, compiled);
        }
        case 22:
            if (!levels_.empty()) {
                Level& level = *levels_.back();
                // The caller's handler is saved at most once per level (keeps_outer_handler), and
                // only when the level owns a file, a handler is set, and that handler was set at a
                // depth below the current level count.
                if (level.owns_file && !level.keeps_outer_handler && !onerr_label_.empty() &&
                    onerr_depth_ < levels_.size()) {
                    // A caller's handler: back when this procedure ends, and
                    // the one to take an error of this procedure's own handler.
                    level.keeps_outer_handler = true;
                    level.outer_label = onerr_label_;
                    level.outer_depth = onerr_depth_;
                    level.outer_running = onerr_handling_;
                }
            }
            // The handler label is stored lowercased, together with the level count at which it
            // was set; clearing onerr_handling_ means no handler is running yet.
            onerr_label_ = vars::lower_name(leading_name(trim(st.args)));
            onerr_depth_ = levels_.size();
            onerr_handling_ = false;
            return;
        case 9: return st_enable(st, true);
        case 10: return st_enable(st, false);
        case 12:  // .es (the settings string reports it as ES)
            // The reader's flag and the set of enabled words are changed together, the same way
            // st_enable treats "substitution".
            reader_state().settings.substitution = true;
            settings_.enabled.insert("substitution");
            return;
        case 11:
            reader_state().settings.substitution = false;
            settings_.enabled.erase("substitution");
            return;
        case 62: {  // .edt: data lines up to .ddt / .disable data, passed over here
            Raw r;
            for (;;) {
                // End of input ends the data lines silently. The line that ends them is also
                // dropped, by setting pos_ to end_.
                if (!read_line()) return;
                std::string_view t = trim(line_);
                if (t.starts_with(".ddt") || t.starts_with(".disable data")) {
                    pos_ = end_;
                    return;
                }
            }
        }
        case 65: reader_state().symbols.define(st.args); return;
        // globals_mode_ is passed to define and to the set_* calls of the set statements, so
        // variables they create while it is on are global.
        case 63: globals_mode_ = true; return;
        case 64: globals_mode_ = false; return;
        case 51: {
            // Some level on the stack must have a frame of its own, which st_call sets for
            // subroutine calls. "*" makes every variable global; otherwise each named one is made
            // global.
            bool own_frame = false;
            for (auto it = levels_.rbegin(); it != levels_.rend(); ++it)
                if ((*it)->frame) own_frame = true;
            if (!own_frame) throw TarvoError(err::kGlobalNoFrame);
            if (trim(st.args) == "*") return vars_.make_all_global();
            for (auto name : split_list(st.args))
                if (!name.empty()) vars_.make_global(name);
            return;
        }
        case 52: case 59:
            // Codes 52 and 59 both export the named variables to the caller; they differ only in
            // the flag passed, which is true for 59.
            for (auto name : split_list(st.args))
                if (!name.empty()) vars_.export_to_caller(name, st.code == 59);
            return;
        case 29: case 30: case 31: case 32: case 8: case 21: case 38: return st_set(st, st.code);
        case 36:  // .sete NAME[,NAME]: the variables are erased
            for (auto name : split_list(st.args))
                if (!name.empty()) vars_.remove(name);
            return;
        default: break;
        }
    }
    (void)base;
    // Anything not handled above goes to a registered executor. With none registered, the error
    // carries the statement's text: the expanded text for a compiled line at statement start 0,
    // otherwise the trimmed slice from stmt_start_ to stmt_end_.
    const Executor* executor = find_executor(st.group, st.code);
    if (!executor) {
        std::string text = compiled_line_ && stmt_start_ == 0 ? expand_compiled(line_)
                                                              : std::string(trim(std::string_view(line_).substr(stmt_start_, stmt_end_ - stmt_start_)));
        throw TarvoError(kErrorNotAvailable, text);
    }
    answers_ended_ = false;  // a registered statement that reads answer lines (%mnu) starts afresh
    (*executor)(*this, st);
}

// --- conditions and blocks -----------------------------------------------------

void Interpreter::st_if(const Statement& st, int code) {
    // base is the offset of the arguments within line_. The view runs to end_, so the condition
    // parser also sees whatever follows the condition on this statement.
    const std::size_t base = static_cast<std::size_t>(st.args.data() - line_.data());
    std::string_view args(line_.data() + base, end_ - base);
    bool holds = false;
    std::size_t rest_at = base;
    if (code == 16 || code == 46) {
        std::size_t used = 0;
        // The cached numeric comparison is tried first; nullopt falls back to the general
        // condition(). Both report through `used` how many bytes the condition took.
        auto numeric = cache_->statement_condition(args, vars_, &used);
        holds = numeric ? *numeric : condition(args, &used);
        if (code == 46) holds = !holds;
        rest_at = base + used;
    } else {
        // For codes 17 to 20 the argument is a bare name, and the rest of the statement starts
        // right after it.
        std::string_view name = leading_name(args);
        rest_at = base + name.size();
        if (code == 17 || code == 19) {
            // Names beginning with '$' are tested through value(); all others are tested through
            // find_variable().
            bool exists = (!name.empty() && name[0] == '$') ? vars_.value(name).has_value()
                                                            : vars_.find_variable(name) != nullptr;
            holds = code == 17 ? exists : !exists;
        } else {
            auto v = vars_.value(name);
            if (!v) throw expr::ExprError(expr::err::kMessage, base, from_utf8(expr::kUndefinedVariable) + " " + std::string(name));
            // A text value of y, Y, a or A means yes, and n or N means no. Any other text, and any
            // number value (whose letter is empty), throws kFlagValue.
            std::string_view letter = v->is_text() ? std::string_view(v->text) : std::string_view();
            bool yes = letter == "y" || letter == "Y" || letter == "a" || letter == "A";
            bool no = letter == "n" || letter == "N";
            if (!yes && !no) throw TarvoError(err::kFlagValue, std::string(name));
            holds = code == 20 ? yes : no;
        }
    }
    after_condition(holds, rest_at);
}

void Interpreter::after_condition(bool holds, std::size_t rest_at) {
    // The .else is searched for only between the end of the condition and end_, so a condition's
    // own text cannot be mistaken for it.
    std::size_t else_at = find_else(std::string_view(line_).substr(0, end_), rest_at);
    std::string_view rest = trim(std::string_view(line_).substr(rest_at, (else_at == std::string::npos ? end_ : else_at) - rest_at));
    // A rest made only of two backslashes is treated as empty, so the statement is handled like a
    // condition that ends its line.
    if (rest == "\\\\") rest = {};
    if (rest.empty() && else_at == std::string::npos) {
        // The condition ends its line: a block follows.
        pos_ = end_;
        Raw r;
        if (!next_raw(r) || !(r.group == voc::kBlockWords && r.code == 1)) throw TarvoError(err::kNoBegin);
        if (holds) return enter_block();
        skip_block();
        // The result is not needed: a following .else block is entered, and otherwise the reader
        // is put back where it was.
        peek_else_block();  // an .else block runs (its .begin is consumed)
        return;
    }
    // Braces outside quotes are counted. A '}' that takes the depth below zero stops the scan; for
    // example, "{ a } }" stops at depth -1 and throws, and "{ a" ends at depth 1 and throws.
    if (rest.size() > 1 && rest[0] == '{') {
        // A block on one line must close there.
        int depth = 0;
        bool quoted = false;
        for (char c : rest) {
            if (c == '"') quoted = !quoted;
            else if (!quoted && c == '{') ++depth;
            else if (!quoted && c == '}' && --depth < 0) break;
        }
        if (depth != 0) throw TarvoError(err::kBraces);
    }
    if (holds) {
        pos_ = rest_at;
        // Shrinking end_ to the .else makes the statement run stop before the else part of this
        // line.
        if (else_at != std::string::npos) end_ = else_at;
        return;
    }
    if (else_at != std::string::npos) {
        // 6 skips the blank and ".else", so the else part runs from the byte after them.
        pos_ = else_at + 6;
        return;
    }
    // Not holding, no .else: a block opened on this line is passed over whole.
    if (rest.starts_with("{") || rest.starts_with(".begin")) {
        // If '}' outnumber '{' the line is rejected. If they balance with at least one '{', the
        // block lies wholly on this line and the line is dropped. Otherwise the block continues on
        // later lines.
        int opened = 0, closed = 0;
        bool quoted = false;
        for (char c : rest) {
            if (c == '"') quoted = !quoted;
            else if (!quoted && c == '{') ++opened;
            else if (!quoted && c == '}') ++closed;
        }
        if (closed > opened) throw TarvoError(err::kBraces);
        if (opened > 0 && closed == opened) {
            pos_ = end_;
            return;
        }
        // The reader resumes just past "{" (1 byte) or ".begin" (6 bytes), so skip_block counts
        // nesting from inside the block, up to its close.
        pos_ = static_cast<std::size_t>(rest.data() - line_.data()) + (rest[0] == '{' ? 1 : 6);
        skip_block();
        peek_else_block();
        return;
    }
    // A false condition followed by a plain statement: the rest of the line is dropped.
    pos_ = end_;
}

void Interpreter::enter_block() {
    ++block_depth_;
    if (settings_.trace) {
        char text[16];
        // The depth is shown modulo 1000 as three digits; for example, depth 1005 prints "005".
        // The 16-byte buffer holds those 11 characters and the terminating null.
        std::snprintf(text, sizeof text, "Vnoreni %03d", block_depth_ % 1000);
        write_line(text);
    }
}

// Passes over statements to the `.end` (or `}`) that closes the block just opened.
void Interpreter::skip_block() {
    // Depth starts at 1 because the caller has already consumed the opening. Only opens (code 1)
    // and closes (code 3) of the block group change it; .else and every other statement are passed
    // over.
    int depth = 1;
    Raw r;
    while (depth > 0) {
        if (!next_raw(r)) throw TarvoError(err::kBlockEnd);
        if (r.group != voc::kBlockWords) continue;
        if (r.code == 1) ++depth;
        else if (r.code == 3) --depth;
    }
}

// After a block: when `.else` follows, its block is entered (true); otherwise
// the reader stays where it was (false).
bool Interpreter::peek_else_block() {
    // Both the line place and the reader mark are saved, so a statement that turns out not to be
    // .else can be given back unread.
    LinePlace saved = line_place();
    Mark at = mark();
    Raw r;
    // The line looked at is echoed by the trace only when it is taken.
    peeking_ = true;
    bool found = next_raw(r);
    peeking_ = false;
    if (found && r.group == voc::kBlockWords && r.code == 2) {
        if (settings_.trace) trace_line(expr_trace_text(line_, prefix_));
        // When text follows .else on its line, a block open there is entered. Otherwise pos_ is
        // restored, so that text runs as the single statement of the else branch.
        if (pos_ < end_) {
            std::size_t keep = pos_;
            Raw b;
            if (next_raw(b) && b.group == voc::kBlockWords && b.code == 1) {
                enter_block();
                return true;
            }
            pos_ = keep;  // a single statement after .else
            return true;
        }
        Raw b;
        if (!next_raw(b) || !(b.group == voc::kBlockWords && b.code == 1)) throw TarvoError(err::kNoBegin);
        enter_block();
        return true;
    }
    // To give the statement back, the procedure's position is reset to the mark and marked
    // unsynced so the reader seeks again, and then the line place is restored.
    levels_.back()->proc->pos = at;
    levels_.back()->proc->synced = false;
    set_line_place(std::move(saved));
    return false;
}

// --- loops -----------------------------------------------------------------------

void Interpreter::st_do(const Statement& st, bool unconditional) {
    Level& level = *levels_.back();
    // A loop head is identified by the mark of its line plus the statement's column, so two loops
    // on one line stay distinct.
    Level::Loop head{line_mark_, stmt_start_};
    // When the top loop entry has the same offset and column, st_end_do's rewind has brought flow
    // back to this head. No new entry is pushed then; only a new loop counts toward kMaxLoops.
    bool again = !level.loops.empty() && level.loops.back().mark.offset == head.mark.offset &&
                 level.loops.back().column == head.column;
    if (!again) {
        if (static_cast<int>(level.loops.size()) >= kMaxLoops) throw TarvoError(err::kLoops);
        level.loops.push_back(head);
    }
    const std::size_t base = static_cast<std::size_t>(st.args.data() - line_.data());
    std::size_t rest_at = base;
    bool holds = true;
    if (!unconditional) {
        std::size_t used = 0;
        std::string_view text(line_.data() + base, end_ - base);
        auto numeric = cache_->statement_condition(text, vars_, &used);
        holds = numeric ? *numeric : condition(text, &used);
        rest_at = base + used;
    }
    // The body may continue on the same line, right after the condition.
    pos_ = rest_at;
    if (!holds) {
        // A false condition removes this loop's entry and passes over statements up to the
        // matching loop end.
        level.loops.pop_back();
        skip_loops(1);
    }
}

void Interpreter::st_end_do(bool pass_ends) {
    Level& level = *levels_.back();
    if (level.loops.empty()) throw TarvoError(err::kEndDoOutside);
    // When run_loop_program reports that it handled the loop, the rewind below is not done.
    if (!pass_ends && run_loop_program()) return;
    // The head is copied before loop_pass runs.
    Level::Loop head = level.loops.back();
    loop_pass();
    // Rewinding to the head's line, reading it again and setting pos_ to its column makes st_do
    // run again, and it recognises the head as the same loop.
    rewind(head.mark);
    if (!read_line()) throw TarvoError(err::kBlockEnd);
    pos_ = head.column;
}

void Interpreter::st_break(const Statement& st) {
    Level& level = *levels_.back();
    std::string_view a = trim(st.args);
    // The count is read from leading digits with an optional '-'; the first non-digit ends it. For
    // example, "" gives 1, "2x" gives 2, and "-1" gives -1, which throws.
    long n = 1;
    if (!a.empty()) {
        n = 0;
        bool negative = a[0] == '-';
        for (char c : a.substr(negative ? 1 : 0)) {
            if (c < '0' || c > '9') break;
            n = n * 10 + (c - '0');
        }
        if (negative) n = -n;
    }
    // The count must lie between 1 and the number of open loops at this level. That many entries
    // are dropped, and that many loop ends are passed over.
    if (n < 1 || n > static_cast<long>(level.loops.size())) throw TarvoError(err::kBreakCount);
    level.loops.resize(level.loops.size() - static_cast<std::size_t>(n));
    skip_loops(static_cast<int>(n));
}

// Codes 55 and 60 count as a nested loop opening and code 56 as a loop closing. Running out of
// input throws kEndDoOutside.
void Interpreter::skip_loops(int depth) {
    Raw r;
    while (depth > 0) {
        if (!next_raw(r)) throw TarvoError(err::kEndDoOutside);
        if (r.group != voc::kControl) continue;
        if (r.code == 55 || r.code == 60) ++depth;
        else if (r.code == 56) --depth;
    }
}

// --- jumps and calls -------------------------------------------------------------

namespace {

// The current file's raw lines are read from the start, and the offset, line number, scope and
// entry flag of each label are recorded. The file's offset and line number are restored
// afterwards.
void scan_labels(Proc& proc, Interpreter& interp) {
    TextLabels& labels = proc.labels;
    labels.scanned = true;
    SourceFile* file = proc.reader->current();
    std::uint64_t saved_offset = file->offset();
    long saved_line = file->line_number();
    file->seek(0, 0);
    std::string line;
    // scope is the index in labels.bodies of the subroutine body being read, or -1 outside any
    // body.
    int scope = -1;
    // Conditional sections as the reader takes them, so that of two branches
    // only the active one's labels count; a condition that cannot be
    // evaluated yet leaves its section active.
    LineReader sections(interp.reader_state(), *proc.env);
    for (;;) {
        std::uint64_t offset = file->offset();
        long number = file->line_number();
        // The raw lines: a label search runs no macro call, include or
        // substitution that the line reader would.
        if (!file->read_line(line, LineReader::kDefaultCapacity, *proc.env)) break;
        if (file->options().preprocess) {
            bool directive = true;
            try {
                // An error while evaluating a section line is swallowed. `directive` then stays
                // true, so that line is not taken for a label.
                directive = sections.apply_section_line(line);
            } catch (const TarvoError&) {
            }
            if (directive || sections.skipping()) continue;
        }
        std::size_t after = 0;
        std::string name = label_of_line(line, &after);
        if (!name.empty()) {
            // A label immediately followed by '(' is a subroutine entry. It opens a new body whose
            // end stays UINT64_MAX until its end line is found.
            bool entry = after < line.size() && line[after] == '(';
            if (entry) {
                scope = static_cast<int>(labels.bodies.size());
                labels.bodies.emplace_back(offset, UINT64_MAX);
            }
            // The entry label itself gets scope -1, and other labels get the body they lie in.
            // Each name keeps a list, so repeated labels are all recorded.
            labels.by_name[name].push_back(TextLabel{offset, number, entry ? -1 : scope, entry});
            continue;
        }
        if (scope >= 0) {
            std::string_view t = trim(line);
            // The first nine characters are lowercased and compared, so any case of the
            // end-of-call word closes the body. The body's end is the offset after that line.
            if (t.size() >= 9 && vars::lower_name(t.substr(0, 9)) == ".end_call") {
                labels.bodies[static_cast<std::size_t>(scope)].second = file->offset();
                scope = -1;
            }
        }
    }
    file->seek(saved_offset, saved_line);
}

}  // namespace

void Interpreter::scan(Proc& proc) {
    // sync positions the procedure's reader before the scan. Afterwards the saved mark is put back
    // and the procedure is marked unsynced, so the next read seeks to it again.
    Mark saved = mark();
    sync(proc);
    scan_labels(proc, *this);
    proc.pos = saved;
    proc.synced = false;
}

void Interpreter::goto_label(std::string_view raw_name) {
    std::string name = vars::lower_name(trim(raw_name));
    if (name.empty() || levels_.empty()) throw TarvoError(err::kUnknownLabel, name);
    // loop_pass runs before any label lookup.
    loop_pass();
    Level& level = *levels_.back();
    Proc& proc = *level.proc;
    if (proc.compiled) {
        // The current line's offset is passed along with the name, so find_label can choose among
        // labels of that name.
        const compiled::Label* label = proc.code->find_label(name, static_cast<std::uint32_t>(line_mark_.offset));
        if (!label) throw TarvoError(err::kUnknownLabel, name);
        // Label line numbers above zero are stored as the line minus one in the mark; 0 stays 0.
        rewind({label->offset, label->line > 0 ? static_cast<long>(label->line) - 1 : 0});
        return;
    }
    // Labels are scanned lazily, once per procedure. The label is then looked up in the scope of
    // the body holding the current line, as a non-entry.
    if (!proc.labels.scanned) scan(proc);
    int scope = proc.labels.scope_of(line_mark_.offset);
    const TextLabel* label = proc.labels.find(name, scope, false);
    if (!label) throw TarvoError(err::kUnknownLabel, name);
    rewind({label->offset, label->line});
    if (settings_.trace) trace_line("." + proc.name + ":/" + name);
}

void Interpreter::goto_offset(std::uint32_t offset) {
    loop_pass();
    Proc& proc = *levels_.back()->proc;
    long line = 0;
    // The line number comes from a label at exactly this offset. With none, it is 0; with several,
    // the last one wins.
    for (const auto& l : proc.code->labels())
        if (l.offset == offset && l.line > 0) line = l.line - 1;
    rewind({offset, line});
}

void Interpreter::st_call(const Statement& st, std::optional<std::uint32_t> resolved) {
    std::string_view args = st.args;
    std::string name;
    if (!resolved) {
        name = vars::lower_name(leading_name(args));
        args.remove_prefix(std::min(args.size(), leading_name(args).size()));
    }
    args = trim(args);
    std::vector<Value> values;
    std::string result;
    // Arguments are evaluated left to right in the caller's variables, before the new frame
    // exists. Empty pieces are skipped, so "(a,,b)" passes two values. The name after ')' is the
    // result variable.
    if (!args.empty() && args[0] == '(') {
        std::size_t close = closing_paren(args, 0);
        if (close == std::string_view::npos) throw expr::ExprError(expr::err::kUnclosedGroup, 0, "(");
        for (auto a : split_list(args.substr(1, close - 1))) {
            if (a.empty()) continue;
            values.push_back(evaluate(a));
        }
        result = vars::lower_name(leading_name(trim(args.substr(close + 1))));
    }

    Proc& proc = *levels_.back()->proc;
    std::optional<Mark> entry;
    if (resolved) {
        entry = Mark{*resolved, 0};
        for (const auto& l : proc.code->labels())
            if (l.offset == *resolved && l.line > 0) entry->line = l.line - 1;
    } else if (proc.compiled) {
        if (const compiled::Label* l = proc.code->find_subroutine(name))
            entry = Mark{l->offset, l->line > 0 ? static_cast<long>(l->line) - 1 : 0};
        else if (proc.code->find_label(name, static_cast<std::uint32_t>(line_mark_.offset)))
            throw TarvoError(err::kNotSubroutine, name);
    } else {
        if (!proc.labels.scanned) scan(proc);
        // In text, the lookup asks for an entry label in any scope (-1); a plain label of that
        // name throws kNotSubroutine.
        if (const TextLabel* l = proc.labels.find(name, -1, true)) entry = Mark{l->offset, l->line};
        else if (proc.labels.by_name.count(name)) throw TarvoError(err::kNotSubroutine, name);
    }
    if (!entry) {
        // Another procedure file, run with a frame of its own.
        start_procedure(name, 2);
        levels_.back()->result_variable = result;
        vars_.set_system_number("$strlen", static_cast<std::int64_t>(values.size()));
        return;
    }
    // The kind-2 level with its own frame and the pushed variable frame make the parameters below
    // local to the call; pop_level later ends them together.
    push_level(2, levels_.back()->proc);
    Level& level = *levels_.back();
    level.frame = true;
    level.result_variable = result;
    vars_.push_frame();
    rewind(*entry);
    // The level's scope is taken from the entry offset, so labels inside the body resolve to it.
    if (!proc.compiled) level.scope = proc.labels.scope_of(entry->offset);
    if (!read_line()) throw TarvoError(err::kBlockEnd);
    // The parameter list: "(a,b,c)" after the entry's ':' (text) or its code (compiled).
    std::string_view params;
    // On a compiled line the parameter list follows the prefix; the index is clamped so that a
    // short line gives an empty view.
    if (compiled_line_) {
        params = std::string_view(line_).substr(std::min(prefix_, line_.size()));
    } else {
        std::size_t after = 0;
        label_of_line(line_, &after);
        params = std::string_view(line_).substr(after);
    }
    params = trim(params);
    std::vector<std::string> names;
    if (!params.empty() && params[0] == '(') {
        // Parameter names are separated by commas, with blanks allowed around them; ')' or the end
        // of the text stops the list. For example, "(a, b)" gives a and b, and any other separator
        // throws kParameterSeparator.
        std::size_t i = 1;
        for (;;) {
            while (i < params.size() && is_blank(params[i])) ++i;
            std::string_view n = leading_name(params.substr(i));
            i += n.size();
            while (i < params.size() && is_blank(params[i])) ++i;
            if (!n.empty()) names.emplace_back(n);
            if (i >= params.size() || params[i] == ')') break;
            if (params[i] != ',') throw TarvoError(err::kParameterSeparator, std::string(params.substr(i, 1)));
            ++i;
        }
    }
    // Values bind to parameters by position. Text values use set_text and number values
    // set_number. Parameters without a value are defined as strings, and extra values bind to
    // nothing.
    for (std::size_t k = 0; k < names.size(); ++k) {
        if (k < values.size()) {
            if (values[k].is_text()) vars_.set_text(names[k], values[k].text);
            else vars_.set_number(names[k], values[k].number);
        } else {
            vars_.define(names[k], vars::Kind::string);
        }
    }
    vars_.set_system_number("$strlen", static_cast<std::int64_t>(values.size()));
    // The rest of the entry line is not run; the body starts at the next line.
    pos_ = end_;
}

void Interpreter::st_return(const Statement& st) {
    std::string_view args = trim(st.args);
    if (!args.empty() && args[0] == '(') {
        std::size_t close = closing_paren(args, 0);
        // The text in parentheses is used as a variable name first and evaluated as an expression
        // only when no such variable exists, both in the callee's frame. An unclosed '(' takes the
        // whole rest of the text.
        std::string_view var = trim(args.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
        if (levels_.empty() || levels_.back()->kind != 2 || levels_.back()->result_variable.empty())
            throw TarvoError(err::kReturnValue, std::string(var));
        std::optional<Value> value = vars_.value(var);
        if (!value) value = evaluate(var);
        std::string target = levels_.back()->result_variable;
        // The value is taken before pop_level and assigned after it, so the result variable is set
        // in the caller's frame.
        pop_level();
        if (value->is_text()) vars_.set_text(target, value->text);
        else vars_.set_number(target, value->number);
        return;
    }
    // The plain form needs any level other than kind 0. An optional label after it is jumped to
    // once the level is popped, so it is looked up in the caller's procedure.
    if (levels_.empty() || levels_.back()->kind == 0) throw TarvoError(err::kReturnOutside);
    std::string label(leading_name(args));  // the line it stands in is replaced by the caller's
    pop_level();
    if (!label.empty()) goto_label(label);
}

// --- settings --------------------------------------------------------------------

void Interpreter::st_enable(const Statement& st, bool on) {
    auto& reader = reader_state().settings;
    for (auto item : split_list(st.args)) {
        std::string word = vars::lower_name(item);
        std::string value;
        // An item may carry ":value"; for example, "qa:40" gives the word "qa" and the value "40".
        if (auto colon = word.find(':'); colon != std::string::npos) {
            value = word.substr(colon + 1);
            word.resize(colon);
        }
        if (word.empty()) continue;
        voc::Match m = voc::lookup(word);
        // An option is known only when the vocabulary match is an option word covering the whole
        // word. An unknown word throws, unless the old syntax is on, in which case it is ignored.
        bool known = m.group == voc::kOptionWords && m.end == word.size();
        if (!known) {
            if (!reader.old_syntax) throw TarvoError(err::kUnknownOption, word);
            continue;
        }
        if (on) settings_.enabled.insert(word);
        else settings_.enabled.erase(word);
        if (word == "data") {
            if (on) {
                Statement edt;
                edt.group = voc::kControl;
                // Switching data on runs the data-line skipping of code 62 through
                // execute_control.
                edt.code = 62;
                execute_control(edt);
            }
        } else if (word == "substitution") {
            reader.substitution = on;
        } else if (word == "trace") {
            settings_.trace = on;
            reader.trace = on;
        } else if (word == "quiet") {
            settings_.quiet = on;
        } else if (word == "macro") {
            reader.macro_calls = on;
        } else if (word == "qa") {
            // The count defaults to 26. Digits are read until a non-digit, or until the count
            // already exceeds 32767. For example, "40000" ends at 40000 and throws, while "abc"
            // gives 0, which is raised to 1.
            int n = 26;
            if (!value.empty()) {
                // As many as a procedure can name; more is a wrong value, not a run out of memory.
                constexpr int kMostAux = 32767;
                n = 0;
                for (char c : value) {
                    if (c < '0' || c > '9' || n > kMostAux) break;
                    n = n * 10 + (c - '0');
                }
                if (n > kMostAux) throw TarvoError(16, "qa:" + value);
                n = std::max(1, n);
            }
            // Switching it off sets the count to 0; switching it on also declares the variables.
            settings_.aux_count = on ? n : 0;
            if (on) aux_declare(n);
        } else if (word == "rm") {
            session_->part<RuntimeState>().recovery_procedure = on;
        } else if (word == "dialog") {
            settings_.dialog = on;
        } else if (word == "binary_search") {
            settings_.binary_search = on;
        } else if (word == "full_date") {
            settings_.full_date = on;
            running_format_context().full_date = on;
        } else if (word == "local_lock") {
            settings_.local_lock = on;  // read by the relation access statements
        } else if (word == "radian") {
            settings_.radian = on;
            running_format_context().radians = on;
        } else if (word == "display") {
            settings_.screen_updates = on;  // as .ed / .dd
        } else if (word == "esc") {
            settings_.esc_interrupts = on;
        } else if (word == "control-z" || word == "control_z") {
            if (session_->host) session_->host->set_ctrl_z_abandons(on);
        } else if (word == "f8") {
            settings_.line[static_cast<int>(RuntimeSetting::F8)] = on;
        } else if (word == "long_name") {
            settings_.line[static_cast<int>(RuntimeSetting::LN)] = on;
        }
        // Besides the built-in handling above, a handler registered for the word is called as
        // well.
        if (const OptionHandler* owner = find_option_word(word)) (*owner)(*this, on);
    }
}

void start_with_settings(Interpreter& in, const RuntimeSettingValues& line, int number_digits) {
    Settings& s = in.settings();
    ReaderSettings& reader = in.reader_state().settings;
    s.line = line;
    s.number_digits = number_digits;
    // Each runtime setting counts as on when its entry in the line is nonzero.
    auto on = [&line](RuntimeSetting k) { return line[static_cast<int>(k)] != 0; };
    reader.substitution = on(RuntimeSetting::ES);
    reader.old_syntax = on(RuntimeSetting::OR);
    s.screen_updates = on(RuntimeSetting::ED);
    s.quiet = on(RuntimeSetting::EQ);
    // The words that switch a setting of the line count as switched on, as
    // after `.enable`.
    const std::pair<RuntimeSetting, const char*> words[] = {{RuntimeSetting::ES, "substitution"},
                                                            {RuntimeSetting::ED, "display"},
                                                            {RuntimeSetting::EQ, "quiet"},
                                                            {RuntimeSetting::F8, "f8"},
                                                            {RuntimeSetting::LN, "long_name"}};
    // Every word is either inserted or erased, so the enabled set matches the line exactly for
    // these five settings.
    for (const auto& [setting, word] : words) {
        if (on(setting)) s.enabled.insert(word);
        else s.enabled.erase(word);
    }
}

// --- variables -------------------------------------------------------------------

// Arrays: `.setn NAME[N]` (and .sets, .sett/.setf) creates an array of N
// elements; `.setn NAME[I]=EXPR` sets element I (from 1).
void Interpreter::set_array(std::string_view name, std::string_view rest, int code) {
    // `rest` starts with '['. The index between the brackets must evaluate to a number, and only
    // its integer part is used.
    std::size_t close = rest.find(']');
    if (close == std::string_view::npos) throw expr::ExprError(expr::err::kBadOperand, 0, std::string(rest));
    Value index = evaluate(rest.substr(1, close - 1));
    if (index.is_text()) throw expr::ExprError(expr::err::kOperandKind, 0, std::string(rest));
    std::int64_t n = index.number.integer_part();
    std::string_view value = trim(rest.substr(close + 1));
    const vars::Kind kind = code == 30 ? vars::Kind::number_array : code == 31 ? vars::Kind::string_array
                                                                              : vars::Kind::flag_array;
    // With nothing after ']', codes 30 and 31 declare an array. For code 29 or 32 the statement
    // always sets an element instead.
    if (value.empty() && code != 32 && code != 29) {
        if (n < 1 || n > 65535) throw TarvoError(err::kArrayIndex, std::string(name));
        vars::Variable& v = vars_.define(name, kind, globals_mode_);
        // Number arrays hold their elements in `numbers` and the others in `texts`. For example,
        // ".setn a[3]" gives three zero numbers, and a flag array starts with every element "n".
        v.numbers.assign(kind == vars::Kind::number_array ? static_cast<std::size_t>(n) : 0, Number());
        v.texts.assign(kind == vars::Kind::number_array ? 0 : static_cast<std::size_t>(n),
                       kind == vars::Kind::flag_array ? "n" : "");
        v.has_value = true;
        return;
    }
    vars::Variable* v = vars_.find_variable(name);
    if (!v || v->kind != kind) throw expr::ExprError(expr::err::kMessage, 0, from_utf8(expr::kUndefinedVariable) + " " + std::string(name));
    std::size_t size = kind == vars::Kind::number_array ? v->numbers.size() : v->texts.size();
    // Elements are numbered from 1, so index n is stored at n-1. The variable must already exist
    // with this array kind.
    if (n < 1 || static_cast<std::size_t>(n) > size) throw TarvoError(err::kArrayIndex, std::string(name));
    std::size_t i = static_cast<std::size_t>(n - 1);
    if (value.starts_with(":=")) value.remove_prefix(2);
    else if (value.starts_with("=")) value.remove_prefix(1);
    if (code == 32 || code == 29) {
        v->texts[i] = code == 32 ? "y" : "n";
        return;
    }
    Value x = evaluate(value);
    if (kind == vars::Kind::number_array) {
        if (x.is_text()) throw expr::ExprError(expr::err::kOperandKind, 0, std::string(name));
        v->numbers[i] = x.number;
    } else {
        // A text or flag array stores a number as its to_string text; a number array rejects text.
        v->texts[i] = x.is_text() ? x.text : x.number.to_string();
    }
}

// `.setr ALIAS = RELATION`: ALIAS stands for the relation variable from now
// on (statements and `ALIAS.field` reach RELATION's record).
void Interpreter::set_alias(std::string_view name, std::string_view target) {
    // The target may be wrapped in a matching pair of '"' or '@' characters, which are stripped,
    // and it must then be exactly one name.
    if (!target.empty() && (target.front() == '"' || target.front() == '@') && target.size() >= 2 &&
        target.back() == target.front())
        target = trim(target.substr(1, target.size() - 2));
    std::string_view relation_name = leading_name(target);
    if (relation_name.empty() || relation_name.size() != target.size())
        throw TarvoError(err::kFlagValue, std::string(target));
    vars::Variable* relation = vars_.find_variable(relation_name);
    if (!relation) throw TarvoError(err::kFlagValue, std::string(target));
    if (relation->kind != vars::Kind::relation) {
        // An alias of an alias names the same relation variable.
        relation = vars_.find_relation(relation_name);
        if (!relation) throw TarvoError(err::kNotRelation, std::string(target));
    }
    std::string named = relation->name;
    // An alias named the same as its own relation is refused.
    if (vars::lower_name(name) == named) throw TarvoError(err::kNotRelation, std::string(target));
    // An alias stands for relations of one record length: what was read
    // through it keeps its meaning.
    if (vars::Variable* alias = vars_.find_variable(vars::lower_name(name)); alias && alias->kind == vars::Kind::string) {
        if (vars::Variable* was = vars_.find_relation(vars::lower_name(name))) {
            // The lengths are compared only when both are nonzero, so a length of 0 on either side
            // lets the alias be moved.
            const std::size_t before = vars_.relation_record_length(*was), now = vars_.relation_record_length(*relation);
            if (before != 0 && now != 0 && before != now) throw TarvoError(err::kAliasLength, std::string(target));
        }
    }
    // The alias is a text variable holding the relation's name. names_changed follows the new
    // name.
    vars_.set_text(name, named, globals_mode_);
    vars_.names_changed();
}

void Interpreter::st_set(const Statement& st, int code) {
    if (code == 21 || code == 8) {
        // `.inc NAME` already resolved on an earlier pass.
        if (CachedStatement* m = cache_->memo(vars_); m && m->variable && m->variable->kind == vars::Kind::number) {
            step_number(*m->variable, code == 21);
            return;
        }
    }
    if (code == 38 && st.args.find('=') == std::string_view::npos) {
        // `.setr ALIAS,RELATION`
        auto items = split_list(st.args);
        // The comma form of the alias statement needs exactly two items.
        if (items.size() != 2) throw TarvoError(err::kFlagValue, std::string(trim(st.args)));
        return set_alias(items[0], items[1]);
    }
    const auto items = split_list(st.args);
    for (auto item : items) {
        if (item.empty()) continue;
        std::string_view name = leading_name(item);
        if (name.empty()) throw expr::ExprError(expr::err::kBadOperand, 0, std::string(item));
        if (name.size() + 1 < item.size() && item[name.size()] == '.' && code != 38) {
            // `relation.field`: the field of the relation variable's current record.
            std::string_view target = item.substr(0, name.size() + 1 + leading_name(item.substr(name.size() + 1)).size());
            std::string_view rest = trim(item.substr(target.size()));
            if (rest.starts_with(":=")) rest.remove_prefix(2);
            else if (rest.starts_with("=")) rest.remove_prefix(1);
            rest = trim(rest);
            auto ref = vars_.find(target);
            if (!ref) throw expr::ExprError(expr::err::kMessage, 0, from_utf8(expr::kUndefinedVariable) + " " + std::string(target));
            if (code == 21 || code == 8 || code == 29 || code == 32) {
                if (ref->kind == expr::ValueKind::Text) throw expr::ExprError(expr::err::kOperandKind, 0, std::string(target));
                // Stepping adds or takes away one whole unit at the number's scale. For example,
                // 2.50 has 2 decimals and scaled value 250; one is 100, so it becomes 350, which
                // is 3.50. The flag codes store 1 or 0.
                Number n = vars_.get_number(ref->id);
                std::int64_t one = 1;
                for (int d = 0; d < n.decimals(); ++d) one *= 10;
                if (code == 21 || code == 8) n = Number(n.scaled() + (code == 21 ? one : -one), n.decimals());
                else n = Number(code == 32 ? 1 : 0, 0);
                vars_.set_number(ref->id, n);
                continue;
            }
            // With nothing after the field, the value is empty text for .sets and 0 for the
            // others.
            Value v = rest.empty() ? (code == 31 ? Value::of_text({}) : Value::of_integer(0)) : evaluate(rest);
            if (code == 30 && v.is_text()) throw expr::ExprError(expr::err::kOperandKind, 0, std::string(target));
            if (ref->kind == expr::ValueKind::Text) vars_.set_text(ref->id, v.is_text() ? v.text : v.number.to_string());
            else if (v.is_text()) throw expr::ExprError(expr::err::kOperandKind, 0, std::string(target));
            else vars_.set_number(ref->id, v.number);
            continue;
        }
        std::string_view rest = trim(item.substr(name.size()));
        if (code == 38) {
            if (rest.starts_with(":=")) rest.remove_prefix(2);
            else if (rest.starts_with("=")) rest.remove_prefix(1);
            set_alias(name, trim(rest));
            continue;
        }
        // A '[' after the name marks an array, except for .inc and .dec.
        if (!rest.empty() && rest[0] == '[' && code != 21 && code != 8) {
            set_array(name, rest, code);
            continue;
        }
        if (rest.starts_with(":=")) rest.remove_prefix(2);
        else if (rest.starts_with("=")) rest.remove_prefix(1);
        rest = trim(rest);
        switch (code) {
        case 32: vars_.set_flag(name, true, globals_mode_); break;   // .sett
        case 29: vars_.set_flag(name, false, globals_mode_); break;  // .setf
        case 31: {                                                   // .sets
            Value v = rest.empty() ? Value::of_text({}) : evaluate(rest);
            vars_.set_text(name, v.is_text() ? v.text : v.number.to_string(), globals_mode_);
            break;
        }
        case 30: {  // .setn
            Value v = rest.empty() ? Value::of_integer(0) : evaluate(rest);
            if (v.is_text()) throw expr::ExprError(expr::err::kOperandKind, 0, std::string(name));
            vars_.set_number(name, v.number, globals_mode_);
            break;
        }
        case 21: case 8: {  // .inc / .dec
            vars::Variable* var = vars_.find_variable(name);
            if (!var) throw expr::ExprError(expr::err::kMessage, 0, from_utf8(expr::kUndefinedVariable) + " " + std::string(name));
            if (var->kind != vars::Kind::number) throw expr::ExprError(expr::err::kOperandKind, 0, std::string(name));
            step_number(*var, code == 21);
            // The variable is remembered only for a single-item statement with nothing after the
            // name. It is stored with the current generation, so the next pass of this cached line
            // takes the path at 906.
            if (CachedStatement* m = cache_->statement; m && items.size() == 1 && rest.empty()) {
                m->variable = var;
                m->generation = vars_.generation();
            }
            break;
        }
        default: break;
        }
    }
}

}  // namespace tarvo::interp
