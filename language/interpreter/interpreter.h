#pragma once
// The statement interpreter of one session: statement sources and the
// procedure stack, reading and `;` splitting, classification of compiled and
// text lines, dispatch through the registry, control flow, `.call` frames,
// the error state with `.onerr`, and the runner the RuntimeThread calls.
// A Session part: interp::interpreter(session).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "host/messages/error_log.h"
#include "host/messages/tarvo_error.h"
#include "host/runtime/statement_runner.h"
#include "host/startup/runtime_settings.h"
#include "language/interpreter/registry.h"
#include "language/values/value.h"
#include "language/variables/variable_store.h"
#include "language/vocabulary/vocabulary.h"

namespace tarvo::expr {
class ArithBlock;
}

namespace tarvo {
class Session;
class ReaderEnvironment;
struct ReaderState;
struct RuntimeSetup;
}  // namespace tarvo

namespace tarvo::interp {

inline constexpr int kMaxLevels = 49;
inline constexpr int kMaxLoops = 50;
// Loops and jumps back look for Esc only after this many passes of one
// command, then every kKeyInterval passes: a short loop never takes a key
// typed ahead.
inline constexpr std::uint64_t kPassesBeforeKeys = 1u << 16;
inline constexpr std::uint64_t kKeyInterval = 1u << 12;
inline constexpr int kEscKey = 27;

namespace err {
inline constexpr int kReturnOutside = 6;      // .return with no .gosub or .call open
inline constexpr int kNoMemory = 32;
inline constexpr int kUnknownProcedure = 68;  // no procedure of that name (also: no executor)
inline constexpr int kFlagValue = 100;        // .ift/.iff on a flag that is neither y nor n; .setr to no variable
inline constexpr int kNotRelation = 57;       // .setr naming a variable that is no relation variable
inline constexpr int kAliasLength = 198;      // .setr moving an alias to a relation of another record length
inline constexpr int kLevels = 125;           // more than 49 procedure levels
inline constexpr int kNoBegin = 170;          // condition ends its line, next line is no block
inline constexpr int kBlockEnd = 171;         // end of file inside a skipped block
inline constexpr int kUnknownLabel = 176;     // a jump to a label the procedure does not have
inline constexpr int kNotSubroutine = 224;    // .call to a label that is no subroutine entry
inline constexpr int kParameterSeparator = 225;
inline constexpr int kUnknownOption = 234;    // .enable/.disable word unknown (new syntax)
inline constexpr int kEndCallOutside = 235;
inline constexpr int kGlobalNoFrame = 279;
inline constexpr int kEndDoOutside = 286;
inline constexpr int kLoops = 289;
inline constexpr int kBreakCount = 290;
inline constexpr int kReturnValue = 350;      // .return(VAR) to a call that expects nothing
inline constexpr int kArrayIndex = 307;      // an array index outside the array
inline constexpr int kBraces = 435;           // unbalanced { } on one line
inline constexpr int kTimeLimit = 999;        // the limit set by `end N` has passed
inline constexpr int kInterrupted = 0;        // Esc pressed while a loop ran
}  // namespace err

// Switches of .enable / .disable and the single statements.
struct Settings {
    bool trace = false;
    bool quiet = false;
    bool dialog = false;
    bool binary_search = false;
    bool full_date = false;
    bool local_lock = true;       // lock relation files on local file systems too
    bool radian = false;
    bool screen_updates = true;   // .dd / .ed, display
    bool esc_interrupts = true;   // esc: Esc ends a runaway loop
    int aux_count = 0;            // `qa` / `qa:N`: auxiliary variables created
    std::set<std::string> enabled;  // every word switched on, for the subsystems that read them later
    // The configuration's runtime settings as the session started with them.
    // Those with a live switch (ES and OR in the reader's settings, ED and EQ
    // above) are read from it; F8 and LN are switched by `f8` and `long_name`.
    RuntimeSettingValues line = kDefaultRuntimeSettings;
    int number_digits = 4;        // digits of the number format: 4, 6, 8 or 10
};

// Where a procedure's line was read from: enough to read it again.
struct Mark {
    std::uint64_t offset = 0;
    long line = 0;
};

// What the statement classifier finds: where a statement stands in its line
// and what it is. Used both to run and to skip.
struct StatementPlace {
    int group = 0, code = 0;
    std::size_t start = 0, args = 0, end = 0;  // positions in the line
    bool plain = false;     // no keyword
    bool jump = false;      // resolved compiled jump (group 28-30)
    std::uint32_t target = 0;
};

struct CachedLine;

// The current line and the reading place in it, kept aside while something
// else reads (a called level, a look ahead for `.else`, a procedure run from
// an expression) and given back afterwards.
struct LinePlace {
    std::string line;
    std::size_t pos = 0, end = 0, prefix = 0;
    bool compiled = false;  // the line starts with a statement code
    bool cached = false;    // the line came from the line cache
    CachedLine* cached_line = nullptr;
    Mark mark;              // where the line was read from
};

struct Proc;
struct Level;
struct CachedStatement;
struct LoopProgram;
struct DirectComparison;

class Interpreter {
public:
    Interpreter();
    ~Interpreter();
    Interpreter(const Interpreter&) = delete;
    Interpreter& operator=(const Interpreter&) = delete;

