#pragma once
// The system variables every session starts with, in their fixed order, with
// their initial values.
#include <cstdint>
#include <span>
#include <string_view>

#include "language/variables/variable_store.h"

namespace tarvo::sysvars {

struct Predefined {
    std::string_view name;
    vars::Kind kind;            // flag, string or number
    std::string_view text;      // initial string or flag letter
    std::int64_t number = 0;    // initial number
};

// All predefined variables in store order.
std::span<const Predefined> predefined_variables();

// Creates (or resets) the predefined variables in the store, in order.
void install_predefined(vars::VariableStore& store);

}  // namespace tarvo::sysvars
