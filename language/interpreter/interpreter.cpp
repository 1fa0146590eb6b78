/*
 * Runs a session's statements, both the one line typed at the "TI:" prompt and whole procedure
 * files. read_line and read_source_line fetch text or compiled lines through the current level's
 * LineReader; next_raw splits them into classified statements; execute hands each to control flow,
 * a registered executor, or arithmetic compiled by ArithCache. Running procedures form a stack of
 * levels: push_level saves the caller's line place and pop_level restores it, so a caller resumes
 * mid-line. Repeated lines, keyword lookups and compiled arithmetic are cached, and the arithmetic
 * is dropped whenever the variable store's generation changes. Errors go to an `.onerr` label via
 * handle_error, or to report, which writes the screen rows and the error log.
 */
#include "language/interpreter/interpreter.h"
#include "language/interpreter/arith_cache.h"
#include "language/interpreter/function_hooks.h"
#include "language/interpreter/levels.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <new>
#include <thread>
#include <unordered_map>
#include <utility>

#include "platform/codepages/code_page.h"
#include "host/keyboard/pause_request.h"
#include "host/messages/error_log.h"
#include "host/messages/error_report.h"
#include "host/messages/messages.h"
#include "host/messages/secret_mask.h"
#include "host/port/end_of_run.h"
#include "host/port/host_port.h"
#include "host/runtime/builtin_prompt.h"
#include "host/runtime/runtime_state.h"
#include "host/runtime/runtime_thread.h"
#include "host/runtime/session.h"
#include "language/compiler/compiled_procedure.h"
#include "language/expr/arith.h"
#include "language/expr/expr_error.h"
#include "language/expr/statement_condition.h"
#include "language/format/format_context.h"
#include "language/interpreter/procedure_source.h"
#include "language/reader/line_reader.h"
#include "language/reader/reader_environment.h"
#include "language/reader/reader_state.h"
#include "language/vocabulary/vocabulary.h"
#include "platform/files/path_mapper.h"