    // --- what executors use ---------------------------------------------------
    Session& session() { return *session_; }
    vars::VariableStore& variables() { return vars_; }
    ReaderState& reader_state();
    // What the line reader needs from this session (variables for substitution,
    // the condition of `#if(`), for readers outside a procedure level (`ktcmp`).
    ReaderEnvironment& reader_environment();
    Settings& settings() { return settings_; }

    // Value of an arithmetic expression (the arithmetic-block language).
    Value evaluate(std::string_view expression);
    // Runs assignments of the arithmetic-block language.
    void assign(std::string_view statements);
    // A statement condition starting at its '(' (or a bare operand list);
    // `consumed` gets the bytes read.
    bool condition(std::string_view text, std::size_t* consumed = nullptr);
    // Value substitution of a text as the settings say.
    std::string substitute(std::string_view text);

    // Output: a new line on the screen's text rows.
    void write_line(std::string_view text);
    // A line of the trace (secrets masked).
    void trace_line(std::string_view text);
    // A question: shows `prompt` on a new line and reads the answer.
    std::string ask(std::string_view prompt);
    // The procedure read a key itself: a loop that waits for keys is no
    // runaway loop, so Esc is left to the procedure.
    void keys_read() { loop_passes_ = 0; }

    // The rest of the current line from the statement's arguments on (for
    // statements that take `;` as part of their text); the line is used up.
    std::string_view take_rest_of_line();
    // The next answer line of an operation run from a procedure: the next line
    // of the current procedure, after substitution. nullopt at the line that
    // starts with `%` (which is used up) or at the end of the file; it stays
    // nullopt until the next statement. Outside a procedure always nullopt.
    std::optional<std::string> next_answer_line();
    // Passes over the answer lines not yet read, up to and including the `%`
    // line, so that none of them runs as a statement.
    void skip_answer_lines();
    // The next line of a definition that follows its statement in the
    // procedure (`.pdmenc` items), unsubstituted; nullopt at the line that
    // starts with `$` (which is used up), at the end of the file, or outside a
    // procedure.
    std::optional<std::string> next_definition_line();
    // The next line of a block that follows its statement in the procedure up
    // to the line that starts with `closing` (`.btb` ... `.etb`), unsubstituted;
    // nullopt at the closing line (used up) and outside a procedure; the end
    // of the file before it is error 171.
    std::optional<std::string> next_block_line(std::string_view closing);

    // `.macro NAME params`: stores the macro whose body follows in the running
    // procedure up to `.end_macro` (the procedure goes on after it); `.macro #`
    // deletes every macro.
    void define_macro(std::string_view rest);
    // `##NAME args` run as a statement: the macro's body lines are read next.
    void call_macro(std::string_view text);

