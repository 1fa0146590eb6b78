#pragma once
// Puts the help viewer into a run: the `.help` statement, F1 at the command
// line, and HelpRequests::show on the Session, through which the menus, the
// editor, forms and grids ask for help without knowing the viewer.
namespace tarvo {
struct RuntimeSetup;
}

namespace tarvo::help {

void install(RuntimeSetup& setup);

}  // namespace tarvo::help
