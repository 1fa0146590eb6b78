#pragma once
// A library loaded by its run-time name when something first needs it, and
// kept loaded for the rest of the run. Each call fills one entry point;
// `all()` says whether the library opened and every entry point was found.
#include <dlfcn.h>

namespace tarvo::sys {

class LibrarySymbols {
public:
    explicit LibrarySymbols(const char* file) : handle_(::dlopen(file, RTLD_NOW | RTLD_LOCAL)) {}

    // Sets `entry` to the library's `name`, or to null when it is missing.
    template <class Function>
    void operator()(Function*& entry, const char* name) {
        entry = handle_ ? reinterpret_cast<Function*>(::dlsym(handle_, name)) : nullptr;
        all_ = all_ && entry;
    }

    bool all() const { return handle_ && all_; }

private:
    void* handle_;  // never closed: the entry points stay in use
    bool all_ = true;
};

}  // namespace tarvo::sys