    // Runs a procedure by name (`name args`) as a new level; kind 0 or 2.
    // `prefer_compiled`: the extension order of a compiled caller (by default
    // the running level's).
    void start_procedure(std::string_view command, int kind = 0, std::optional<bool> prefer_compiled = {});
    // Runs `.call name()` (how 0) or `.gosub name` (how 1) from inside the
    // expression of the running statement, which goes on afterwards; how 2
    // jumps to the label once that statement has ended. An error of the
    // procedure is an error of the calling statement.
    void run_from_expression(std::string_view name, int how);
    // Ends the session after the current statement (`bye`, `exit`).
    void end_session() { end_session_ = true; }
    // `end N`: a time limit of N seconds (negative: counted from now; 0 none).
    void set_time_limit(long seconds);
    // The moment that limit passes; nullopt when none is set.
    std::optional<std::chrono::steady_clock::time_point> time_limit_deadline() const { return deadline_; }
    // A pause of a procedure (`.delay`, `wait`): Esc ends it while breaks are
    // enabled, and the time limit and a stop request end it as they end a
    // statement; keys typed meanwhile stay for the procedure.
    void pause_for(std::chrono::milliseconds length);

    // --- lines by number (procedure forms go back to their fields' lines) -------
    // Continues at line `line` (1-based) of the running procedure after the
    // current statement; a jump like `.goto`. False when there is no such line.
    bool continue_at_line(long line);

    bool in_procedure() const;
    bool current_compiled() const;
    std::string procedure_name() const;
    long line_number() const;
    int level_count() const;

    // Where procedures are looked for (semicolon-separated DOS paths); empty: the current directory.
    std::string procedure_search_path;
    // Station number for per-station files ("chb000.his").
    int station = 0;
    // Linux path of a procedure `name` (extension order as the caller's kind
    // says); nullopt when none.
    std::optional<std::string> find_procedure(std::string_view name, bool prefer_compiled) const;

    // --- worker RuntimeThreads -----------------------------------------------
    // `.begin_thr`: the lines up to the matching `.end_thr` become the
    // procedure "threadNN.bak" that a worker runs in the background.
    void begin_worker();
    // `.wait_thr`: waits until every worker of this session has ended.
    void wait_workers();
    // Asks a worker's interpreter to stop before its next statement.
    void request_stop() { stop_requested_ = true; }

    // --- the runner -----------------------------------------------------------
    int run(int entry_mode);
    void bind(Session& session);

    // The report of an error that reached the recovery point: message line,
    // procedure name and line, the line with `^`, and the error history.
    void report(const TarvoError& error);

private:
    friend struct ControlStatements;
    struct Current;

    int run_commands(int entry_mode);
    bool next_statement(Statement& st);
    bool read_line();
    bool read_source_line(Proc& proc);
    void sync(Proc& proc);
    vocabulary::Match lookup_cached(std::string_view text, std::size_t column);
    void execute(const Statement& st);
    void execute_control(const Statement& st);
    void execute_plain_line(std::string_view text);
    bool run_bare_command(std::string_view word);
    bool handle_error(const TarvoError& e);
    void check_time_limit();
    // One pass back to a loop head or jump target: Esc ends a runaway loop.
    void loop_pass();

    // Levels.
    void push_level(int kind, std::shared_ptr<Proc> proc);
    void pop_level();
    void exit_file_level();
    void return_to_caller();

    // Positions.
    LinePlace line_place() const;
    void set_line_place(LinePlace place);
    Mark mark() const;
    void rewind(const Mark& m);
    void goto_label(std::string_view name);
    void take_pending_jump();
    void scan(Proc& proc);
    void goto_offset(std::uint32_t offset);

