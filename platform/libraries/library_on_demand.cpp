#include "platform/libraries/library_on_demand.h"

#include <dlfcn.h>

namespace tarvo::libs {

void* LibraryOnDemand::find(const char* name) const {
    // Opening a library already open only counts it again; it is never
    // closed, its functions stay in use until the end of the run.
    void* handle = ::dlopen(file_, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        throw std::runtime_error(std::string("cannot load ") + file_ + (why ? std::string(": ") + why : ""));
    }
    void* function = ::dlsym(handle, name);
    if (!function) throw std::runtime_error(std::string(file_) + " has no " + name);
    return function;
}

}  // namespace tarvo::libs
