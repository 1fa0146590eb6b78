#include "language/interpreter/function_owners.h"

#include <map>
#include <mutex>
#include <string>

namespace tarvo::interp {
namespace {

struct Owners {
    std::mutex mutex;
    std::map<std::string, OwnedFunction, std::less<>> functions;
};

Owners& owners() {
    static Owners o;
    return o;
}

}  // namespace

void register_function(std::string_view name, OwnedFunction function) {
    Owners& o = owners();
    std::lock_guard lock(o.mutex);
    o.functions[std::string(name)] = std::move(function);
}

const OwnedFunction* find_function(std::string_view name) {
    Owners& o = owners();
    std::lock_guard lock(o.mutex);
    auto it = o.functions.find(name);
    // Entries are never removed, so the pointer stays valid after the lock.
    return it == o.functions.end() ? nullptr : &it->second;
}

}  // namespace tarvo::interp
