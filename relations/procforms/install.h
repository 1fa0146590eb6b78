#pragma once
// Procedure forms and record tables: the statements of group 20 (codes 40-63).
namespace tarvo {
struct RuntimeSetup;
}

namespace tarvo::procforms {

// Registers the executors (process-wide, idempotent).
void register_statements();
// Call after access::install (record tables read relation variables).
void install(RuntimeSetup& setup);

}  // namespace tarvo::procforms