    // Control statements.
    void st_if(const Statement& st, int code);
    void after_condition(bool holds, std::size_t rest_at);
    void skip_block();
    void enter_block();
    bool peek_else_block();
    void st_do(const Statement& st, bool unconditional);
    void st_end_do(bool pass_ends);
    // The loop's passes as one program (loop_program.cpp); false when the
    // loop has to run statement by statement.
    bool run_loop_program();
    // Null when the body cannot run as a program; `lasting` tells whether that
    // holds until the variables change (a statement of another kind).
    std::shared_ptr<LoopProgram> build_loop_program(CachedLine& end_line, const CachedStatement& end, bool& lasting);
    bool direct_comparison(const expr::ArithBlock& block, DirectComparison& out);
    // Makes a cached line current, read on from `pos`; the file goes on after it.
    void enter_cached_line(CachedLine& line, std::size_t pos);
    // The same, with its statement `index` as the one run.
    void place_at(CachedLine& line, std::uint32_t index, std::size_t pos);
    void st_break(const Statement& st);
    void skip_loops(int depth);
    void st_call(const Statement& st, std::optional<std::uint32_t> resolved);
    void st_return(const Statement& st);
    void st_enable(const Statement& st, bool on);
    void st_set(const Statement& st, int code);
    void set_alias(std::string_view name, std::string_view target);
    void aux_declare(int count);
    void set_array(std::string_view name, std::string_view rest, int code);

    using Raw = StatementPlace;
    bool next_raw(Raw& r);
    std::size_t statement_end(std::size_t from) const;

    Session* session_ = nullptr;
    ReaderState* reader_state_ = nullptr;
    std::unique_ptr<ReaderEnvironment> reader_env_;
    vars::VariableStore vars_;
    Settings settings_;
    std::vector<std::unique_ptr<Level>> levels_;

    // The current line.
    std::string line_;
    std::size_t pos_ = 0, end_ = 0;
    Mark line_mark_;               // where the current line was read from
    bool compiled_line_ = false;   // line_ starts with a statement code
    bool line_cached_ = false;     // line_ came from (or went into) the line cache
    std::size_t prefix_ = 0;
    std::size_t stmt_start_ = 0;   // start of the statement being run
    std::size_t stmt_end_ = 0;
    std::size_t stmt_args_ = 0;    // where its arguments begin

    // Error state.
    std::string onerr_label_;
    std::size_t onerr_depth_ = 0;  // procedure levels when .onerr was given: errors deeper return there
    // The handler runs: an error now ends the procedure instead of entering
    // the handler again, until `.onerr` sets (or removes) a handler anew.
    bool onerr_handling_ = false;
    bool globals_mode_ = false;  // between .bglobal and .eglobal
    int block_depth_ = 0;
    bool peeking_ = false;       // reading ahead: the trace does not echo        // blocks entered and not yet ended, for the trace
    bool end_session_ = false;
    std::atomic<bool> stop_requested_{false};
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    bool answers_ended_ = false;  // the `%` line of the running operation was read
    std::uint64_t loop_passes_ = 0;  // loop passes and jumps of the running command
    // For the report: where the last error happened.
    std::string error_procedure_;
    long error_line_ = 0;
    std::string error_text_;
    std::size_t error_column_ = 0;
    std::vector<ProcedureLevel> error_levels_;  // outermost first, for the error log

    // A jump asked for by jump(name), done when its statement ends.
    std::string pending_jump_;
    std::size_t pending_jump_depth_ = 0;

    struct ArithCache;
    std::unique_ptr<ArithCache> cache_;
};

// The interpreter of a session (created and bound on first use).
Interpreter& interpreter(Session& session);

// Runner for the RuntimeThread.
int run_statements(Session& session, int entry_mode);

// Starts the session in the configured state: substitution, old syntax,
// display and quiet switched as the settings say, the rest kept for `$flg`.
void start_with_settings(Interpreter& in, const RuntimeSettingValues& line, int number_digits);

// Plugs the interpreter into a RuntimeThread's set-up: runner, error report;
// the built-in statements are registered once.
void install(RuntimeSetup& setup, std::string procedure_search_path, int station);

// Registration of the statement executors this module owns (called by install()).
void register_builtin_statements();

}  // namespace tarvo::interp
