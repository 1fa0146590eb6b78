/*
 * Connects the system variables to the interpreter in three places: the group-16 statement
 * executor, a worker-start hook, and a wrapper around the setup's statement runner. Each path
 * first calls attach, which hands the interpreter's session and store to sysvars::attach and
 * records the interpreter's station in the session's SysvarsState. This gives a store its provider
 * before any `$` statement or wrapped run reaches it. Before each group-16 statement runs,
 * flag_settings assembles the `$flg` facts from the interpreter settings, the reader settings and
 * the session's year pivot.
 */
#include "language/sysvars/install.h"

#include <mutex>

#include "host/runtime/runtime_thread.h"
#include "host/runtime/session.h"
#include "host/runtime/statement_runner.h"
#include "language/format/format_context.h"
#include "language/interpreter/interpreter.h"
#include "language/reader/reader_state.h"
#include "language/sysvars/dollar_statements.h"
#include "language/vocabulary/vocabulary.h"

namespace tarvo::sysvars {

FlagSettings flag_settings(const interp::Settings& settings, const ReaderSettings& reader, int year_pivot) {
    FlagSettings f;
    // A setting counts as configured when its slot in settings.line is nonzero. The slot is
    // indexed by the enum's integer value.
    auto configured = [&settings](RuntimeSetting k) { return settings.line[static_cast<int>(k)] != 0; };
    // The codes in their order; those with a live switch are read from it.
    const std::pair<RuntimeSetting, const char*> codes[] = {
        {RuntimeSetting::EB, "EB"}, {RuntimeSetting::M6, "M6"}, {RuntimeSetting::BP, "BP"},
        {RuntimeSetting::SS, "SS"}, {RuntimeSetting::CZ, "CZ"}, {RuntimeSetting::F8, "F8"},
        {RuntimeSetting::SV, "SV"}, {RuntimeSetting::EM, "EM"}, {RuntimeSetting::CH, "CH"},
        {RuntimeSetting::LC, "LC"}, {RuntimeSetting::AS, "AS"}, {RuntimeSetting::M2, "M2"},
        {RuntimeSetting::M3, "M3"}, {RuntimeSetting::LN, "LN"}, {RuntimeSetting::M4, "M4"}};
    // Each code is placed by flag_index, so the order of these calls does not decide a code's
    // position in f.on.
    auto set = [&f](std::string_view code, bool on) { f.on[static_cast<std::size_t>(flag_index(code))] = on; };
    for (const auto& [setting, code] : codes) set(code, configured(setting));
    set("ES", reader.substitution);
    set("OR", reader.old_syntax);
    set("ED", settings.screen_updates);
    set("EQ", settings.quiet);
    f.a_on = configured(RuntimeSetting::A);
    // 10 digits are written as 9, the digit that gives 10 when read back.
    f.number_digits = settings.number_digits;
    f.pivot_on = configured(RuntimeSetting::Data);
    f.year_pivot = year_pivot;
    return f;
}

void attach(interp::Interpreter& interpreter) {
    Session& session = interpreter.session();
    sysvars::attach(session, interpreter.variables());
    // The station is written on every call, so it follows whichever interpreter last attached this
    // session.
    session.part<SysvarsState>().station = interpreter.station;
}

void register_statements() {
    // Workers get the system variables too: `.ifdf $ESC` and the clock in a
    // worker's procedure read the same as in the session that started it.
    static std::once_flag worker_hook;
    // call_once keeps repeated calls from adding a second worker-start hook.
    std::call_once(worker_hook, [] {
        interp::register_worker_start([](interp::Interpreter& worker) {
            attach(worker);
            // A worker's store gets fresh clock entries when it starts, as a session's store does
            // before each run.
            worker.session().part<SysvarsState>().provider->refresh_clock();
        });
    });
    interp::register_group(vocabulary::kSystemVariables, [](interp::Interpreter& in, const interp::Statement& st) {
        attach(in);
        Session& session = in.session();
        run_statement(session, in.variables(), st.code, st.args,
                      flag_settings(in.settings(), in.reader_state().settings, session.part<FormatContext>().year_pivot));
        // After `$key` has run, the interpreter is notified through keys_read.
        if (st.code == kKey) in.keys_read();
    });
}

void install(RuntimeSetup& setup) {
    static bool registered = false;
    if (!registered) {
        register_statements();
        registered = true;
    }
    // The runner that gets wrapped is the setup's own runner when one is set, and otherwise the
    // registered one.
    StatementRunner inner = setup.runner ? setup.runner : registered_statement_runner();
    if (!inner) return;  // no interpreter: the built-in prompt has no variables
    // The wrapper captures inner by value. Each run attaches the session's interpreter and
    // refreshes the clock entries before the wrapped runner starts, so `$time`, `$date` and
    // `$d2000` read straight from the store are current when the run begins.
    setup.runner = [inner](Session& session, int mode) {
        interp::Interpreter& in = interp::interpreter(session);
        attach(in);
        session.part<SysvarsState>().provider->refresh_clock();
        return inner(session, mode);
    };
}

}  // namespace tarvo::sysvars
