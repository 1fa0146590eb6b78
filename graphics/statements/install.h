#pragma once
// The graphics statements (`#…`) in a run.
namespace tarvo::graphics {

// Registers the statements (once) and the option word `graphics`.
void install();

}  // namespace tarvo::graphics
