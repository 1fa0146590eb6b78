#pragma once
// The relational operations as statements of groups 4 (`%tri`) and 5 (bare
// `tri`): answers come first from the statement's own text (separated by
// `|`), then from questions at the keyboard.
namespace tarvo {
struct RuntimeSetup;
}

namespace tarvo::ops {

// Registers the executors (process-wide, idempotent).
void register_statements();
// Call after interp::install(setup).
void install(RuntimeSetup& setup);

}  // namespace tarvo::ops
