#pragma once
// Registers the grid's statements: `grd` (operation and command-line word),
// `grdwin(` and `.grdtxt(`.
namespace tarvo {
struct RuntimeSetup;
}

namespace tarvo::grid {

void register_statements();
void install(RuntimeSetup& setup);

}  // namespace tarvo::grid
