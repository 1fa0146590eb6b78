/*
 * Compiles a UTF-8 procedure text and returns its compiled bytes, or those bytes scrambled. The
 * compiler's messages are collected in UTF-8 and shown only when compiling fails.
 */
#include "tests/support/compile_text.h"

#include <gtest/gtest.h>

#include "platform/codepages/code_page.h"
#include "language/compiler/crt_scramble.h"
#include "language/compiler/line_source.h"
#include "language/compiler/procedure_compiler.h"

namespace tarvo::test_support {

std::string compile(const std::string& utf8_source) {
    std::string messages;
    auto source = compiled::text_source(from_utf8(utf8_source));
    auto result = compiled::compile_procedure(*source, [&](std::string_view m) { messages += to_utf8(m) + "\n"; });
    // EXPECT rather than ASSERT: a failed compile marks the test failed, but result.bytes is still
    // returned.
    EXPECT_TRUE(result.ok()) << messages << utf8_source;
    return result.bytes;
}

std::string compile_scrambled(const std::string& utf8_source) { return compiled::scramble(compile(utf8_source)); }

}  // namespace tarvo::test_support
