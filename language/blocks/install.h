#pragma once
// The block statements (group 17) at statement level: they belong inside the
// print and count blocks that operations compile, so the interpreter refuses
// them with error 75.
namespace tarvo {
struct RuntimeSetup;
}

namespace tarvo::blocks {

// Registers the group-17 executor (process-wide, idempotent).
void register_statements();
// Call after interp::install(setup).
void install(RuntimeSetup& setup);

}  // namespace tarvo::blocks