namespace tarvo::interp {

namespace voc = vocabulary;



namespace {

// Only space and tab count as blanks, so a carriage return or other control byte stays part of the
// text.
bool is_blank(char c) { return c == ' ' || c == '\t'; }
// The cast makes bytes from 0x80 up compare as 128..255 instead of as negative chars.
unsigned char ub(char c) { return static_cast<unsigned char>(c); }

// Every byte from 0x80 up counts as a name character, and so does `$`; scanners that must stop at
// `$` test for it separately.
bool is_name_char(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '$' || c == '_' ||
           c >= 0x80;
}

// Returns a view into `s`, so the caller's text must outlive the result; only spaces and tabs are
// removed.
std::string_view trim(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

std::string lower(std::string_view s) { return vars::lower_name(s); }

// The name at the start of `s` (letters, digits, `$`, `_`).
std::string_view leading_name(std::string_view s) {
    // Example: "ab$1=3" gives "ab$1"; text that starts with a blank or an operator gives an empty
    // view.
    std::size_t i = 0;
    while (i < s.size() && is_name_char(ub(s[i]))) ++i;
    return s.substr(0, i);
}

// The target of an assignment at the start of `s`: a name, or `name.field`.
std::string_view leading_target(std::string_view s) {
    // Example: "rec.x=5" gives "rec.x", while "rec.=5" gives "rec" because the field after the dot
    // is empty; a dot as the last character is never taken.
    std::string_view name = leading_name(s);
    if (!name.empty() && name.size() + 1 < s.size() && s[name.size()] == '.') {
        std::string_view field = leading_name(s.substr(name.size() + 1));
        if (!field.empty()) return s.substr(0, name.size() + 1 + field.size());
    }
    return name;
}

// The variable environment of the line reader: values for substitution.
class SessionReaderEnvironment final : public ReaderEnvironment {
public:
    // Keeps a reference only, so the interpreter must outlive every environment made for it.
    explicit SessionReaderEnvironment(Interpreter& interp) : interp_(interp) {}
    // Element references, `name.field` references and plain names are answered in that order; an
    // unknown variable or an index out of range gives no value instead of an error.
    std::optional<Value> variable(const SubstitutionRef& ref) override {
        if (ref.element) {
            // An array element, counted from 1.
            const vars::Variable* v = interp_.variables().find_variable(ref.name);
            if (!v) return std::nullopt;
            // Example: element 1 maps to index 0; element 0 or a negative element is turned away
            // on the next line before the index is used.
            std::size_t i = static_cast<std::size_t>(*ref.element - 1);
            if (*ref.element < 1) return std::nullopt;
            // Number arrays hold numbers, while flag arrays and string arrays both keep their
            // items as texts; any other kind has no elements to give.
            if (v->kind == vars::Kind::number_array)
                return i < v->numbers.size() ? std::optional<Value>(Value::of_number(v->numbers[i])) : std::nullopt;
            if (v->kind == vars::Kind::flag_array)
                return i < v->texts.size() ? std::optional<Value>(flag_value(v->texts[i])) : std::nullopt;
            if (v->kind == vars::Kind::string_array)
                return i < v->texts.size() ? std::optional<Value>(Value::of_text(v->texts[i])) : std::nullopt;
            return std::nullopt;
        }
        // A field is looked up under the combined name, so "rec" with field "x" reads the variable
        // stored as "rec.x".
        if (!ref.field.empty()) return interp_.variables().value(ref.name + "." + ref.field);
        // A flag goes to substitution as a flag: `%l` and the width choose its words.
        if (const vars::Variable* v = interp_.variables().find_variable(ref.name); v && v->kind == vars::Kind::flag)
            return flag_value(v->text);
        return interp_.variables().value(ref.name);
    }
    Value evaluate(std::string_view expression) override { return interp_.evaluate(expression); }
    bool condition(std::string_view text) override { return interp_.condition(text); }
    // Only the single letters y, Y, a and A count as true; an empty text or any longer word gives
    // false.
    static Value flag_value(std::string_view letter) {
        return Value::of_flag(letter == "y" || letter == "Y" || letter == "a" || letter == "A");
    }
    // The text is stored through the variable store, and the result is always true.
    bool assign_string(std::string_view name, std::string_view value) override {
        interp_.variables().set_text(name, value);
        return true;
    }
    // Interpreter::ask always returns a string, so this optional always holds an answer.
    std::optional<std::string> ask_answer(std::string_view prompt) override { return interp_.ask(prompt); }

private:
    Interpreter& interp_;
};

// Position of the ')' that closes the '(' at `open`, or npos.
std::size_t closing_paren(std::string_view s, std::size_t open) {
    // Counts depth from `open`, and parentheses inside double quotes are ignored. Example: in
    // "(a>(b)) x" with open 0, depth reaches 2 at index 3 and falls back to 0 at index 6, which is
    // returned. When the brackets never balance, npos comes back.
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

// Removes `<* ... *>` comments; `open` carries a comment over line ends.
std::string strip_comments(std::string_view line, bool& open) {
    // `quoted` is reset on every call, but `open` is the caller's, so a `<*` left unclosed on one
    // line keeps the following lines dropped until `*>`. Example: "a <* b *> c" becomes "a  c".
    std::string out;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (open) {
            if (line[i] == '*' && i + 1 < line.size() && line[i + 1] == '>') {
                open = false;
                ++i;
            }
            continue;
        }
        if (line[i] == '"') quoted = !quoted;
        // A `<*` inside quotes or right after a backslash is kept as text.
        if (!quoted && line[i] == '<' && i + 1 < line.size() && line[i + 1] == '*' && (i == 0 || line[i - 1] != '\\')) {
            open = true;
            ++i;
            continue;
        }
        out.push_back(line[i]);
    }
    return out;
}

// `name` -> `[name]` for each name of an existing variable outside quotes
// and not already bracketed, called as a function or a system variable.
std::string bracket_variables(std::string_view text, vars::VariableStore& store) {
    // Text between a pair of `"` or a pair of `@` is copied untouched. Example: with a variable x,
    // "x+1)" becomes "[x]+1)", while an unknown name passes through as written.
    std::string out;
    out.reserve(text.size() + 8);
    char quote = 0;
    for (std::size_t i = 0; i < text.size();) {
        char c = text[i];
        if (quote) {
            out.push_back(c);
            if (c == quote) quote = 0;
            ++i;
            continue;
        }
        if (c == '"' || c == '@') {
            quote = c;
            out.push_back(c);
            ++i;
            continue;
        }
        // A name starts only with a letter or underscore that follows no name character, `[` or
        // `.`. This leaves names already in brackets, fields after a dot, and the tails of `$`
        // system names as they are.
        bool starts = ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') &&
                      (i == 0 || !(is_name_char(ub(text[i - 1])) || text[i - 1] == '[' || text[i - 1] == '.'));
        if (!starts) {
            out.push_back(c);
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < text.size() && is_name_char(ub(text[j])) && text[j] != '$') ++j;
        std::string_view name = text.substr(i, j - i);
        // A name followed directly by `(` is a function call and stays bare.
        bool call = j < text.size() && text[j] == '(';
        // `relation.field` stays bare: the block language reads it as a field.
        bool dotted = j + 1 < text.size() && text[j] == '.' && store.find_relation(name);
        // Only variables that exist when the text is compiled get brackets, which is why the cache
        // is dropped when the store's generation changes.
        if (!call && !dotted && store.find_variable(name)) {
            out += '[';
            out.append(name);
            out += ']';
        } else {
            out.append(name);
        }
        i = j;
    }
    return out;
}

}  // namespace

// Compiles a parenthesised condition's inner text when it is purely numeric. The result is null
// when it is not numeric or fails to compile, and that null is cached too, so a second look
// quickly sends the text to the statement condition.
std::shared_ptr<expr::ArithBlock> Interpreter::ArithCache::condition(std::string_view inner, vars::VariableStore& store) {
    // Any change of the store's generation invalidates both maps together, because bracketing and
    // numeric_only both depend on which variables exist.
    if (generation != store.generation()) {
        blocks.clear();
        conditions.clear();
        generation = store.generation();
    }
    std::string key(inner);
    auto it = conditions.find(key);
    if (it != conditions.end()) return it->second;
    std::shared_ptr<expr::ArithBlock> block;
    if (numeric_only(inner, store)) {
        try {
            std::string source = bracket_variables(inner, store);
            expr::LineCursor in{source};
            expr::ArithOptions options;
            options.variables = &store;
            options.aux = &aux;
            char end = 0;
            // The compiler may stop before the end of the text; the following check accepts the
            // block only when nothing but blanks is left.
            auto compiled = expr::compile_arithmetic(in, expr::ArithMode::Condition, options, &end);
            in.skip_blanks();
            if (in.at_end()) block = compiled;
        } catch (const TarvoError&) {
            block.reset();
        }
    }
    // When second_sighting(key) says no, the block is used but not stored.
    if (!second_sighting(key)) return block;
    // Past 4096 entries the whole map is emptied rather than trimmed one entry at a time.
    if (conditions.size() > 4096) conditions.clear();
    conditions.emplace(std::move(key), block);
    generation = store.generation();
    return block;
}

// Accepts digits, spaces, `< > = ! + - * / .`, parentheses, and names of existing number
// variables. Tabs, quotes, `$` names, flags, texts, unknown names and words such as connectives
// all reject. Example: "x > 3" passes when x is a number variable and fails when x is a string.
bool Interpreter::ArithCache::numeric_only(std::string_view text, vars::VariableStore& store) {
    for (std::size_t i = 0; i < text.size();) {
        char c = text[i];
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') {
            std::size_t j = i;
            while (j < text.size() && is_name_char(ub(text[j])) && text[j] != '$') ++j;
            const vars::Variable* v = store.find_variable(text.substr(i, j - i));
            if (!v || v->kind != vars::Kind::number) return false;
            i = j;
            continue;
        }
        if (!((c >= '0' && c <= '9') || c == ' ' || c == '<' || c == '>' || c == '=' || c == '!' || c == '+' ||
              c == '-' || c == '*' || c == '/' || c == '.' || c == '(' || c == ')'))
            return false;
        ++i;
    }
    return true;
}

// Compiles `text` in `mode` and may store the block under a key that starts with the mode's number
// as a character. The same text compiled in two modes therefore gets two entries. Compile errors
// propagate, and nothing is stored for them.
std::shared_ptr<expr::ArithBlock> Interpreter::ArithCache::get(std::string_view text, expr::ArithMode mode,
                                                               vars::VariableStore& store) {
    if (generation != store.generation()) {
        blocks.clear();
        conditions.clear();
        generation = store.generation();
    }
    std::string key;
    key.reserve(text.size() + 1);
    key.push_back(static_cast<char>('0' + static_cast<int>(mode)));
    key.append(text);
    auto it = blocks.find(key);
    if (it != blocks.end()) return it->second;
    // At statement level a plain name is a variable: the block language
    // writes variables in brackets, so they are put in here.
    std::string source = bracket_variables(text, store);
    expr::LineCursor in{source};
    expr::ArithOptions options;
    options.variables = &store;
    options.aux = &aux;
    // Throws TarvoError on bad syntax; the caller's error handling takes it from there.
    auto block = expr::compile_arithmetic(in, mode, options);
    if (!second_sighting(key)) return block;
    if (blocks.size() > 4096) blocks.clear();
    blocks.emplace(std::move(key), block);
    // Compiling may not create variables, but keep the cache honest.
    generation = store.generation();
    return block;
}

// Example: for "  (x>1) goto a" the opening bracket is at 2 and the closing one at 6, so
// `consumed` becomes 7 when the inner "x>1" compiles. `consumed` is left untouched on every null
// return.
std::shared_ptr<expr::ArithBlock> Interpreter::ArithCache::numeric_condition(std::string_view text,
                                                                             vars::VariableStore& store,
                                                                             std::size_t* consumed) {
    std::size_t lead = 0;
    while (lead < text.size() && is_blank(text[lead])) ++lead;
    if (lead >= text.size() || text[lead] != '(') return nullptr;
    std::size_t close = closing_paren(text, lead);
    if (close == std::string_view::npos) return nullptr;
    if (trim(text.substr(lead + 1, close - lead - 1)).empty()) return nullptr;  // `()`: the statement condition's
    auto block = condition(text.substr(lead + 1, close - lead - 1), store);
    if (block) *consumed = close + 1;
    return block;
}

// Tries the compiled block stored for the current statement first, then compiles one and stores it
// with its length and generation. The next pass over the same cached statement then skips parsing
// altogether. No value means the caller must evaluate the condition another way.
std::optional<bool> Interpreter::ArithCache::statement_condition(std::string_view text, vars::VariableStore& store,
                                                                std::size_t* consumed) {
    // memo(store) presumably checks the stored generation; `statement` is the CachedStatement that
    // next_statement chose.
    if (CachedStatement* m = memo(store); m && m->block) {
        *consumed = m->consumed;
        return machine->run(*m->block, nullptr);
    }
    std::size_t used = 0;
    auto block = numeric_condition(text, store, &used);
    if (!block) return std::nullopt;
    if (statement) {
        statement->block = block;
        statement->consumed = used;
        statement->generation = store.generation();
    }
    *consumed = used;
    return machine->run(*block, nullptr);
}

// The machine and every compiled block share the cache's aux storage, which aux_declare sizes.
Interpreter::Interpreter() : cache_(std::make_unique<ArithCache>()) {
    cache_->machine->set_aux(&cache_->aux);
    // The system variables the interpreter itself reports through.
    vars_.set_system_number("$strlen", 0);
    vars_.set_system_number("$filerr", 0);
    vars_.set_system_flag("$eof", true);
    vars_.set_system_number("$poc1", 0);
    vars_.set_system_number("$poc2", 0);
    vars_.set_system_number("$exstat", 0);
    vars_.set_system_number("$symtyp", 0);
    vars_.set_system_flag("$alphan", false);
    vars_.set_system_flag("$number", false);
}

Interpreter::~Interpreter() = default;

// Stores a plain pointer, so the session must outlive the interpreter's use of it; interpreter()
// binds again on every lookup.
void Interpreter::bind(Session& session) { session_ = &session; }

// Fetched lazily from the session and kept; bind must have run first.
ReaderState& Interpreter::reader_state() {
    if (!reader_state_) reader_state_ = &session_->part<ReaderState>();
    return *reader_state_;
}

// One environment per interpreter, created on first use, for command-line readers such as an empty
// macro definition.
ReaderEnvironment& Interpreter::reader_environment() {
    if (!reader_env_) reader_env_ = std::make_unique<SessionReaderEnvironment>(*this);
    return *reader_env_;
}

// Every caller gets the session's interpreter bound to that same session, so session_ is set
// before any method runs.
Interpreter& interpreter(Session& session) {
    auto& interp = session.part<Interpreter>();
    interp.bind(session);
    return interp;
}

int run_statements(Session& session, int entry_mode) { return interpreter(session).run(entry_mode); }

// --- expressions ---------------------------------------------------------------

Value Interpreter::evaluate(std::string_view expression) {
    // A single quoted literal with no inner quote returns its text without compiling. Example:
    // "abc" in quotes gives abc, while "a"+"b" has a quote at index 2 and goes to the compiler.
    expression = trim(expression);
    if (expression.size() >= 2 && expression.front() == '"' && expression.back() == '"' &&
        expression.find('"', 1) == expression.size() - 1)
        return Value::of_text(std::string(expression.substr(1, expression.size() - 2)));
    std::string text(expression);
    // A `)` is appended for the Parenthesized mode, and the cache key includes it, so "x" is
    // stored as "x)" under that mode.
    text += ')';
    auto block = cache_->get(text, expr::ArithMode::Parenthesized, vars_);
    cache_->machine->run(*block, nullptr);
    // The type of the last value the machine produced decides whether text or a number is
    // returned.
    if (cache_->machine->last_is_text()) return Value::of_text(std::string(cache_->machine->last_text()));
    return Value::of_number(cache_->machine->last_number());
}

void Interpreter::aux_declare(int count) { cache_->aux.declare(count); }

// Called once per process by install; each executor receives the running interpreter and the
// classified statement.
void register_builtin_statements() {
    // Control statements and variables are run by the interpreter itself;
    // the other groups register from their own modules. Here: the worker
    // statements of group 3.
    register_executor(voc::kWindows, 93, [](Interpreter& in, const Statement&) { in.begin_worker(); });
    register_executor(voc::kWindows, 89, [](Interpreter& in, const Statement&) { in.wait_workers(); });
    register_executor(voc::kWindows, 95, [](Interpreter&, const Statement&) {});  // the block's end mark
}

// Runs statement-level arithmetic such as assignments; any result value is dropped.
void Interpreter::assign(std::string_view statements) {
    auto block = cache_->get(statements, expr::ArithMode::Statements, vars_);
    cache_->machine->run(*block, nullptr);
}

bool Interpreter::condition(std::string_view text, std::size_t* consumed) {
    // A numeric comparison in parentheses runs as compiled arithmetic, kept
    // while no variable is created or released; anything else (texts, flags,
    // `?name`, the word connectives) goes through the statement condition.
    std::size_t used = 0;
    // On the fast path `consumed` stops just past the closing parenthesis; it is filled only when
    // the caller asked for it.
    if (auto block = cache_->numeric_condition(text, vars_, &used)) {
        if (consumed) *consumed = used;
        return cache_->machine->run(*block, nullptr);
    }
    // The statement condition reads the whole text; the cursor's final position tells the caller
    // where the rest of the statement begins.
    expr::LineCursor in{text};
    expr::ConditionEnv env;
    env.variables = &vars_;
    bool holds = expr::evaluate_statement_condition(in, env);
    if (consumed) *consumed = in.pos;
    return holds;
}

// Inside a procedure the current level's reader substitutes, with its macros and state; at the
// command line a temporary reader over the shared ReaderState does it.
std::string Interpreter::substitute(std::string_view text) {
    if (!levels_.empty()) return levels_.back()->proc->reader->substitute(text);
    SessionReaderEnvironment env(*this);
    LineReader reader(reader_state(), env);
    return reader.substitute(text);
}

// --- screen and keyboard ---------------------------------------------------------

// The trace shows statements and answers as the error log keeps them: the
// passwords and keys in them masked.
void Interpreter::trace_line(std::string_view text) { write_line(mask_secrets(text)); }

// Worker threads and the main thread send rows to different places; on the main thread, rows are
// dropped when screen updates are off.
void Interpreter::write_line(std::string_view text) {
    if (session_->thread_number > 0) {
        // A worker has no screen: its rows go to its history file.
        char name[16];
        // Example: thread 7 writes thread07.his and thread 123 writes thread23.his, because of the
        // modulo 100 and two digits.
        std::snprintf(name, sizeof name, "thread%02d.his", session_->thread_number % 100);
        std::string path = files::path_mapper().to_linux(name);
        // An empty mapping leaves the name relative to the working directory. The file is reopened
        // in append mode for each row with CRLF endings; a row that cannot be opened is dropped.
        if (std::FILE* f = std::fopen(path.empty() ? name : path.c_str(), "ab")) {
            std::fwrite(text.data(), 1, text.size(), f);
            std::fwrite("\r\n", 1, 2, f);
            std::fclose(f);
        }
        return;
    }
    if (!settings_.screen_updates) return;
    auto& console = session_->part<BuiltinConsole>();
    // A window hook that returns true has taken the row, so it is not added to the command rows.
    if (console.window_line && console.window_line(text)) return;
    console.lines.new_line(text);
}

std::string Interpreter::ask(std::string_view prompt) {
    loop_passes_ = 0;  // the procedure reads keys itself
    auto& console = session_->part<BuiltinConsole>();
    // When the window hook gives no answer, the prompt falls back to the command rows.
    if (console.window_question)
        if (auto answer = console.window_question(prompt)) return *answer;
    console.lines.new_line(prompt);
    // A key script that runs out here ends the run as unanswered (not at "TI:").
    return read_command_line(*session_, "the prompt \"" + to_utf8(prompt) + "\"");
}

// --- levels ----------------------------------------------------------------------

bool Interpreter::in_procedure() const { return !levels_.empty(); }
// True only when the innermost level is a compiled procedure; start_procedure uses this as its
// default preference.
bool Interpreter::current_compiled() const { return !levels_.empty() && levels_.back()->proc->compiled; }
std::string Interpreter::procedure_name() const { return levels_.empty() ? "TI:" : levels_.back()->proc->name; }
// Marks count lines from 0, so 1 is added for reports and $poc1.
long Interpreter::line_number() const { return line_mark_.line + 1; }
int Interpreter::level_count() const { return static_cast<int>(levels_.size()); }

// A snapshot of everything that describes the current line, so push_level can save a caller's
// place and pop_level can restore it.
LinePlace Interpreter::line_place() const {
    return LinePlace{line_, pos_, end_, prefix_, compiled_line_, line_cached_, cache_->line, line_mark_};
}

// The cached-line pointer is restored with the text, so the statement caches of the caller's line
// work again after a return.
void Interpreter::set_line_place(LinePlace place) {
    line_ = std::move(place.line);
    pos_ = place.pos;
    end_ = place.end;
    prefix_ = place.prefix;
    compiled_line_ = place.compiled;
    line_cached_ = place.cached;
    cache_->line = place.cached_line;
    line_mark_ = place.mark;
}

// Requires a level. While unsynced, proc.pos holds a pending seek that the reader has not yet
// made; once synced, the reader's own position is the authority.
Mark Interpreter::mark() const {
    const Proc& proc = *levels_.back()->proc;
    if (!proc.synced) return proc.pos;
    return {proc.reader->current()->offset(), proc.reader->current()->line_number()};
}

// Only records where to go next; sync makes the seek before the next read. Clearing the line makes
// the next statement come from `m`.
void Interpreter::rewind(const Mark& m) {
    Proc& proc = *levels_.back()->proc;
    proc.pos = m;
    proc.synced = false;
    pos_ = end_ = 0;
    line_.clear();
    cache_->line = nullptr;
}

void Interpreter::sync(Proc& proc) {
    if (proc.synced) return;
    proc.reader->current()->seek(proc.pos.offset, proc.pos.line);
    proc.synced = true;
}

// Saves the substitution setting so pop_level can restore it. When the same Proc is entered again,
// as a subroutine in its own file, ret_after records the reader position. The caller's scope is
// inherited.
void Interpreter::push_level(int kind, std::shared_ptr<Proc> proc) {
    // Checked before anything is built, so an overflow leaves the stack unchanged.
    if (static_cast<int>(levels_.size()) >= kMaxLevels) throw TarvoError(err::kLevels);
    auto level = std::make_unique<Level>();
    level->kind = kind;
    level->proc = std::move(proc);
    level->saved_substitution = reader_state().settings.substitution;
    if (!levels_.empty()) {
        level->ret = line_place();
        if (levels_.back()->proc == level->proc) level->ret_after = mark();
        level->scope = levels_.back()->scope;
    }
    levels_.push_back(std::move(level));
}

// Gives back the outer error handler if this level kept one, pops the variable frame it pushed,
// and forgets the statement memo, which pointed into this level's line.
void Interpreter::pop_level() {
    std::unique_ptr<Level> level = std::move(levels_.back());
    levels_.pop_back();
    if (level->keeps_outer_handler) {
        onerr_label_ = std::move(level->outer_label);
        onerr_depth_ = level->outer_depth;
        onerr_handling_ = level->outer_running;
    }
    if (level->frame) vars_.pop_frame();
    reader_state().settings.substitution = level->saved_substitution;
    cache_->statement = nullptr;
    // With no level left, the command line has no current line, so every line reference is
    // cleared.
    if (levels_.empty()) {
        line_.clear();
        pos_ = end_ = 0;
        cache_->line = nullptr;
        return;
    }
    set_line_place(std::move(level->ret));
    // Returning into the same Proc puts its reader back after the call; the seek waits for the
    // next sync.
    if (levels_.back()->proc == level->proc) {
        level->proc->pos = level->ret_after;
        level->proc->synced = false;
    }
}

// Pops nested levels of the same file up to and including the one that opened it. Example: with
// levels file A (owner), a subroutine in A and a block, all three end when A's file ends.
void Interpreter::exit_file_level() {
    while (!levels_.empty()) {
        bool owner = levels_.back()->owns_file;
        pop_level();
        if (owner) break;
    }
}

std::optional<std::string> Interpreter::find_procedure(std::string_view name, bool prefer_compiled) const {
    return locate_procedure(name, procedure_search_path, prefer_compiled);
}

// The first blank-separated word is the procedure name and the trimmed rest becomes $param. Errors
// come before any level is pushed: an empty name, a missing file, or a full stack.
void Interpreter::start_procedure(std::string_view command, int kind, std::optional<bool> prefer_compiled) {
    command = trim(command);
    std::size_t blank = command.find(' ');
    std::string name(command.substr(0, blank));
    std::string parameters(blank == std::string_view::npos ? std::string_view{} : trim(command.substr(blank)));
    if (name.empty()) throw TarvoError(err::kUnknownProcedure);
    // Without an explicit choice, a compiled caller prefers compiled procedures and a text caller
    // prefers text ones.
    auto path = find_procedure(name, prefer_compiled.value_or(current_compiled()));
    if (!path) throw TarvoError(err::kUnknownProcedure, std::string(command));
    if (static_cast<int>(levels_.size()) >= kMaxLevels) throw TarvoError(err::kLevels, name);

    auto proc = std::make_shared<Proc>();
    proc->name = name;
    proc->path = *path;
    proc->env = std::make_unique<SessionReaderEnvironment>(*this);
    proc->reader = std::make_unique<LineReader>(reader_state(), *proc->env);
    // The last four characters, lower-cased, choose how to open the file. Example: "T.CMP" gives
    // ".cmp"; a path shorter than four characters is taken whole.
    std::string ext = lower(std::string_view(*path).substr(path->size() >= 4 ? path->size() - 4 : 0));
    if (ext == ".cmp" || ext == ".crt") {
        proc->compiled = true;
        proc->code = compiled::CompiledProcedure::load(*path);
        // The compiled file's bytes are read as a source that starts at the code's text section.
        auto source = SourceFile::from_bytes(proc->code->bytes(), SourceOptions{true, true, TextCharset::internal}, name);
        source->seek(proc->code->text_start(), 0);
        proc->reader->open(std::move(source));
    } else {
        auto source = SourceFile::open(*path, SourceOptions{false, true, TextCharset::internal});
        if (!source) throw TarvoError(err::kUnknownProcedure, name);
        proc->reader->open(std::move(source));
    }
    push_level(kind, std::move(proc));
    levels_.back()->owns_file = true;
    // Only kind 2 gets a variable frame of its own, which pop_level pops through the `frame` mark.
    if (kind == 2) {
        vars_.push_frame();
        levels_.back()->frame = true;
    }
    // Overrides the scope that push_level copied from the caller.
    levels_.back()->scope = -1;
    // The parameters of a procedure started by name, for the procedure to read.
    vars_.set_system_text("$param", parameters);
    // Clearing the current line makes the next read come from the new file instead of the rest of
    // the caller's line.
    line_.clear();
    pos_ = end_ = 0;
    cache_->line = nullptr;
}

void Interpreter::define_macro(std::string_view rest) {
    std::string text(rest);
    // The rest of the current line belongs to the definition, so no statement is read from it.
    pos_ = end_;
    if (levels_.empty()) {
        // At the command line no body can follow: the macro is empty.
        LineReader reader(reader_state(), reader_environment());
        reader.define_macro(text);
        return;
    }
    // The body is read from where the procedure stands, after the `.macro` line.
    Proc& proc = *levels_.back()->proc;
    sync(proc);
    proc.reader->define_macro(text);
}

void Interpreter::call_macro(std::string_view text) {
    std::string call(text);
    pos_ = end_;
    // Macros need a procedure to read from, so at the command line the call is reported as not
    // available.
    if (levels_.empty()) throw TarvoError(kErrorNotAvailable, "##" + call);
    Proc& proc = *levels_.back()->proc;
    sync(proc);
    proc.reader->call_macro(call);
}

void Interpreter::set_time_limit(long seconds) {
    // Zero removes the limit; a negative count counts as its magnitude. Example: -30 sets a
    // deadline 30 seconds from now.
    if (seconds == 0) {
        deadline_.reset();
        return;
    }
    deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(seconds < 0 ? -seconds : seconds);
}

void Interpreter::check_time_limit() {
    // An outside stop request ends the run before the pause and deadline checks.
    if (stop_requested_) throw TarvoError(err::kTimeLimit, "stopped");
    // The Pause key: the keyboard's owner waits for a key, then goes on.
    if (keyboard::pause_requested() && session_ && session_->thread_number == 0)
        keyboard::serve_pause_request(session_->host);
    // The deadline is reset before the throw, so the limit fires only once.
    if (deadline_ && std::chrono::steady_clock::now() >= *deadline_) {
        deadline_.reset();
        throw TarvoError(err::kTimeLimit, "time limit");
    }
}

// "Přerušeno klávesou Esc" in the internal page.
const char* const kInterruptedByEsc = "P\xD2" "eru\xD3" "eno kl\xC1" "vesou Esc";

void Interpreter::loop_pass() {
    // Keys are looked at only after kPassesBeforeKeys passes, then on every kKeyInterval-th pass,
    // and only while Esc interrupts. This keeps host calls out of most passes of a loop.
    if (++loop_passes_ < kPassesBeforeKeys || loop_passes_ % kKeyInterval != 0 || !settings_.esc_interrupts) return;
    HostPort* host = session_->host;
    if (!host || session_->thread_number > 0) return;  // a worker does not own the keyboard
    // A key other than Esc is left for the procedure where the host can look
    // without taking; otherwise it is used up (rarely: only in a runaway loop).
    int next = host->query(HostQuery::peek_entry);
    // A visible key with a low byte other than Esc stays queued; when peek shows no key at all,
    // poll_key is still tried.
    if (next != 0 && (next & 0xFF) != kEscKey) return;
    if (host->poll_key() == kEscKey) throw TarvoError(err::kInterrupted, kInterruptedByEsc);
}

// Waits in slices of at most 50 ms and checks the time limit and stop request before each slice.
// On the keyboard thread it also watches for Esc; workers just sleep.
void Interpreter::pause_for(std::chrono::milliseconds length) {
    using Clock = std::chrono::steady_clock;
    constexpr std::chrono::milliseconds kSlice{50};
    const Clock::time_point until = Clock::now() + length;
    HostPort* host = session_ ? session_->host : nullptr;
    const bool keyboard = host && session_->thread_number == 0;  // a worker does not own the keyboard
    for (;;) {
        check_time_limit();
        const Clock::time_point now = Clock::now();
        if (now >= until) return;
        Clock::time_point slice_end = std::min(until, now + kSlice);
        // A slice never runs past the deadline, so a time limit during a pause fires on time; max
        // with now turns a passed deadline into a zero wait.
        if (deadline_) slice_end = std::min(slice_end, std::max(*deadline_, now));
        // Rounded up, so a remaining fraction of a millisecond still gives a wait of 1 ms rather
        // than 0.
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(slice_end - now);
        if (!keyboard) {
            std::this_thread::sleep_for(ms);
            continue;
        }
        // When idle returns false, no key is waiting and the next slice begins.
        if (!host->idle(int(ms.count()))) continue;
        // A key waits: Esc ends the pause; any other key stays for the procedure.
        if (settings_.esc_interrupts && (host->query(HostQuery::peek_entry) & 0xFF) == kEscKey &&
            host->poll_key() == kEscKey)
            throw TarvoError(err::kInterrupted, kInterruptedByEsc);
        // A non-Esc key stays queued, so the rest of the slice is slept away instead of spinning
        // on idle.
        std::this_thread::sleep_until(slice_end);
    }
}

// --- reading ---------------------------------------------------------------------

// End of the statement that starts at `from`: the next `;` outside quotes
// and outside a data source form `{{[source;user;password]...}}`, or the end
// of the line's active part.
std::size_t Interpreter::statement_end(std::size_t from) const {
    // Example: in `"a;b";c` starting at 0, the quoted `;` is skipped and 5 is returned. In
    // `a;{{[s;u;p]x}};b` starting at 2, the `;` inside the `{{...}}` form is ignored.
    bool quoted = false;
    int forms = 0;
    for (std::size_t i = from; i < end_; ++i) {
        char c = line_[i];
        // A 0x02 byte followed by 0xFD starts a four-byte item that is skipped whole, so its bytes
        // are never read as quotes or separators.
        if (ub(c) == 0x02 && i + 3 < end_ && ub(line_[i + 1]) == 0xFD) {
            i += 3;
            continue;
        }
        // `{{` always opens a form, while `}}` closes one only when a form is open.
        const bool doubled = i + 1 < end_ && line_[i + 1] == c;
        if (c == '"') quoted = !quoted;
        else if (!quoted && c == '{' && doubled) ++forms, ++i;
        else if (!quoted && forms > 0 && c == '}' && doubled) --forms, ++i;
        else if (c == ';' && !quoted && forms == 0) return i;
    }
    return end_;
}

// Reads the level's next line into line_, from the line cache when possible. Returns false at the
// end of the level's file.
bool Interpreter::read_line() {
    if (levels_.empty()) return false;
    Proc& proc = *levels_.back()->proc;
    const auto& rs = reader_state().settings;
    // With a translation table the same line can read differently than when
    // it was cached: lines are read afresh then.
    const bool cacheable = !rs.substitution && !rs.macro_calls && !rs.includes && !settings_.trace &&
                           !reader_state().translation.loaded() &&
                           proc.reader->include_depth() == 0 && proc.reader->open_sections() == 0 && !proc.in_comment;
    const Mark start = mark();
    CachedLine* previous = cache_->line;
    // `follows` is true when the previous cached line ended where this one starts, so its
    // `following` link can serve the hit.
    const bool follows = previous && previous->next.offset == start.offset;
    if (cacheable) {
        // Reading straight on: the line after the previous one is known
        // without a search.
        CachedLine* hit = follows ? previous->following : nullptr;
        if (!hit) {
            auto it = proc.lines.find(start.offset);
            if (it != proc.lines.end()) hit = &it->second;
            // The link is written even when no line is cached yet, and is filled in once the line
            // is stored.
            if (follows) previous->following = hit;
        }
        if (hit) {
            enter_cached_line(*hit, 0);
            return true;
        }
    }
    line_cached_ = false;
    cache_->line = nullptr;
    sync(proc);
    if (!read_source_line(proc)) return false;
    // A line is cached only on a second pass, when reading starts before the furthest point
    // already read, as after a jump back. Straight reading never fills the cache.
    const bool again = start.offset < proc.furthest;
    // Only the level's own file moves `furthest`; offsets inside an include are a different
    // file's.
    if (proc.reader->include_depth() == 0) proc.furthest = std::max(proc.furthest, mark().offset);
    // Entries are keyed by byte offset, and the cap of 100000 lines bounds the memory of one
    // procedure.
    if (cacheable && again && proc.reader->include_depth() == 0 && !proc.in_comment && proc.reader->open_sections() == 0 &&
        proc.lines.size() < 100000) {
        CachedLine& c = proc.lines[start.offset];
        c = CachedLine{};
        c.text = line_;
        c.at = line_mark_;
        c.next = mark();
        c.prefix = prefix_;
        c.compiled = compiled_line_;
        if (follows) previous->following = &c;
        line_cached_ = true;
        cache_->line = &c;
    }
    return true;
}

// Loops until it has a line that holds a statement, skipping data blocks, empty compiled lines,
// blank lines and `\\` lines. Returns false at the end of the file.
bool Interpreter::read_source_line(Proc& proc) {
    for (;;) {
        line_mark_ = mark();
        long n = proc.reader->read_line(line_);
        // A negative count from the reader means end of file.
        if (n < 0) return false;
        compiled_line_ = proc.compiled;
        prefix_ = proc.compiled ? proc.reader->current()->code_prefix() : 0;
        // An include read from a compiled procedure is plain text, so it is parsed like a text
        // line.
        if (proc.compiled && proc.reader->current()->options().compiled == false) {
            compiled_line_ = false;  // an include inside a compiled procedure is text
            prefix_ = 0;
        }
        end_ = line_.size();
        pos_ = 0;
        // Every physical line is traced, including those skipped afterwards; `peeking_` keeps
        // lookahead reads out of the trace.
        if (settings_.trace && !peeking_) trace_line(expr_trace_text(line_, prefix_));
        if (compiled_line_) {
            // A prefix-1 line longer than one byte opens a data block that lasts to the next
            // prefix-1 line; a line of one byte or less is skipped alone.
            if (prefix_ == 1) {
                // A data block outside an operation: passed over to its end mark.
                if (line_.size() > 1) {
                    for (;;) {
                        long m = proc.reader->read_line(line_);
                        if (m < 0) return false;
                        if (proc.reader->current()->code_prefix() == 1) break;
                    }
                }
                continue;
            }
            // A prefix-2 line with two zero bytes and nothing but blanks after them holds no
            // statement.
            if (prefix_ == 2 && ub(line_[0]) == 0 && ub(line_[1]) == 0 && trim(std::string_view(line_).substr(2)).empty())
                continue;
            if (prefix_ == 0 && line_.empty()) continue;
            return true;
        }
        // Comments are stripped only from text lines; proc.in_comment carries an open comment to
        // the following lines.
        if (proc.in_comment || line_.find("<*") != std::string::npos) {
            line_ = strip_comments(line_, proc.in_comment);
            end_ = line_.size();
        }
        std::string_view t = trim(line_);
        if (t.empty() || t == "\\\\") continue;
        return true;
    }
}

// The next statement of the current line or of the next lines: classified,
// not run. False at the end of the level's file.
bool Interpreter::next_raw(Raw& r) {
    // Reading a new statement invalidates both pointers into the cached line until one is chosen.
    cache_->statement = nullptr;
    cache_->classified = nullptr;
    // A statement of a cached line is classified once; later passes take it
    // from the line.
    auto cached = [&](std::size_t at) {
        CachedLine* line = cache_->line;
        if (!line) return false;
        for (CachedStatement& s : line->statements) {
            if (s.start != at) continue;
            r = s;
            pos_ = r.end;
            cache_->classified = &s;
            return true;
        }
        return false;
    };
    // Up to 64 classified statements per cached line are kept; a new one gets no memo once that
    // many are stored.
    auto classified = [&] {
        pos_ = r.end;
        if (CachedLine* line = cache_->line; line && line->statements.size() < 64) {
            CachedStatement s;
            static_cast<StatementPlace&>(s) = r;
            line->statements.push_back(std::move(s));
            cache_->classified = &line->statements.back();
        }
        return true;
    };
    for (;;) {
        // Only at the start of a compiled line does the prefix byte carry the group and code; text
        // after it is read as text.
        if (pos_ == 0 && compiled_line_ && prefix_ > 0 && !line_.empty()) {
            if (cached(0)) return true;
            r = Raw{};
            r.start = 0;
            unsigned char g = ub(line_[0]);
            if (prefix_ == 4) {
                r.jump = true;
                r.group = g;
                // Bytes 1 to 3 form a 24-bit little-endian offset. Example: 0x10 0x02 0x00 gives
                // 0x0210, which is 528.
                r.target = ub(line_[1]) | (ub(line_[2]) << 8) | (ub(line_[3]) << 16);
                r.args = 4;
                r.end = end_;
                return classified();
            }
            // Group 0 with code 0 marks a line without a keyword, so reading starts again after
            // the prefix as text.
            if (g == 0 && prefix_ >= 2 && ub(line_[1]) == 0) {
                // A line without a keyword: read on as text (texts, braces, assignments).
                pos_ = prefix_;
                continue;
            }
            r.group = g;
            r.code = prefix_ >= 2 ? ub(line_[1]) : 0;
            r.args = prefix_;
            while (r.args < end_ && is_blank(line_[r.args])) ++r.args;
            // These statements take the whole line, `;` included; others end at the first free
            // `;`.
            bool whole = (r.group == voc::kControl &&
                          (r.code == 16 || r.code == 46 || r.code == 50 || r.code == 35 || r.code == 17 ||
                           r.code == 18 || r.code == 19 || r.code == 20 || r.code == 55 || r.code == 60)) ||
                         r.group == 0 || r.group == voc::kTextStatements || r.group == voc::kLineMarkers;
            r.end = whole ? end_ : statement_end(r.args);
            if (r.group == 0) r.plain = true;
            if (r.group == 0 && r.code != 0) {
                // '%' alone, or a drive letter line.
                r.plain = false;
            }
            return classified();
        }
        while (pos_ < end_ && (is_blank(line_[pos_]) || line_[pos_] == ';')) ++pos_;
        // An exhausted line makes the next line be read; a label in front of a text line is passed
        // over before the first statement.
        if (pos_ >= end_) {
            if (!read_line()) return false;
            if (!compiled_line_) {
                // A label in front of the statement, or a subroutine entry.
                CachedLine* line = cache_->line;
                // A cached line remembers where its label ended, so the scan runs only once per
                // line.
                if (line && line->label_scanned) {
                    pos_ = line->after_label;
                    continue;
                }
                std::size_t i = 0;
                while (i < end_ && is_blank(line_[i])) ++i;
                if (i < end_ && line_[i] == '.') {
                    std::size_t j = i + 1;
                    while (j < end_ && is_name_char(ub(line_[j])) && line_[j] != '$') ++j;
                    // `.name:` is a label; `.name:(` starts a subroutine and the whole line
                    // becomes one statement with arguments from `(`. Example: for `.loop: x=1`,
                    // statements begin after the colon.
                    if (j > i + 1 && j < end_ && line_[j] == ':') {
                        if (j + 1 < end_ && line_[j + 1] == '(') {
                            r = Raw{};
                            r.group = compiled::kSubroutineStart;
                            r.code = compiled::kSubroutineStartCode;
                            r.start = i;
                            r.args = j + 1;
                            r.end = end_;
                            pos_ = end_;
                            return true;
                        }
                        pos_ = j + 1;
                    }
                }
                // For a line without a label, after_label is the position reading already had, so
                // the next pass starts there.
                if (line) {
                    line->label_scanned = true;
                    line->after_label = pos_;
                }
            }
            continue;
        }
        if (cached(pos_)) return true;
        r = Raw{};
        r.start = pos_;
        std::string_view rest(line_.data() + pos_, end_ - pos_);
        // A quote-led statement is a text to show, classified as plain with its arguments starting
        // at the quote.
        if (rest[0] == '"') {
            // A text to show: up to its closing quote; a line that starts
            // with a quote and never closes it is shown whole.
            r.plain = true;
            r.args = pos_;
            std::size_t close = rest.find('"', 1);
            r.end = close == std::string_view::npos ? end_ : pos_ + close + 1;
            return classified();
        }
        // A lone brace is a block word: `{` counts as code 1 and `}` as code 3, each one character
        // long.
        if (rest[0] == '{' || rest[0] == '}') {
            r.group = voc::kBlockWords;
            r.code = rest[0] == '{' ? 1 : 3;
            r.args = pos_ + 1;
            r.end = pos_ + 1;
            return classified();
        }
        voc::Match m = lookup_cached(rest, pos_);
        // An unknown word begins a plain statement that runs to the next free `;`: an assignment,
        // a text or a procedure call.
        if (!m) {
            r.plain = true;
            r.args = pos_;
            r.end = statement_end(pos_);
            return classified();
        }
        r.group = m.group;
        r.code = m.code;
        r.args = pos_ + m.end;
        while (r.args < end_ && is_blank(line_[r.args])) ++r.args;
        bool whole = (m.group == voc::kControl &&
                      (m.code == 16 || m.code == 46 || m.code == 50 || m.code == 35 || m.code == 17 ||
                       m.code == 18 || m.code == 19 || m.code == 20)) ||
                     m.group == voc::kLineMarkers;
        r.end = whole ? end_ : statement_end(r.args);
        if (m.group == voc::kBlockWords && m.code <= 3 && r.end > r.args) {
            // `.end` and `.else` carry nothing: what follows is the next statement.
            r.end = r.args;
        }
        return classified();
    }
}

// Only lines held in the cache use this map, and only up to column 4095. The key shifts the line's
// offset 12 bits and adds the column. Example: offset 5, column 3 gives 20483.
voc::Match Interpreter::lookup_cached(std::string_view text, std::size_t column) {
    if (!line_cached_ || levels_.empty() || column >= 4096) return voc::lookup(text);
    Proc& proc = *levels_.back()->proc;
    std::uint64_t key = (line_mark_.offset << 12) | column;
    auto it = proc.lookups.find(key);
    voc::Match m;
    if (it != proc.lookups.end()) {
        m.group = it->second.group;
        m.code = it->second.code;
        m.end = it->second.end;
        return m;
    }
    m = voc::lookup(text);
    proc.lookups[key] = Proc::Lookup{m.group, m.code, m.end};
    return m;
}

// Fills `st` from the next raw statement and keeps its bounds for error columns and
// take_rest_of_line.
bool Interpreter::next_statement(Statement& st) {
    Raw r;
    if (!next_raw(r)) return false;
    // The statement memo from here on is the cached entry for this statement, or null for an
    // uncached line.
    cache_->statement = cache_->classified;
    stmt_start_ = r.start;
    stmt_end_ = r.end;
    stmt_args_ = r.args;
    // Plain statements get group -1, which execute reads as an assignment, a text or a command
    // line.
    st.group = r.plain ? -1 : r.group;
    st.code = r.code;
    // `args` and `keyword` are views into line_, valid only until the next line is read.
    st.args = std::string_view(line_).substr(r.args, r.end - r.args);
    while (!st.args.empty() && is_blank(st.args.back())) st.args.remove_suffix(1);
    st.keyword = std::string_view(line_).substr(r.start, r.args - r.start);
    // For a resolved jump the code field carries the target offset.
    if (r.jump) {
        st.group = r.group;
        st.code = static_cast<int>(r.target);
    }
    return true;
}

// --- running ---------------------------------------------------------------------

int Interpreter::run(int entry_mode) {
    // Built-in functions and formatting take this session's settings.
    FormatContextBinding format_binding(session_->part<FormatContext>());
    // Empties the level stack before reporting, so the report comes after clean-up; the error
    // number is kept as the session's last error.
    auto failed = [&](const TarvoError& e) {
        // Reported here so that the loop's clean-up (and the `rm` procedure) follows.
        while (!levels_.empty()) pop_level();
        onerr_handling_ = false;
        report(e);
        session_->part<RuntimeState>().last_error = e.number();
        return kCompletionCommandFailed;
    };
    try {
        return run_commands(entry_mode);
    } catch (const TarvoError& e) {
        return failed(e);
    } catch (const std::bad_alloc&) {
        return failed(TarvoError(err::kNoMemory));
    } catch (const EndOfRun&) {
        throw;
    } catch (const std::exception& e) {
        return failed(unexpected_failure(e));
    }
}

// Starts either the buffered start command or one typed command line, then runs statements until
// no level is left.
int Interpreter::run_commands(int entry_mode) {
    auto& state = session_->part<RuntimeState>();
    end_session_ = false;
    loop_passes_ = 0;
    // When nothing is running, no handler can be active.
    if (levels_.empty()) onerr_handling_ = false;  // a handler ends with its procedure
    if (entry_mode == kEntryStartCommand && !state.command_buffer.empty()) {
        std::string name, parameters;
        std::string command = state.command_buffer;
        state.command_buffer.clear();
        // A start command that splits into name and parameters is rebuilt as "name parameters";
        // otherwise the buffer is used as it is.
        if (split_start_command_line(command, name, parameters)) command = name + (parameters.empty() ? "" : " " + parameters);
        // A leading `@` is dropped only when more follows it, so a bare "@" stays as written.
        if (command.size() > 1 && command[0] == '@') command.erase(0, 1);
        error_procedure_.clear();
        start_procedure(command);
    } else if (levels_.empty()) {
        // The command line: "TI:", one line of statements.
        state.interactive = true;
        state.line_pending = false;
        auto& console = session_->part<BuiltinConsole>();
        if (console.before_prompt) console.before_prompt();
        auto& lines = console.lines;
        lines.new_line("TI:");
        std::string typed = read_next_command(*session_);
        keyboard::clear_pause_request();  // a Pause pressed at the command line holds nothing
        error_text_ = typed;
        error_procedure_.clear();
        std::string_view t = trim(typed);
        // An empty or all-blank line does nothing.
        if (t.empty()) return kCompletionCommandDone;
        execute_plain_line(typed);
        if (end_session_) return kCompletionEndProgram;
        // A line that started a procedure falls through into the loop below.
        if (levels_.empty()) return kCompletionCommandDone;
    }
    // Procedures run until their levels end.
    Statement st;
    while (!levels_.empty()) {
        try {
            check_time_limit();
            // The end of a file ends that file's level and any levels nested inside it.
            if (!next_statement(st)) {
                exit_file_level();
                continue;
            }
            execute(st);
            // Jumps requested during the statement happen only after the statement finishes.
            take_pending_jump();
            if (end_session_) {
                while (!levels_.empty()) pop_level();
                return kCompletionEndProgram;
            }
        } catch (const TarvoError& e) {
            // An unhandled error rethrows to run, which pops the levels and reports.
            if (!handle_error(e)) throw;
        } catch (const std::bad_alloc&) {
            // Out of memory is an error like any other: the procedure ends (or its handler runs).
            TarvoError e(err::kNoMemory);
            if (!handle_error(e)) throw e;
        } catch (const EndOfRun&) {
            throw;
        } catch (const std::exception& failure) {
            // Any other failure is an error of this statement, never the end of the run.
            TarvoError e = unexpected_failure(failure);
            if (!handle_error(e)) throw e;
        }
    }
    return kCompletionProcedureEnded;
}

// An error inside a procedure: with an `.onerr` label the level that set it
// goes on there (the error state is cleared by the jump); otherwise its place is
// noted for the report and the procedure stack is emptied.
bool Interpreter::handle_error(const TarvoError& e) {
    // Takes one error inside a procedure and returns true when execution goes on at a handler.
    // When no handler applies, it records the error's place for report and empties the stack. A
    // jump pending from the failed statement is dropped.
    pending_jump_.clear();
    if (levels_.empty()) return false;
    // The time limit and Esc end the run of the procedure; .onerr does not catch them.
    const bool interrupted = e.number() == err::kInterrupted && e.detail() == kInterruptedByEsc;
    // An error of a running handler ends the handler's procedure when a caller
    // has a handler of its own: that one takes the error.
    while (!onerr_label_.empty() && onerr_handling_ && onerr_depth_ > 0 && onerr_depth_ <= levels_.size() &&
           levels_[onerr_depth_ - 1]->keeps_outer_handler && onerr_depth_ > 1) {
        const std::size_t handler_level = onerr_depth_;  // popping it gives the caller's handler back
        while (levels_.size() >= handler_level) pop_level();
    }
    // Example: error 403 at level 3 with a handler set at depth 1 sets $filerr to 403 and $poc1 to
    // the failing line. It then ends levels 3 and 2, jumps to the label, and marks the handler as
    // running.
    if (!onerr_label_.empty() && !onerr_handling_ && e.number() != err::kTimeLimit && !interrupted) {
        vars_.set_system_number("$filerr", e.number());
        vars_.set_system_number("$poc1", line_number());
        std::string label = onerr_label_;
        // The handler belongs to the level that set it: the deeper levels end first.
        if (onerr_depth_ > 0 && onerr_depth_ < levels_.size())
            while (levels_.size() > onerr_depth_) pop_level();
        // When the label is missing, the goto throws; that failure is swallowed and the original
        // error goes on to be reported.
        try {
            goto_label(label);
            onerr_handling_ = true;
            return true;
        } catch (const TarvoError&) {
            // The handler label itself is missing: report the original error.
        }
    }
    onerr_handling_ = false;
    error_procedure_ = levels_.back()->proc->name;
    error_line_ = line_number();
    // Every active level for the log, outermost first: each caller at the line of its call.
    error_levels_.clear();
    for (std::size_t i = 0; i < levels_.size(); ++i) {
        long line = i + 1 < levels_.size() ? levels_[i + 1]->ret.mark.line + 1 : error_line_;
        // The log names the file that was opened (`t.cmd`), not the name as called.
        const std::string& path = levels_[i]->proc->path;
        // With no `/` in the path, find_last_of gives npos and npos + 1 wraps to 0, so the whole
        // path is used.
        std::string file = path.substr(path.find_last_of('/') + 1);
        error_levels_.push_back(ProcedureLevel{file.empty() ? levels_[i]->proc->name : file, static_cast<int>(line)});
    }
    // A compiled line is expanded back to readable text for the report.
    error_text_ = compiled_line_ && prefix_ > 0 ? expand_compiled(line_) : line_;
    if (compiled_line_ && prefix_ == 4 && line_.size() >= 4 && levels_.back()->proc->code) {
        // A resolved jump keeps only its target: show the label's name as written.
        std::uint32_t target = ub(line_[1]) | (ub(line_[2]) << 8) | (ub(line_[3]) << 16);
        for (const auto& l : levels_.back()->proc->code->labels())
            if (l.offset == target && !l.name.empty()) {
                if (!error_text_.empty() && error_text_.back() != ' ') error_text_ += ' ';
                error_text_ += l.name;
                break;
            }
    }
    // Compiled lines have no reliable source column, so the caret goes to column 0.
    error_column_ = compiled_line_ ? 0 : stmt_start_;
    while (!levels_.empty()) pop_level();
    deadline_.reset();
    return false;
}

// Plain names are not bracketed here. An unknown word followed directly by `=` or `:=` is an
// assignment; any other unknown word starts a procedure with the rest of the line as its command.
void Interpreter::execute_plain_line(std::string_view text) {
    // A command line typed at "TI:": statements, or the name of a procedure.
    line_.assign(text);
    pos_ = 0;
    end_ = line_.size();
    compiled_line_ = false;
    line_cached_ = false;
    cache_->line = nullptr;
    prefix_ = 0;
    error_procedure_.clear();
    Statement st;
    while (pos_ < end_) {
        Raw r;
        while (pos_ < end_ && (is_blank(line_[pos_]) || line_[pos_] == ';')) ++pos_;
        if (pos_ >= end_) break;
        std::size_t before = pos_;
        std::string_view rest(line_.data() + pos_, end_ - pos_);
        voc::Match m = rest[0] == '"' ? voc::Match{} : voc::lookup(rest);
        if (!m && rest[0] != '"') {
            // The sign must follow the name at once. Example: "x=1" assigns, while "x = 1" is
            // taken as procedure x with parameters "= 1".
            std::string_view word = leading_target(rest);
            if (word.size() < rest.size() && (rest[word.size()] == '=' || (rest[word.size()] == ':' &&
                                                                            word.size() + 1 < rest.size() &&
                                                                            rest[word.size() + 1] == '='))) {
                std::size_t e = statement_end(pos_);
                assign(std::string_view(line_).substr(pos_, e - pos_));
                pos_ = e;
                continue;
            }
            // The name of a procedure to run.
            if (rest[0] == '@') rest.remove_prefix(1);
            // Whatever follows the procedure name is its parameters, so no statement of the line
            // after it runs.
            start_procedure(std::string(rest));
            return;
        }
        pos_ = before;
        if (!next_statement(st)) break;
        execute(st);
        // A statement that ended the session or started a procedure stops the rest of the line.
        if (end_session_ || !levels_.empty()) return;
    }
}

// Dispatches one statement by group: plain statements here, control words to execute_control, and
// the rest to a registered executor.
void Interpreter::execute(const Statement& st) {
    if (st.group == -1) {
        // An assignment already compiled on an earlier pass.
        if (CachedStatement* m = cache_->memo(vars_); m && m->block) {
            cache_->machine->run(*m->block, nullptr);
            return;
        }
        // A line without a keyword: an assignment, a text to show, or a command line.
        std::string_view t = trim(st.args);
        if (t.empty()) return;
        // A shown text loses its opening quote and, if present, its closing one.
        if (t[0] == '"') {
            std::string_view text = t.substr(1);
            if (!text.empty() && text.back() == '"') text.remove_suffix(1);
            write_line(text);
            return;
        }
        std::string_view word = leading_target(t);
        std::string_view after = t.substr(word.size());
        while (!after.empty() && is_blank(after.front())) after.remove_prefix(1);
        // Assignment operators and `[`, after an optional field, make the statement arithmetic;
        // the compiled block is memoised when the statement has a cache entry.
        if (!word.empty() && (after.starts_with("=") || after.starts_with(":=") || after.starts_with("+=") ||
                              after.starts_with("-=") || after.starts_with("*=") || after.starts_with("/=") ||
                              after.starts_with("["))) {
            auto block = cache_->get(t, expr::ArithMode::Statements, vars_);
            if (CachedStatement* m = cache_->statement) {
                m->block = block;
                m->generation = vars_.generation();
            }
            cache_->machine->run(*block, nullptr);
            return;
        }
        if (t[0] == '@') t.remove_prefix(1);
        // A bare command word runs only when no procedure of that name exists; otherwise the text
        // starts a procedure.
        if (run_bare_command(t)) return;
        start_procedure(t);
        return;
    }
    // Block words 1-3 (.begin .else .end) are control flow; the libraries (.lib, .rmlib) have executors.
    if (st.group == voc::kControl || (st.group == voc::kBlockWords && st.code <= 3) || st.group == voc::kLineMarkers ||
        st.group >= compiled::kSubroutineStart) {
        execute_control(st);
        return;
    }
    if (st.group == 0) {
        // '%' alone or a drive letter: nothing to run here.
        return;
    }
    // A statement without an executor reports error `kErrorNotAvailable` with its trimmed text, or
    // with the expanded compiled line.
    const Executor* executor = find_executor(st.group, st.code);
    if (!executor) {
        std::string text(trim(std::string_view(line_).substr(stmt_start_, stmt_end_ - stmt_start_)));
        if (compiled_line_ && stmt_start_ == 0) text = expand_compiled(line_);
        throw TarvoError(kErrorNotAvailable, text);
    }
    // Cleared so the executor can read the answer lines that follow its statement.
    answers_ended_ = false;
    (*executor)(*this, st);
}

// A command written without its arguments (`date`, `time`, `label`): its
// spelling wants a blank after it, so the line reads as a procedure name.
// When no procedure of that name exists, the command runs with no arguments.
bool Interpreter::run_bare_command(std::string_view word) {
    // Only a single word qualifies. Example: "date" runs the date command with no arguments when
    // no procedure called date can be found; "date x" is left for the procedure search.
    if (word.empty() || word.find_first_of(" \t") != std::string_view::npos) return false;
    std::string spelled(word);
    spelled += ' ';
    voc::Match m = voc::lookup(spelled);
    // The lookup must be a command and match the word plus its blank exactly, so a longer keyword
    // that merely begins with the word does not count.
    if (m.group != voc::kCommands || m.end != spelled.size()) return false;
    const Executor* executor = find_executor(m.group, m.code);
    if (!executor || find_procedure(word, current_compiled())) return false;
    Statement st;
    st.group = m.group;
    st.code = m.code;
    st.keyword = m.keyword ? m.keyword->spelling : std::string_view();
    answers_ended_ = false;
    (*executor)(*this, st);
    return true;
}

// Reads the next answer line of the current procedure for an executor. Answers end at a `%` line
// of text, at an operation-end code in compiled code, or at end of file. After that, every call
// gives nothing until execute resets answers_ended_.
std::optional<std::string> Interpreter::next_answer_line() {
    if (answers_ended_ || levels_.empty() || !levels_.back()->proc || !levels_.back()->proc->reader)
        return std::nullopt;
    Proc& proc = *levels_.back()->proc;
    sync(proc);
    std::string text;
    if (proc.reader->read_line(text) < 0) {
        answers_ended_ = true;
        return std::nullopt;
    }
    const bool compiled = proc.compiled && proc.reader->current()->options().compiled;
    if (compiled) {
        const std::size_t prefix = std::min(proc.reader->current()->code_prefix(), text.size());
        // The operation-end line is consumed; it is never returned as an answer.
        if (prefix >= 2 && ub(text[0]) == 0 && ub(text[1]) == compiled::kOperationEndCode) {
            answers_ended_ = true;
            return std::nullopt;
        }
        text.erase(0, prefix);
    } else {
        std::string_view t = trim(text);
        if (!t.empty() && t[0] == '%') {
            answers_ended_ = true;
            return std::nullopt;
        }
    }
    if (settings_.trace && !peeking_) trace_line(text);
    return text;
}

// Definition lines end at the first line that starts with `$` or at end of file; the `$` line is
// consumed and not returned.
std::optional<std::string> Interpreter::next_definition_line() {
    if (levels_.empty() || !levels_.back()->proc || !levels_.back()->proc->reader) return std::nullopt;
    Proc& proc = *levels_.back()->proc;
    sync(proc);
    std::string text;
    if (proc.reader->read_line(text) < 0) return std::nullopt;
    if (proc.compiled && proc.reader->current()->options().compiled)
        text.erase(0, std::min(proc.reader->current()->code_prefix(), text.size()));
    std::string_view t = trim(text);
    if (!t.empty() && t[0] == '$') return std::nullopt;
    if (settings_.trace && !peeking_) trace_line(text);
    return text;
}

// Returns lines up to `closing`, which is matched case-insensitively against the start of the
// trimmed line and must be followed by a blank or the line's end. `closing` must be given in lower
// case. End of file before it throws kBlockEnd naming the missing word.
std::optional<std::string> Interpreter::next_block_line(std::string_view closing) {
    if (levels_.empty() || !levels_.back()->proc || !levels_.back()->proc->reader) return std::nullopt;
    Proc& proc = *levels_.back()->proc;
    sync(proc);
    std::string text;
    if (proc.reader->read_line(text) < 0) throw TarvoError(err::kBlockEnd, std::string(closing));
    if (proc.compiled && proc.reader->current()->options().compiled)
        text.erase(0, std::min(proc.reader->current()->code_prefix(), text.size()));
    std::string_view t = trim(text);
    if (t.size() >= closing.size() && vars::lower_name(t.substr(0, closing.size())) == closing &&
        (t.size() == closing.size() || is_blank(t[closing.size()])))
        return std::nullopt;
    if (settings_.trace && !peeking_) trace_line(text);
    return text;
}

// Reads and drops answer lines so the next statement starts after them.
void Interpreter::skip_answer_lines() {
    while (next_answer_line()) {
    }
}

// Gives everything from the arguments to the line's end, `;` included, and marks the line as used.
std::string_view Interpreter::take_rest_of_line() {
    std::size_t from = std::min(stmt_args_, end_);
    pos_ = end_;
    return std::string_view(line_).substr(from, end_ - from);
}

// --- the error report ------------------------------------------------------------

void Interpreter::report(const TarvoError& error) {
    // The report goes to the console rows and then to the error log. The procedure fields are
    // cleared afterwards so a later command-line error reports without them.
    builtin_report_error(*session_, error);
    std::string caret;
    if (!error_procedure_.empty()) {
        // The caret column is capped at 78 so the `^` stays on one screen row.
        caret = std::string(std::min<std::size_t>(error_column_, 78), ' ') + "^";
        // the report goes to the command rows, never into a procedure's screen window
        auto& console = session_->part<BuiltinConsole>();
        // The window hook is taken away during the three rows and put back afterwards.
        auto window_line = std::exchange(console.window_line, nullptr);
        write_line(error_procedure_ + ":" + std::to_string(error_line_));
        write_line(mask_secrets(error_text_));  // the line may carry a password
        write_line(caret);
        console.window_line = std::move(window_line);
    }
    // The error log: every procedure level with its line, the offending line
    // and the `^` under the place, then the detail.
    auto& context = session_->part<ErrorContext>();
    context.levels.clear();
    if (!error_procedure_.empty()) context.levels = error_levels_;
    // At the command line the typed line is logged; inside a procedure it is the failing line.
    context.command = error_procedure_.empty() ? line_ : error_text_;
    std::string extra = caret;
    // The detail follows the caret after two blanks, or stands alone when there is no caret.
    if (!error.detail().empty()) extra += (extra.empty() ? "" : "  ") + error.detail();
    // The log gets the error's magnitude; the working-directory fallback keeps the number as it
    // is.
    if (!log_error(*session_, std::abs(error.number()), extra)) {
        // No message settings yet: the log in the working directory all the same.
        ErrorLogEntry entry;
        entry.when = std::time(nullptr);
        entry.error = error.number();
        entry.levels = context.levels;
        entry.command = context.command;
        entry.extra = extra;
        std::string path = files::path_mapper().to_linux(kErrorLogName);
        append_error_log(path.empty() ? std::string(kErrorLogName) : path, format_error_log_entry(entry));
    }
    context.reported = false;
    error_procedure_.clear();
    error_levels_.clear();
}

// Wires the interpreter into a runtime setup: a runner that points each session's interpreter at
// the search path and station, an error reporter, and the function hooks run at start.
void install(RuntimeSetup& setup, std::string procedure_search_path, int station) {
    // Statement executors are registered once per process, however many setups are installed.
    static bool registered = false;
    if (!registered) {
        register_builtin_statements();
        registered = true;
    }
    setup.runner = [path = std::move(procedure_search_path), station](Session& session, int mode) {
        auto& interp = interpreter(session);
        // Assigning only on change keeps the string when it is already equal.
        if (interp.procedure_search_path != path) interp.procedure_search_path = path;
        interp.station = station;
        auto& messages = session.part<MessageSettings>();
        // Until something sets a working directory for the messages, the current directory and
        // this station are used.
        if (messages.working_directory.empty()) {
            // Until the program entry says otherwise: the log goes to the working directory.
            messages.working_directory = files::path_mapper().to_linux(files::path_mapper().current_directory());
            messages.station = station;
        }
        return interp.run(mode);
    };
    setup.report_error = [](Session& session, const TarvoError& e) { interpreter(session).report(e); };
    setup.at_start.push_back(connect_function_hooks);
}

}  // namespace tarvo::interp
