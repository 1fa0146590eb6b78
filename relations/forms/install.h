#pragma once
// The data-entry commands as statements: `vst`/`vss` (and command 27), `edk`,
// the form statements `_vstbegin`, `_vst`, `_vstclose`, and the functions
// `vst` and `nak`.
namespace tarvo {
struct RuntimeSetup;
}

namespace tarvo::forms {

// Registers the executors and functions (process-wide, idempotent).
void register_statements();
// The record-by-record commands vsd, vsk, edd and edk (data_entry.cpp).
void register_data_entry();
// Call after ops::install and access::install.
void install(RuntimeSetup& setup);

}  // namespace tarvo::forms
