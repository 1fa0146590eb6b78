#pragma once
// `.direct_mail` and `.sendmail`, registered with the interpreter.
namespace tarvo::mail {

void register_statements();

}  // namespace tarvo::mail
