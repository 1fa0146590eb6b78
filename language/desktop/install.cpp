/*
 * Registers the clipboard, DDE and system statements once; any later install() call returns at
 * once.
 */
#include "language/desktop/desktop.h"

namespace tarvo::desktop {

void install() {
    static bool registered = false;
    if (registered) return;
    register_clipboard_statements();
    register_dde_statements();
    register_system_statements();
    registered = true;
}

}  // namespace tarvo::desktop
