#pragma once
// Registers the grid's statements: `grd` (operation and command-line word),
// `grdwin(`, `.grdtxt(` and the key statements `.grdmenset`, `.grdnoneset`,
// `.grdshiftset`, `.grdctrlset`, `.grdaltset`.
namespace tarvo {
struct RuntimeSetup;
}

namespace tarvo::grid {

void register_statements();
void install(RuntimeSetup& setup);

}  // namespace tarvo::grid
