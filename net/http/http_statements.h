#pragma once
// `.readhttp`, `.testhttp` and `.readhttps`, registered with the interpreter.
namespace tarvo::http {

void register_statements();

}  // namespace tarvo::http
