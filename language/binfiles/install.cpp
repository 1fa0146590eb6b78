/*
 * Registers the binary-file and serial-port statements at most once; repeated calls do nothing.
 */
#include "language/binfiles/binfiles.h"

namespace tarvo::binfiles {

void install() {
    static bool registered = false;
    if (registered) return;
    register_binary_file_statements();
    register_com_statements();
    registered = true;
}

}  // namespace tarvo::binfiles
