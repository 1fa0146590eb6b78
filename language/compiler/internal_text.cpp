/*
 * Converts the compilers' UTF-8 message texts with from_utf8.
 */
#include "language/compiler/internal_text.h"

#include "platform/codepages/code_page.h"

namespace tarvo::compiled {

std::string internal_text(std::string_view utf8) { return from_utf8(utf8); }

}  // namespace tarvo::compiled
