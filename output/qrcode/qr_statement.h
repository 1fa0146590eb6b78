#pragma once
// `#qrgen TEXT,FILE[,SCALE]`, registered with the interpreter.
namespace tarvo::qrcode {

void register_statements();

}  // namespace tarvo::qrcode
