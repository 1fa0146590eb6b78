/*
 * Builds the standard script syntax once, on first call: names map through key_code_of_name and
 * characters through from_unicode.
 */
#include "platform/codepages/code_page.h"
#include "host/headless/key_script.h"
#include "host/keys/key_names.h"

namespace tarvo {

const KeyScriptSyntax& standard_key_script_syntax() {
    static const KeyScriptSyntax syntax{
        [](std::string_view name) -> KeyCode { return key_code_of_name(name); },
        [](char32_t cp) { return from_unicode(cp); }};
    return syntax;
}

}  // namespace tarvo
