#pragma once
// The compilers' own message texts are written in UTF-8 in the sources and
// shown in the internal code page (KOI8-CS).
#include <string>
#include <string_view>

namespace tarvo::compiled {

std::string internal_text(std::string_view utf8);

}  // namespace tarvo::compiled
