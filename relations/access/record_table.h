#pragma once
// The record table of a procedure form: the relation variable a form is
// bound to (`.cf name,n,h`), its band width and the condition of `.con`. The
// form statements keep it on the session; `.fnd` searches through it.
// A Session part: session.part<access::RecordTable>().
#include <optional>
#include <string>

#include "language/expr/selection.h"

namespace tarvo::access {

struct RecordTable {
    std::string variable;  // the bound relation variable; empty: no table
    int band_width = 0;
    bool heading = false;
    int bands = 0;
    std::optional<expr::ConditionList> condition;

    bool bound() const { return !variable.empty(); }
    void clear() { *this = RecordTable{}; }
};

}  // namespace tarvo::access
