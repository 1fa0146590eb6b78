#pragma once
// Registers the document formatter's tools `chm`, `htm` and `nak` (as
// operations in procedures and as command-line words).
namespace tarvo {
struct RuntimeSetup;
}

namespace tarvo::help_project {

void register_statements();
void install(RuntimeSetup& setup);

}  // namespace tarvo::help_project
