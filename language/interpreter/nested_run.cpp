// Procedures run from inside an expression: call(name), gsb(name) and
// jump(name). The statement whose expression called the function is half
// done, so everything it reads afterwards is kept aside while the procedure
// runs as new levels, and given back once those levels have ended.
#include <memory>
#include <string>
#include <utility>

#include "host/messages/tarvo_error.h"
#include "language/expr/arith.h"
#include "language/interpreter/arith_cache.h"
#include "language/interpreter/interpreter.h"
#include "language/interpreter/levels.h"
#include "language/variables/variable_store.h"

namespace tarvo::interp {

namespace {

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

void Interpreter::take_pending_jump() {
    if (pending_jump_.empty()) return;
    std::string label = std::move(pending_jump_);
    pending_jump_.clear();
    // The level that asked has ended meanwhile: nothing left to jump in.
    if (levels_.size() != pending_jump_depth_) return;
    goto_label(label);
}

void Interpreter::run_from_expression(std::string_view raw_name, int how) {
    std::string name(trimmed(raw_name));
    if (how == 2) {
        // The expression finishes first; the jump replaces the rest of the line.
        if (levels_.empty() || name.empty()) throw TarvoError(err::kUnknownLabel, name);
        pending_jump_ = vars::lower_name(name);
        pending_jump_depth_ = levels_.size();
        return;
    }
    if (name.empty()) throw TarvoError(how == 1 ? err::kUnknownLabel : err::kUnknownProcedure);

    // The calling statement's views point into line_: its buffer is kept
    // aside untouched and handed back, so they stay valid.
    LinePlace held = line_place();
    held.line.swap(line_);
    const std::size_t stmt_start = stmt_start_, stmt_end = stmt_end_, stmt_args = stmt_args_;
    const bool answers_ended = answers_ended_;
    CachedStatement* statement = cache_->statement;
    CachedStatement* classified = cache_->classified;
    // The compiled expression being evaluated stays alive even if the
    // procedure runs the same statement again and compiles it anew.
    std::shared_ptr<expr::ArithBlock> pinned = statement ? statement->block : nullptr;
    // The machine evaluating that expression is in the middle of it: the
    // procedure gets a machine of its own.
    std::unique_ptr<expr::ArithMachine> outer_machine = std::move(cache_->machine);
    cache_->machine = std::make_unique<expr::ArithMachine>(&cache_->aux);
    std::string outer_jump = std::move(pending_jump_);
    const std::size_t outer_jump_depth = pending_jump_depth_;
    pending_jump_.clear();

    const std::size_t depth = levels_.size();
    auto give_back = [&] {
        cache_->machine = std::move(outer_machine);
        pending_jump_ = std::move(outer_jump);
        pending_jump_depth_ = outer_jump_depth;
        if (levels_.size() != depth) {
            // The procedure ended the caller's level too (`.exit`): the rest of
            // the line is not run.
            line_ = std::move(held.line);
            pos_ = end_ = line_.size();
            return;
        }
        set_line_place(std::move(held));
        stmt_start_ = stmt_start;
        stmt_end_ = stmt_end;
        stmt_args_ = stmt_args;
        answers_ended_ = answers_ended;
        cache_->statement = statement;
        cache_->classified = classified;
    };

    try {
        if (how == 1) {
            if (levels_.empty()) throw TarvoError(err::kUnknownLabel, name);
            push_level(1, levels_.back()->proc);
            goto_label(name);
        } else if (levels_.empty()) {
            start_procedure(name, 2);
        } else {
            Statement call;
            call.group = vocabulary::kControl;
            call.code = 45;
            call.args = name;
            st_call(call, std::nullopt);
        }
        Statement st;
        while (levels_.size() > depth && !end_session_) {
            try {
                check_time_limit();
                if (!next_statement(st)) {
                    // The end of the file ends what was started here, never the caller.
                    std::size_t owner = levels_.size();
                    while (owner > 0 && !levels_[owner - 1]->owns_file) --owner;
                    if (owner == 0 || owner - 1 < depth) {
                        while (levels_.size() > depth) pop_level();
                    } else {
                        exit_file_level();
                    }
                    continue;
                }
                execute(st);
                take_pending_jump();
            } catch (const TarvoError& e) {
                // An `.onerr` the procedure set itself catches the error inside
                // it, as after a `.call`; the caller's handler is for the caller.
                // An error of a running handler unwinds too: the caller's handler may take it.
                if (onerr_label_.empty() || onerr_handling_ || onerr_depth_ <= depth || levels_.size() <= depth) throw;
                if (!handle_error(e)) throw;
            }
        }
    } catch (...) {
        // Unwound as an error of the calling statement.
        while (levels_.size() > depth) pop_level();
        give_back();
        throw;
    }
    give_back();
}

}  // namespace tarvo::interp
