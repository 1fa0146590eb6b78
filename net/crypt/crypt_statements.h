#pragma once
// `.crypt_*`, `.bintohex`, `.hextobin` and `.secret`, registered with the interpreter.
namespace tarvo::crypt {

void register_statements();

}  // namespace tarvo::crypt
