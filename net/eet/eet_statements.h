#pragma once
// `.pkcs12_pem`, `.dgst`, `.pubkey`, `.verify` and the function `eett`,
// registered with the interpreter.
namespace tarvo::eet {

void register_statements();

}  // namespace tarvo::eet
