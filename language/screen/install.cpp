/*
 * Registers the screen statements' executors by calling the three registration functions in turn.
 */
#include "language/screen/install.h"

#include "language/screen/screen_areas.h"

namespace tarvo::screen_statements {

void install() {
    register_positioned_output();
    register_window_statements();
    register_user_statements();
}

}  // namespace tarvo::screen_statements
