/*
 * Hands the editing tools the session's relation variables, which state() creates on first use.
 */
#include "relations/access/session_variables.h"

#include "relations/access/statement_support.h"

namespace tarvo::access {

RelationVariables& session_variables(interp::Interpreter& in) { return detail::state(in); }

}  // namespace tarvo::access
