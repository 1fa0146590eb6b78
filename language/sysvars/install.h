#pragma once
// Plugs the system variables into the interpreter: the `$` statements
// (group 16) into its dispatch, and the predefined and computed `$` names
// into each session's variable store before its first statement.
#include "language/sysvars/templates.h"

namespace tarvo {
struct RuntimeSetup;
struct ReaderSettings;
}
namespace tarvo::interp {
class Interpreter;
struct Settings;
}

namespace tarvo::sysvars {

// Registers the group-16 executors (process-wide, idempotent).
void register_statements();

// The store of this interpreter gets the system variables (once).
void attach(interp::Interpreter& interpreter);

// Call after interp::install(setup): registers the statements and wraps the
// setup's runner so that every session is attached before it runs.
void install(RuntimeSetup& setup);

// The `$flg` settings: the live switches of the interpreter and its reader,
// the configured settings that nothing switches, and the year pivot.
FlagSettings flag_settings(const interp::Settings& settings, const ReaderSettings& reader, int year_pivot);

}  // namespace tarvo::sysvars
