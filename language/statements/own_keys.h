#pragma once
// The procedure's own key list (`.my_key`), a Session part: the key readers
// (procedure form fields among them) end their input at once on these keys.
#include <vector>

namespace tarvo::statements {

struct OwnKeys {
    std::vector<int> codes;
};

}  // namespace tarvo::statements
