/*
 * Loads the window host from a shared module at run time. It searches the installed module places
 * for the module file, opens the first one that exists with dlopen, looks up the factory entry by
 * name and calls it with the options. Every failure returns null and puts a readable reason in
 * `error`.
 */
#include "app/window_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include "app/installed_files.h"

namespace tarvo {

std::unique_ptr<window::WindowHost> load_window_host(const window::SdlHostOptions& options, std::string& error) {
    const std::string dir = program_directory();
    if (dir.empty()) {
        error = "the program's own directory is unknown";
        return nullptr;
    }
    void* module = nullptr;
    // Only the first place where the file exists is tried. If dlopen fails there, the search ends
    // instead of moving on to later places.
    for (const std::string& place : installed_places(kInstalledModuleDirectory)) {
        const std::string path = place + window::kWindowModuleName;
        if (::access(path.c_str(), F_OK) != 0) continue;
        // Never closed: SDL and X keep handlers in it until the process ends.
        module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            error = ::dlerror();
            return nullptr;
        }
        break;
    }
    if (!module) {
        error = std::string(window::kWindowModuleName) + " not found beside " + dir + " nor in " + dir +
                kInstalledModuleDirectory;
        return nullptr;
    }
    auto make = reinterpret_cast<window::MakeWindowHost>(::dlsym(module, window::kWindowHostEntry));
    if (!make) {
        error = ::dlerror();
        return nullptr;
    }
    return std::unique_ptr<window::WindowHost>(make(options));
}

}  // namespace tarvo
