// Loops whose every statement is already resolved run as one list of steps:
// no line is copied, no statement classified, no memo looked up per pass.
// The program is built at a loop's `.end_do` from what the earlier passes
// resolved, and left for the statement-by-statement run as soon as anything
// it relies on changes (variables created or released, a jump asked for, the
// procedure levels, the reader settings).
#include "language/interpreter/loop_program.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "language/expr/arith.h"
#include "language/interpreter/arith_cache.h"
#include "language/interpreter/interpreter.h"
#include "language/interpreter/levels.h"
#include "language/reader/reader_state.h"
#include "language/vocabulary/vocabulary.h"

namespace tarvo::interp {

namespace {

constexpr std::size_t kMaxSteps = 64;

bool is_separator(char c) { return c == ' ' || c == '\t' || c == ';'; }
unsigned char ub(char c) { return static_cast<unsigned char>(c); }

// The statement of `line` that starts at `start`, by its place in the line.
std::optional<std::uint32_t> statement_at(const CachedLine& line, std::size_t start) {
    for (std::uint32_t i = 0; i < line.statements.size(); ++i)
        if (line.statements[i].start == start) return i;
    return std::nullopt;
}

}  // namespace

// The block's comparison with its variables resolved to their numbers;
// false when it is of another shape or reads another kind of variable.
bool Interpreter::direct_comparison(const expr::ArithBlock& block, DirectComparison& out) {
    auto shape = expr::plain_number_comparison(block);
    if (!shape) return false;
    auto resolve = [&](const expr::NumberComparison::Side& side, const Number*& to) {
        if (side.variable < 0) return true;
        const vars::Variable* v = vars_.by_id(side.variable);
        if (!v || v->kind != vars::Kind::number) return false;
        to = &v->number;
        return true;
    };
    out = DirectComparison{};
    out.shape = *shape;
    return resolve(shape->left, out.left) && resolve(shape->right, out.right);
}

// Walks the loop from its `.do(` to the `.end_do` being run, the way reading
// would go on from each statement; null when a statement on the way is not
// one the program can run (`lasting`) or was not yet run and resolved under
// the current generation.
std::shared_ptr<LoopProgram> Interpreter::build_loop_program(CachedLine& end_line, const CachedStatement& end,
                                                            bool& lasting) {
    lasting = false;
    Level& level = *levels_.back();
    if (level.loops.empty()) return nullptr;
    const Level::Loop& head = level.loops.back();
    auto found = level.proc->lines.find(head.mark.offset);
    if (found == level.proc->lines.end()) return nullptr;
    CachedLine* line = &found->second;
    const std::uint64_t generation = vars_.generation();
    auto refuse = [&] {
        lasting = true;
        return nullptr;
    };

    auto program = std::make_shared<LoopProgram>();
    program->generation = generation;
    program->head = line;
    auto head_index = statement_at(*line, head.column);
    if (!head_index) return nullptr;
    program->head_index = *head_index;
    const CachedStatement& start = line->statements[*head_index];
    if (start.plain || start.group != vocabulary::kControl) return refuse();
    std::size_t pos = start.args;
    if (start.code == 55) {
        if (start.generation != generation || !start.block) return nullptr;
        program->condition = start.block;
        program->condition_direct = direct_comparison(*start.block, program->condition_compare);
        pos += start.consumed;
    } else if (start.code != 60) {
        return refuse();
    }

    // The guard whose line is being walked: the steps after it up to the
    // line's end are the ones it passes over.
    std::optional<std::size_t> open_guard;
    for (std::size_t guard = 0; guard < 4 * kMaxSteps; ++guard) {
        const std::string& text = line->text;
        while (pos < text.size() && is_separator(text[pos])) ++pos;
        if (pos >= text.size()) {
            if (open_guard) {
                program->steps[*open_guard].skip =
                    static_cast<std::uint16_t>(program->steps.size() - *open_guard - 1);
                open_guard.reset();
            }
            // On to the next line, as reading straight on would find it.
            line = line->following;
            if (!line) return nullptr;
            pos = 0;
            const std::string& next = line->text;
            if (line->compiled && line->prefix > 0 && !next.empty()) {
                if (ub(next[0]) == 0 && line->prefix >= 2 && next.size() >= 2 && ub(next[1]) == 0) {
                    pos = line->prefix;  // a line without a keyword: read as text
                    continue;
                }
            } else if (!line->compiled) {
                if (!line->label_scanned) return nullptr;
                pos = line->after_label;
                continue;
            } else {
                continue;
            }
        }
        auto index = statement_at(*line, pos);
        if (!index) return nullptr;
        const CachedStatement& s = line->statements[*index];
        if (line == &end_line && &s == &end) {
            if (open_guard) return refuse();  // `.end_do` itself behind a condition
            return program->steps.empty() && !program->condition ? refuse() : program;
        }
        if (program->steps.size() >= kMaxSteps || s.jump) return refuse();
        LoopStep step;
        step.line = line;
        step.index = *index;
        pos = s.end;
        if (s.plain) {
            if (s.generation != generation || !s.block) return nullptr;
            step.kind = LoopStep::Kind::assign;
            step.block = s.block.get();
            program->blocks.push_back(s.block);
        } else if (s.group == vocabulary::kControl && (s.code == 21 || s.code == 8)) {
            if (s.generation != generation || !s.variable || s.variable->kind != vars::Kind::number) return nullptr;
            step.kind = s.code == 21 ? LoopStep::Kind::increment : LoopStep::Kind::decrement;
            step.variable = s.variable;
        } else if (s.group == vocabulary::kControl && (s.code == 16 || s.code == 46)) {
            // `.if(COND) statements` on one line, with no `.else` and no block.
            if (open_guard) return refuse();
            if (s.generation != generation || !s.block) return nullptr;
            const std::size_t rest_at = s.args + s.consumed;
            if (rest_at >= text.size()) return refuse();
            std::string_view rest(text.data() + rest_at, text.size() - rest_at);
            std::size_t first = rest.find_first_not_of(" \t");
            if (first == std::string_view::npos || rest[first] == '{' || rest.substr(first).starts_with(".begin") ||
                rest.substr(first).starts_with("\\\\") || rest.find(".else") != std::string_view::npos ||
                rest.find(".ELSE") != std::string_view::npos || rest.find('{') != std::string_view::npos)
                return refuse();
            step.kind = s.code == 16 ? LoopStep::Kind::guard : LoopStep::Kind::guard_not;
            step.block = s.block.get();
            step.direct = direct_comparison(*s.block, step.compare);
            program->blocks.push_back(s.block);
            open_guard = program->steps.size();
            pos = rest_at;
        } else {
            return refuse();
        }
        program->steps.push_back(step);
    }
    return refuse();
}

void Interpreter::enter_cached_line(CachedLine& line, std::size_t pos) {
    Proc& proc = *levels_.back()->proc;
    line_ = line.text;
    line_mark_ = line.at;
    prefix_ = line.prefix;
    compiled_line_ = line.compiled;
    end_ = line_.size();
    pos_ = pos;
    proc.pos = line.next;
    proc.synced = false;
    line_cached_ = true;
    cache_->line = &line;
}

void Interpreter::place_at(CachedLine& line, std::uint32_t index, std::size_t pos) {
    enter_cached_line(line, pos);
    CachedStatement& s = line.statements[index];
    stmt_start_ = s.start;
    stmt_end_ = s.end;
    stmt_args_ = s.args;
    cache_->statement = &s;
    cache_->classified = &s;
}

bool Interpreter::run_loop_program() {
    CachedStatement* end = cache_->statement;
    CachedLine* end_line = cache_->line;
    if (!end || !end_line || levels_.empty() || settings_.trace) return false;
    const std::uint64_t generation = vars_.generation();
    if (!end->loop || end->loop->generation != generation) {
        end->loop.reset();
        if (end->loop_generation != generation) {
            end->loop_generation = generation;
            end->loop_refused = false;
            end->loop_attempts = 0;
            end->loop_wait = 0;
        }
        if (end->loop_refused) return false;
        if (end->loop_wait > 0) {
            --end->loop_wait;
            return false;
        }
        bool lasting = false;
        end->loop = build_loop_program(*end_line, *end, lasting);
        if (!end->loop) {
            // Statements not yet run (a branch not yet taken) are tried again
            // after a number of passes that doubles with each try.
            end->loop_refused = lasting;
            end->loop_wait = static_cast<std::uint16_t>(1u << std::min<unsigned>(end->loop_attempts, 10));
            if (end->loop_attempts < 255) ++end->loop_attempts;
            return false;
        }
    }
    // Kept alive even if a procedure called from a step rebuilds it.
    std::shared_ptr<LoopProgram> held = end->loop;
    const LoopProgram& program = *held;
    const std::size_t depth = levels_.size();
    const auto& reader = reader_state().settings;
    // Where the run stands, for an error and for leaving: -2 the `.end_do`
    // (the current statement), -1 the condition, else a step.
    long at = -2;
    try {
        for (;;) {
            at = -2;
            loop_pass();
            check_time_limit();
            at = -1;
            if (program.condition && !(program.condition_direct ? program.condition_compare.holds()
                                                                : cache_->machine->run(*program.condition, nullptr))) {
                // The loop ends: the `.do(` runs once more, finds the same
                // (side-effect free) condition false and passes over the body.
                CachedLine& head = *program.head;
                place_at(head, program.head_index, head.statements[program.head_index].start);
                return true;
            }
            for (std::size_t k = 0; k < program.steps.size(); ++k) {
                at = static_cast<long>(k);
                const LoopStep& step = program.steps[k];
                if (step.kind == LoopStep::Kind::increment) {
                    step_number(*step.variable, true);
                    continue;
                }
                if (step.kind == LoopStep::Kind::decrement) {
                    step_number(*step.variable, false);
                    continue;
                }
                if (step.kind == LoopStep::Kind::guard || step.kind == LoopStep::Kind::guard_not) {
                    // A condition has no side effects: nothing to look at afterwards.
                    bool holds = step.direct ? step.compare.holds() : cache_->machine->run(*step.block, nullptr);
                    if (holds != (step.kind == LoopStep::Kind::guard)) k += step.skip;
                    continue;
                }
                // A function called by the assignment may have changed anything.
                cache_->machine->run(*step.block, nullptr);
                if (vars_.generation() != generation || !pending_jump_.empty() || end_session_ ||
                    levels_.size() != depth || reader.substitution || reader.macro_calls || reader.includes ||
                    settings_.trace) {
                    // Something the program relies on changed: the run goes on
                    // statement by statement after this step.
                    if (levels_.size() == depth) {
                        CachedLine& line = *step.line;
                        place_at(line, step.index, line.statements[step.index].end);
                    }
                    return true;
                }
            }
        }
    } catch (...) {
        // Reported at the statement that failed, as if it had run alone.
        if (levels_.size() == depth) {
            if (at == -1) {
                CachedLine& head = *program.head;
                place_at(head, program.head_index, head.statements[program.head_index].end);
            } else if (at >= 0) {
                const LoopStep& step = program.steps[static_cast<std::size_t>(at)];
                place_at(*step.line, step.index, step.line->statements[step.index].end);
            }
        }
        throw;
    }
}

}  // namespace tarvo::interp
