#include "relations/operations/install.h"

#include "host/runtime/session.h"
#include "language/blocks/loop_guard.h"
#include "language/interpreter/interpreter.h"
#include "relations/operations/block_answers.h"
#include "language/vocabulary/vocabulary.h"
#include "relations/operations/command_runner.h"
#include "relations/operations/command_table.h"
#include "relations/operations/selection_modes.h"
#include "relations/operations/statement_answers.h"
#include "relations/session/session_relations.h"
#include "relations/sharing/sharing_settings.h"

namespace tarvo::ops {
namespace {

// While a command runs, a damaged record it reads is error 339 (it ends the
// command) instead of the mark the relation variables read in $filerr;
// files opened before keep the report they were opened with.
class ThrowDamageScope {
public:
    explicit ThrowDamageScope(rel::RelationContext& ctx) : ctx_(ctx), saved_(std::move(ctx.report)) { ctx_.report = nullptr; }
    ~ThrowDamageScope() { ctx_.report = std::move(saved_); }
    ThrowDamageScope(const ThrowDamageScope&) = delete;
    ThrowDamageScope& operator=(const ThrowDamageScope&) = delete;

private:
    rel::RelationContext& ctx_;
    std::function<void(const TarvoError&)> saved_;
};

// While `akk`, `ari` and `zuz` run, a lock another station holds is waited
// for without reporting error 28 between the rounds of tries.
class QuietLockScope {
public:
    QuietLockScope(rel::SharingSettings& settings, int command)
        : settings_(settings), saved_(settings.quiet_retries) {
        if (command == kAkk || command == kAri || command == kZuz) settings_.quiet_retries = true;
    }
    ~QuietLockScope() { settings_.quiet_retries = saved_; }
    QuietLockScope(const QuietLockScope&) = delete;
    QuietLockScope& operator=(const QuietLockScope&) = delete;

private:
    static constexpr int kAkk = 0, kAri = 1, kZuz = 24;
    rel::SharingSettings& settings_;
    bool saved_;
};

void execute(interp::Interpreter& in, const interp::Statement& st) {
    // The session's one relation context: its search path, settings and hooks.
    rel::RelationContext& relations = rel::session_relations(in.session()).context();
    ThrowDamageScope damage(relations);
    print::CallbackOutput out([&in](std::string_view line) { in.write_line(line); });
    CommandEnvironment env;
    env.relations = &relations;
    env.output = &out;
    env.list_outputs = in.session().find_part<print::ListOutputs>();
    StatementAnswers answers(in, st.args);
    // Answer lines the command did not read must not run as statements.
    const bool from_procedure = in.in_procedure();
    // Count-block loops of the command stop on Esc and at the run's time limit.
    LoopPassScope loop_pass(blocks::loop_guard_for(in));
    // Selections of the command follow the procedure's dialog and binary_search options.
    SelectionModesScope selection_modes({in.settings().dialog, in.settings().binary_search});
    const int command = command_number_of_code(st.code);
    QuietLockScope quiet(rel::session_relations(in.session()).sharing(), command);
    try {
        run_command(command, answers, env);
    } catch (...) {
        if (from_procedure) in.skip_answer_lines();
        throw;
    }
    if (from_procedure) in.skip_answer_lines();
}

}  // namespace

void register_statements() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    interp::register_group(vocabulary::kOperations, execute);
    interp::register_group(vocabulary::kOperationWords, execute);
}

void install(RuntimeSetup&) { register_statements(); }

}  // namespace tarvo::ops
