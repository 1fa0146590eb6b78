#pragma once
// The print engine in a run: the printer statements, channel 6, listings to
// the printer ("prn", "lpt1"), `$prn`, and the definition file of the start-up.
#include <string>

namespace tarvo {
struct RuntimeSetup;
}

namespace tarvo::printing {

// Registers the statements (once) and attaches the session's printer at the
// start of the run; `definition_file` is the configured definition's name.
void install(RuntimeSetup& setup, std::string definition_file, bool configuration_found = true);

}  // namespace tarvo::printing
