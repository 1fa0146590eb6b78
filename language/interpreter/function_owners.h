#pragma once
// Built-in functions whose work belongs to another subsystem (message boxes,
// the hot key, typed input, the screen palette, text-file handles, ...):
// the owner registers the function by name here (process-wide, code only,
// like the statement registry), and the session's expressions reach it
// through the FormatContext's extension hook. A name nobody registered stays
// "not available" (error 403).
#include <functional>
#include <string_view>
#include <vector>

#include "language/values/value.h"

namespace tarvo::interp {

class Interpreter;

using OwnedFunction = std::function<Value(Interpreter&, const std::vector<Value>& args)>;

// The function `name` (lower case, as the function table spells it); replaces an earlier one.
void register_function(std::string_view name, OwnedFunction function);
// The owner's function, or nullptr.
const OwnedFunction* find_function(std::string_view name);

}  // namespace tarvo::interp
