#pragma once
// The compiled form (.cmp) of a procedure written in UTF-8, and its scrambled
// form (.crt), for tests that run a procedure as text and compiled. A compile
// error fails the test.
#include <string>

namespace tarvo::test_support {

std::string compile(const std::string& utf8_source);
std::string compile_scrambled(const std::string& utf8_source);

}  // namespace tarvo::test_support
