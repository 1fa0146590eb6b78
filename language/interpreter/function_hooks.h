#pragma once
// Fills the session's FormatContext hooks that the interpreter and the host
// can serve, so built-in functions reach variables, keys and messages.
namespace tarvo {
class Session;
}

namespace tarvo::interp {

// Run on the RuntimeThread before the first statement (install() adds it to
// RuntimeSetup::at_start). Hooks another module filled already are kept.
void connect_function_hooks(Session& session);

}  // namespace tarvo::interp
