#pragma once
// The editor's statements (`edi`, `ediwin(`, `.edi`, `.noedi`) and the
// session's text-edit request that other tools (memo fields) use.
namespace tarvo {
class Session;
}

namespace tarvo::editor {

// Registers the statements with the interpreter (once, at start-up).
void install();
// Puts the editor behind the session's TextEditRequests.
void install_on(Session& session);

}  // namespace tarvo::editor
