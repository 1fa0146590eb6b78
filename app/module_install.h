#pragma once
// Installs the executors and session hooks of every module the program is
// built with, in the order they depend on one another. The program and the
// registry's test both use it, so the test counts what a run has.
#include <string>

namespace tarvo {

struct RuntimeSetup;

struct ModuleOptions {
    std::string procedure_search_path;
    int station = 1;
    std::string printer_file;          // the printer definition named at the start ("" the default)
    bool configuration_found = false;
};

void install_modules(RuntimeSetup& setup, const ModuleOptions& options);

}  // namespace tarvo
