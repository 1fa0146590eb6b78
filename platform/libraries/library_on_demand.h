#pragma once
// A shared library the program does not link but loads by its run-time name
// when one of its functions is first called, so that a run that never prints,
// writes a picture or draws a glyph maps neither it nor the libraries it
// needs. The program's code calls the library's functions by their own names
// and includes the library's own headers: a *_calls.cpp here defines each
// name the program uses, and the definition passes the call on to the
// library's function, looked up on its first call. A name the program starts
// to use shows at link time as undefined until its line is added there.
#include <stdexcept>
#include <string>

namespace tarvo::libs {

class LibraryOnDemand {
public:
    explicit constexpr LibraryOnDemand(const char* file) : file_(file) {}

    // The library's function `name`, of the type of `declared` (the
    // header's declaration); throws std::runtime_error when the library
    // cannot be loaded or lacks the name.
    template <class Function>
    Function* function(Function* /*declared*/, const char* name) const {
        return reinterpret_cast<Function*>(find(name));
    }

private:
    void* find(const char* name) const;
    const char* file_;
};

}  // namespace tarvo::libs

// The body of a passing-on definition: the library's function is looked up
// once (thread-safe, as any function-local static) and called with the
// arguments.
#define TARVO_PASS_ON(library, name, ...)                                    \
    static auto* const library_function = (library).function(&name, #name); \
    return library_function(__VA_ARGS__)
