#pragma once
// The interface the RuntimeThread's loop calls: run_statements(entry mode)
// -> completion code. The interpreter registers its runner at start-up;
// until one is registered the loop runs the built-in "TI:" prompt.
#include <functional>

namespace tarvo {

class Session;

using StatementRunner = std::function<int(Session&, int entry_mode)>;

// Process-wide: the runner is code, not state; it keeps its state on the Session.
void register_statement_runner(StatementRunner runner);
// The registered runner, or an empty function when none is.
StatementRunner registered_statement_runner();

}  // namespace tarvo
