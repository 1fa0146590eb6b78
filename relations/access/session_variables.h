#pragma once
// The session's relation variables for the tools that edit through a
// relation variable (the record editor and its forms): the same variables,
// hooks and clean-up the access statements use.
namespace tarvo::interp {
class Interpreter;
}

namespace tarvo::access {

class RelationVariables;

RelationVariables& session_variables(interp::Interpreter& in);

}  // namespace tarvo::access
